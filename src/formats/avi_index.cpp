// Reading an AVI file's stream headers and chunk list from OpenDML indexes, idx1 or a movi walk.
#include "avi_index.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_set>
#include <utility>

#include "avi_riff.h"
#include "riff_chunk.h"
#include "riff_list_walk.h"

namespace kelvane {
namespace {

constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::size_t kMainHeaderSize = 56;
constexpr std::size_t kMaxNameSize = 4096;
constexpr std::size_t kMaxStreams = 100;  // chunk ids number streams with two decimal digits
constexpr int kHeaderListLevel = 2;  // RIFF form (0), its body (1), hdrl's body

// OpenDML indexes (AVISUPERINDEX, AVISTDINDEX): a 24-byte header, then the entries.
constexpr std::size_t kOpenDmlIndexHeaderSize = 24;
constexpr std::uint8_t kIndexOfIndexes = 0;
constexpr std::uint8_t kIndexOfChunks = 1;
constexpr std::uint32_t kLongsPerSuperIndexEntry = 4;
constexpr std::uint32_t kLongsPerStandardIndexEntry = 2;
constexpr std::uint32_t kMaxLongsPerEntry = 16;  // field indexes use 3; anything far above is garbage
constexpr std::uint32_t kNotKeyFrameBit = 0x80000000u;

// idx1 (AVIOLDINDEX): 16-byte entries.
constexpr std::size_t kOldIndexEntrySize = 16;
constexpr std::uint32_t kOldIndexKeyFrame = 0x10;

// Index entries are read this many bytes at a time, between two questions to keepGoing.
constexpr std::size_t kIndexReadBlockSize = 64 * 1024;
constexpr unsigned kStepsBetweenPolls = 1024;

constexpr FourCC kRecList = MakeFourCC("rec ");
constexpr FourCC kStreamName = MakeFourCC("strn");
constexpr FourCC kJunk = MakeFourCC("JUNK");

const char* const kNotAviError = "Ce n'est pas un fichier AVI";
const char* const kInterruptedError = "interrompu";

struct ReadInterrupted {};

// A byte range of the file: [start, end).
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - start; }
};

// The sub-chunks of a movi list. A capture that stopped before writing its final lengths leaves
// a list whose declared end comes before its last chunks: such a list is open-ended and may run
// on to the end of the file.
struct MoviList {
  std::uint64_t start = 0;
  std::uint64_t end = 0;          // where its chunks may run to
  std::uint64_t declaredEnd = 0;  // where its length says it ends (cut to the file)
  bool openEnded = false;
};

// Chunks found by one source, and whether it met data cut off by the end of the file.
struct FoundChunks {
  std::vector<std::vector<AviChunkLocation>> perStream;
  std::vector<AviDamage> damage;
  bool truncated = false;
  bool beyondDeclaredEnd = false;  // chunks were found past a movi list's declared end

  std::size_t total() const {
    std::size_t count = 0;
    for (const auto& stream : perStream) count += stream.size();
    return count;
  }
};

bool UpperCaseEquals(FourCC code, const char* text, std::size_t length) {
  const std::string characters = FourCCToText(code);
  for (std::size_t i = 0; i < length; ++i)
    if (AsciiToUpper(characters[i]) != text[i]) return false;
  return true;
}

std::uint64_t PaddedEnd(const AviChunkLocation& chunk) { return chunk.offset + chunk.size + (chunk.size & 1u); }

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool IsChunkTypeLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// "ix##" and "##ix": the OpenDML standard indexes that writers put among the stream chunks.
bool IsStandardIndexId(FourCC id) {
  const auto b0 = static_cast<std::uint8_t>(id), b1 = static_cast<std::uint8_t>(id >> 8);
  const auto b2 = static_cast<std::uint8_t>(id >> 16), b3 = static_cast<std::uint8_t>(id >> 24);
  return (b0 == 'i' && b1 == 'x' && IsDigit(b2) && IsDigit(b3)) || (IsDigit(b0) && IsDigit(b1) && b2 == 'i' && b3 == 'x');
}

class AviIndexReader {
 public:
  AviIndexReader(ByteSource& source, const std::function<bool()>& keepGoing, AviFileIndex& index)
      : source_(source), fileSize_(source.size()), keepGoing_(keepGoing), index_(index) {}

  void run() {
    if (!readStructure()) {
      index_.error = kNotAviError;
      return;
    }
    mainStream_ = MainStream();
    const std::size_t streamCount = index_.streams.size();
    FoundChunks found;
    found.perStream.resize(streamCount);

    if (auto fromOpenDml = readOpenDmlIndexes()) {
      found = std::move(*fromOpenDml);
      index_.indexSource = AviIndexSource::OpenDml;
    } else if (auto fromOldIndex = readOldIndex()) {
      found = std::move(*fromOldIndex);
      index_.indexSource = AviIndexSource::Idx1;
    } else {
      index_.indexSource = AviIndexSource::MoviWalk;
      for (const MoviList& movi : moviLists_) walkMovi(movi, movi.start, found);
    }

    const bool indexMissesExtensions =
        index_.indexSource == AviIndexSource::Idx1 && index_.extensionForms > 0;
    const bool cutShort = structureTruncated_ || found.truncated || openEndedMovi_;
    if (index_.indexSource != AviIndexSource::MoviWalk && (indexMissesExtensions || cutShort)) walkAfterIndex(found);

    index_.chunks = std::move(found.perStream);
    index_.damage = std::move(found.damage);
    index_.truncated = structureTruncated_ || found.truncated || found.beyondDeclaredEnd;
  }

 private:
  // Asks keepGoing once every kStepsBetweenPolls steps.
  void step() {
    if (++stepsSincePoll_ < kStepsBetweenPolls) return;
    poll();
  }

  void poll() {
    stepsSincePoll_ = 0;
    if (keepGoing_ && !keepGoing_()) throw ReadInterrupted{};
  }

  // Where a sub-chunk's body really ends: its declared end, cut to its parent and so to the file.
  std::uint64_t bodyEndWithin(const RiffChunkHeader& chunk, std::uint64_t parentEnd) {
    if (chunk.bodyEnd() > fileSize_) structureTruncated_ = true;
    return std::min(chunk.bodyEnd(), parentEnd);
  }

  // Reads up to out.size() bytes of [start, end); gives how many arrived.
  std::size_t readWithin(std::uint64_t start, std::uint64_t end, std::span<std::uint8_t> out) {
    if (start >= end) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - start, out.size()));
    return source_.readAt(start, out.first(wanted));
  }

  // ---- RIFF structure -------------------------------------------------------------------------

  // Top level: the first RIFF (an "AVI" form), then the AVIX extension forms of big files. False
  // when the file does not start with an AVI form.
  bool readStructure() {
    std::uint64_t position = 0;
    bool first = true;
    while (position < fileSize_ && fileSize_ - position >= kChunkHeaderSize + 4) {
      step();
      const auto form = ReadRiffChunkHeader(source_, position);
      if (!form || form->id != RiffId::Riff) break;
      const auto formType = ReadFourCCAt(source_, form->bodyStart);
      if (!formType) break;
      // The first form must be "AVI " (any case): a lone AVIX form has no headers to play it with.
      if (!UpperCaseEquals(*formType, first ? "AVI " : "AVIX", 4)) break;
      if (form->length != 0 && form->length < 4) break;
      // A length of zero is the placeholder of a capture that never finished: the form runs to
      // the end of the file.
      std::uint64_t end = fileSize_;
      if (form->length == 0)
        structureTruncated_ = true;
      else
        end = bodyEndWithin(*form, fileSize_);
      const std::uint64_t walked = walkForm(form->bodyStart + 4, end, first);
      if (!first) ++index_.extensionForms;
      first = false;
      position = std::max({form->next(), end, walked});
    }
    return !first;
  }

  // Gives how far the form's chunks reach: past its end when its movi list is open-ended.
  std::uint64_t walkForm(std::uint64_t start, std::uint64_t end, bool first) {
    std::uint64_t position = start;
    while (position < end && end - position >= kChunkHeaderSize) {
      step();
      const auto chunk = ReadRiffChunkHeader(source_, position);
      if (!chunk || chunk->headerStart >= end || end - chunk->headerStart < kChunkHeaderSize) break;
      position = chunk->next();
      if (chunk->id == RiffId::List) {
        const auto listType = ReadFourCCAt(source_, chunk->bodyStart);
        if (!listType || (chunk->length != 0 && chunk->length < 4)) continue;
        if (*listType == RiffId::Movi) {
          std::uint64_t listEnd = end;
          if (chunk->length == 0)
            structureTruncated_ = true;  // never finished: the movi data runs to the form's end
          else
            listEnd = bodyEndWithin(*chunk, end);
          MoviList movi{chunk->bodyStart + 4, listEnd, listEnd, false};
          if (first && !firstMoviTypePosition_) firstMoviTypePosition_ = chunk->bodyStart;
          position = std::max(position, listEnd);
          if (MayRunOn(listEnd)) {
            // Nothing that closes a movi list follows it: its chunks may go on (the walk decides).
            movi.end = fileSize_;
            movi.openEnded = true;
            openEndedMovi_ = true;
            moviLists_.push_back(movi);
            return fileSize_;
          }
          moviLists_.push_back(movi);
        } else if (*listType == RiffId::Hdrl && first && !headerListSeen_ && chunk->length >= 4) {
          headerListSeen_ = true;
          walkHeaderList(RiffListWalk(source_, chunk->bodyStart + 4, bodyEndWithin(*chunk, end), kHeaderListLevel));
        }
      } else if (chunk->id == RiffId::Idx1 && first && !oldIndex_) {
        oldIndex_ = ByteRange{chunk->bodyStart, bodyEndWithin(*chunk, end)};
      }
    }
    return position;
  }

  // After the declared end of a movi list come the file's end, idx1, another list, JUNK or the
  // next RIFF form. A stream's chunk there, followed by another chunk header, is the rest of a
  // capture whose lengths were never updated.
  bool MayRunOn(std::uint64_t declaredEnd) {
    if (declaredEnd >= fileSize_ || fileSize_ - declaredEnd < kChunkHeaderSize) return false;
    const auto next = ReadRiffChunkHeader(source_, declaredEnd);
    return next && next->headerStart == declaredEnd && StreamOfChunk(next->id) >= 0 &&
           ConfirmedChunkAt(declaredEnd, fileSize_);
  }

  // The stream the splitter plays as its main one: the first video or interleaved stream.
  int MainStream() const {
    for (std::size_t s = 0; s < index_.streams.size(); ++s)
      if (index_.streams[s].type == RiffId::Vids || index_.streams[s].type == RiffId::Iavs) return static_cast<int>(s);
    return 0;
  }

  // The header lists' chunks: a header cut by its list's end stops the list, a body that runs past
  // it is cut there (the walk stays lenient: a damaged header list still gives what it can).
  std::optional<RiffChunkHeader> nextHeaderChunk(RiffListWalk& walk) {
    if (!walk.hasMore()) return std::nullopt;
    step();
    const auto chunk = walk.next();
    if (!chunk || !walk.headerWithin(*chunk)) return std::nullopt;
    return chunk;
  }

  void walkHeaderList(RiffListWalk walk) {
    while (const auto chunk = nextHeaderChunk(walk)) {
      const std::uint64_t bodyEnd = bodyEndWithin(*chunk, walk.end());
      if (chunk->id == RiffId::Avih && !index_.hasMainHeader) {
        readMainHeader(chunk->bodyStart, bodyEnd);
      } else if (chunk->id == RiffId::List && chunk->length >= 4) {
        const auto listType = walk.listType(*chunk);
        if (!listType) continue;
        const auto inner = walk.enter(*chunk, bodyEnd);
        if (!inner) continue;
        if (*listType == RiffId::Strl && index_.streams.size() < kMaxStreams)
          walkStreamList(*inner);
        else if (*listType == RiffId::Odml)
          walkOpenDmlList(*inner);
      }
    }
  }

  void readMainHeader(std::uint64_t start, std::uint64_t end) {
    std::array<std::uint8_t, kMainHeaderSize> bytes{};
    readWithin(start, end, bytes);
    AviMainHeader& header = index_.mainHeader;
    header.microSecPerFrame = ReadLE32(bytes, 0);
    header.maxBytesPerSec = ReadLE32(bytes, 4);
    header.flags = ReadLE32(bytes, 12);
    header.totalFrames = ReadLE32(bytes, 16);
    header.initialFrames = ReadLE32(bytes, 20);
    header.streams = ReadLE32(bytes, 24);
    header.suggestedBufferSize = ReadLE32(bytes, 28);
    header.width = ReadLE32(bytes, 32);
    header.height = ReadLE32(bytes, 36);
    index_.hasMainHeader = true;
  }

  void walkStreamList(RiffListWalk walk) {
    AviStreamDescription& stream = index_.streams.emplace_back();
    std::optional<ByteRange>& indexChunk = streamIndexChunks_.emplace_back();
    bool headerSeen = false;
    bool formatSeen = false;
    while (const auto chunk = nextHeaderChunk(walk)) {
      const std::uint64_t bodyEnd = bodyEndWithin(*chunk, walk.end());
      if (chunk->id == RiffId::Strh && !headerSeen) {
        headerSeen = true;
        readStreamHeader(chunk->bodyStart, bodyEnd, stream);
      } else if (chunk->id == RiffId::Strf && !formatSeen) {
        formatSeen = true;
        stream.format.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bodyEnd - chunk->bodyStart, kMaxAviFormatSize)));
        stream.format.resize(readWithin(chunk->bodyStart, bodyEnd, stream.format));
      } else if (chunk->id == kStreamName && stream.name.empty()) {
        std::array<std::uint8_t, kMaxNameSize> text{};
        const std::size_t got = readWithin(chunk->bodyStart, bodyEnd, text);
        const auto nul = std::find(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(got), std::uint8_t{0});
        stream.name.assign(text.begin(), nul);
      } else if (chunk->id == RiffId::Indx && !indexChunk) {
        indexChunk = ByteRange{chunk->bodyStart, std::max(chunk->bodyStart, bodyEnd)};
      }
    }
  }

  void readStreamHeader(std::uint64_t start, std::uint64_t end, AviStreamDescription& stream) {
    std::array<std::uint8_t, kStreamHeaderSize> bytes{};
    readWithin(start, end, bytes);
    stream.type = ReadLE32(bytes, StreamHeaderField::Type);
    stream.handler = ReadLE32(bytes, StreamHeaderField::Handler);
    stream.flags = ReadLE32(bytes, 8);
    stream.initialFrames = ReadLE32(bytes, 16);
    stream.scale = ReadLE32(bytes, StreamHeaderField::Scale);
    stream.rate = ReadLE32(bytes, StreamHeaderField::Rate);
    stream.start = ReadLE32(bytes, 28);
    stream.length = ReadLE32(bytes, 32);
    stream.suggestedBufferSize = ReadLE32(bytes, 36);
    stream.quality = ReadLE32(bytes, 40);
    stream.sampleSize = ReadLE32(bytes, 44);
    for (std::size_t i = 0; i < stream.frame.size(); ++i) stream.frame[i] = ReadLE16Signed(bytes, 48 + 2 * i);
  }

  void walkOpenDmlList(RiffListWalk walk) {
    while (const auto chunk = nextHeaderChunk(walk)) {
      if (chunk->id != RiffId::Dmlh || index_.hasOpenDmlHeader) continue;
      std::array<std::uint8_t, 4> totalFrames{};
      if (readWithin(chunk->bodyStart, bodyEndWithin(*chunk, walk.end()), totalFrames) != totalFrames.size()) continue;
      index_.hasOpenDmlHeader = true;
      index_.openDmlTotalFrames = ReadLE32(totalFrames, 0);
    }
  }

  // ---- chunk headers that make sense --------------------------------------------------------------

  // The stream a "##xx" chunk id belongs to when that stream exists, else -1.
  int StreamOfChunk(FourCC id) const {
    if (!IsChunkTypeLetter(static_cast<std::uint8_t>(id >> 16)) || !IsChunkTypeLetter(static_cast<std::uint8_t>(id >> 24)))
      return -1;
    const int stream = AviChunkStreamNumber(id);
    return stream >= 0 && static_cast<std::size_t>(stream) < index_.streams.size() ? stream : -1;
  }

  // What movi lists hold (a stream's chunk, a list, JUNK, a standard index) and what follows them.
  bool IsMoviItem(FourCC id) const {
    return StreamOfChunk(id) >= 0 || id == RiffId::List || id == kJunk || IsStandardIndexId(id) ||
           id == RiffId::Idx1 || id == RiffId::Riff;
  }

  // True when the next header would start at `next`: the end of the bytes, or a header of what
  // movi lists hold.
  bool FollowedByChunk(std::uint64_t next, std::uint64_t end) {
    if (next > end) return false;
    if (end - next < kChunkHeaderSize) return true;
    const auto following = ReadRiffChunkHeader(source_, next);
    return following && following->headerStart == next && IsMoviItem(following->id);
  }

  // A chunk header at `position` whose body lies within `end` and that is followed by the end or
  // by another header: two such headers in a row do not come about by chance in picture or sound
  // data, so this is where chunks start again after damaged bytes.
  bool ConfirmedChunkAt(std::uint64_t position, std::uint64_t end) {
    const auto chunk = ReadRiffChunkHeader(source_, position);
    if (!chunk || chunk->headerStart != position || !IsMoviItem(chunk->id) || chunk->bodyEnd() > end) return false;
    std::uint64_t next = chunk->next();
    if (chunk->id == RiffId::List) {
      if (chunk->length < 4) return false;
      if (ReadFourCCAt(source_, chunk->bodyStart) == kRecList) next = chunk->bodyStart + 4;  // its first chunk
    }
    return FollowedByChunk(next, end);
  }

  // The first word-aligned position from `from` on where a confirmed chunk header starts, before
  // `end`; nothing when the bytes up to there hold none. Reads each byte once, a block at a time.
  std::optional<std::uint64_t> FindNextChunk(std::uint64_t from, std::uint64_t end) {
    std::uint64_t position = from + (from & 1u);
    while (position < end && end - position >= kChunkHeaderSize) {
      poll();
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - position, block_.size()));
      const std::size_t got = source_.readAt(position, std::span(block_).first(wanted));
      if (got < kChunkHeaderSize) return std::nullopt;
      for (std::size_t at = 0; at + kChunkHeaderSize <= got; at += 2)
        if (IsMoviItem(ReadLE32(block_, at)) && ConfirmedChunkAt(position + at, end)) return position + at;
      position += (got - kChunkHeaderSize + 2) & ~std::size_t{1};  // blocks overlap by a header less two bytes
    }
    return std::nullopt;
  }

  // ---- checks shared by the indexes ------------------------------------------------------------

  // True when the bytes just before `chunk` are the header of a chunk of `stream` of that size,
  // or of another size while the index's size leads exactly to the next header: then the
  // chunk's own length field was damaged, not the index.
  bool chunkHeaderMatches(int stream, const AviChunkLocation& chunk) {
    if (chunk.offset < kChunkHeaderSize) return false;
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    if (!source_.readExact(chunk.offset - kChunkHeaderSize, header)) return false;
    if (AviChunkStreamNumber(ReadLE32(header, 0)) != stream) return false;
    return ReadLE32(header, 4) == chunk.size || FollowedByChunk(PaddedEnd(chunk), fileSize_);
  }

  // Every real chunk takes at least its 8-byte header: an index listing more chunks than that
  // leaves room for is lying (it repeats itself), whatever its entries say.
  bool withinChunkBudget(std::size_t listed) const { return listed <= fileSize_ / kChunkHeaderSize; }

  // Adds a chunk an index points at, unless its data would run past the end of the file (then
  // the file was cut). False when it comes before the end of the stream's previous chunk: an index
  // lists a stream's chunks in file order, each once.
  bool addIndexedChunk(FoundChunks& found, int stream, std::uint64_t dataOffset, std::uint32_t size, bool keyFrame) {
    if (dataOffset > fileSize_ || size > fileSize_ - dataOffset) {
      found.truncated = true;
      return true;
    }
    auto& chunks = found.perStream[static_cast<std::size_t>(stream)];
    if (!chunks.empty() && dataOffset < PaddedEnd(chunks.back()) + kChunkHeaderSize) return false;
    chunks.push_back({dataOffset, size, keyFrame});
    return true;
  }

  // The chunks of all streams taken together: each inside a movi list, and no two sharing a
  // byte. An index that points elsewhere, or lists a chunk of one stream again for another, fails.
  bool ChunksAreDistinctAndInMovi(const FoundChunks& found) const {
    struct Head {
      std::uint64_t offset;
      std::size_t stream;
      bool operator>(const Head& other) const { return offset > other.offset; }
    };
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::vector<std::size_t> next(found.perStream.size(), 0);
    for (std::size_t s = 0; s < found.perStream.size(); ++s)
      if (!found.perStream[s].empty()) heads.push({found.perStream[s].front().offset, s});
    std::uint64_t previousEnd = 0;
    std::size_t movi = 0;
    while (!heads.empty()) {
      const Head head = heads.top();
      heads.pop();
      const auto& chunks = found.perStream[head.stream];
      const AviChunkLocation& chunk = chunks[next[head.stream]];
      if (chunk.offset < previousEnd + kChunkHeaderSize) return false;
      while (movi < moviLists_.size() && moviLists_[movi].end < chunk.offset + chunk.size) ++movi;
      if (movi == moviLists_.size() || chunk.offset < moviLists_[movi].start + kChunkHeaderSize) return false;
      previousEnd = PaddedEnd(chunk);
      if (++next[head.stream] < chunks.size()) heads.push({chunks[next[head.stream]].offset, head.stream});
    }
    return true;
  }

  // ---- OpenDML indexes -------------------------------------------------------------------------

  // Every stream's chunks from its indx, or nothing when a stream has no indx, when any index
  // is inconsistent, or when together they list no chunk at all.
  std::optional<FoundChunks> readOpenDmlIndexes() {
    const bool anyIndex = std::any_of(streamIndexChunks_.begin(), streamIndexChunks_.end(),
                                      [](const auto& chunk) { return chunk.has_value(); });
    if (!anyIndex) return std::nullopt;
    FoundChunks found;
    found.perStream.resize(index_.streams.size());
    bool usable = true;
    for (std::size_t stream = 0; stream < streamIndexChunks_.size() && usable; ++stream)
      usable = streamIndexChunks_[stream] && readStreamIndex(static_cast<int>(stream), *streamIndexChunks_[stream], found);
    if (usable && found.total() > 0 && ChunksAreDistinctAndInMovi(found)) return found;
    index_.openDmlIndexRejected = true;
    return std::nullopt;
  }

  bool readStreamIndex(int stream, const ByteRange& body, FoundChunks& found) {
    std::array<std::uint8_t, kOpenDmlIndexHeaderSize> header{};
    if (body.size() < header.size() || !source_.readExact(body.start, header)) return false;
    const std::uint8_t indexType = ReadU8(header, 3);
    if (indexType == kIndexOfChunks) return readStandardIndex(stream, body, found);
    if (indexType != kIndexOfIndexes) return false;

    const std::uint32_t longsPerEntry = ReadLE16(header, 0);
    if (longsPerEntry < kLongsPerSuperIndexEntry || longsPerEntry > kMaxLongsPerEntry) return false;
    if (!chunkIdNamesStream(ReadLE32(header, 8), stream)) return false;
    const std::size_t entrySize = longsPerEntry * 4u;
    const std::uint64_t entryCount =
        std::min<std::uint64_t>(ReadLE32(header, 4), (body.size() - kOpenDmlIndexHeaderSize) / entrySize);

    std::unordered_set<std::uint64_t> standardIndexesSeen;
    std::uint64_t entry = 0;
    while (entry < entryCount) {
      poll();
      const auto inBlock = std::min<std::uint64_t>(entryCount - entry, superIndexBlock_.size() / entrySize);
      const auto blockBytes = static_cast<std::size_t>(inBlock * entrySize);
      if (!source_.readExact(body.start + kOpenDmlIndexHeaderSize + entry * entrySize,
                             std::span(superIndexBlock_).first(blockBytes)))
        return false;
      for (std::size_t i = 0; i < inBlock; ++i) {
        const std::uint64_t indexOffset = ReadLE64(superIndexBlock_, i * entrySize);
        // Word-aligned, each standard index listed once: anything else is not an index we trust.
        if (indexOffset == 0 || (indexOffset & 1u) || !standardIndexesSeen.insert(indexOffset).second) return false;
        const auto standardIndex = ReadRiffChunkHeader(source_, indexOffset);
        if (!standardIndex) {
          found.truncated = true;  // the standard index lies beyond the end of a cut file
          continue;
        }
        if (standardIndex->bodyEnd() > fileSize_) found.truncated = true;
        const ByteRange standardBody{standardIndex->bodyStart, std::min(standardIndex->bodyEnd(), fileSize_)};
        if (!readStandardIndex(stream, standardBody, found)) return false;
      }
      entry += inBlock;
    }
    return true;
  }

  // An index's dwChunkId, when set, must be one of this stream's chunk ids.
  static bool chunkIdNamesStream(FourCC chunkId, int stream) {
    return chunkId == 0 || AviChunkStreamNumber(chunkId) == stream;
  }

  // A standard index (in an ix## chunk or given directly as indx): dwOffset relative to
  // qwBaseOffset points at the chunk data, bit 31 of dwSize marks a chunk that is not a key frame.
  bool readStandardIndex(int stream, const ByteRange& body, FoundChunks& found) {
    std::array<std::uint8_t, kOpenDmlIndexHeaderSize> header{};
    if (body.size() < header.size() || !source_.readExact(body.start, header)) {
      // Cut by the end of the file, it lists nothing that is still there; anywhere else it is garbage.
      if (body.end != fileSize_) return false;
      found.truncated = true;
      return true;
    }
    const std::uint32_t longsPerEntry = ReadLE16(header, 0);
    if (ReadU8(header, 3) != kIndexOfChunks) return false;
    if (longsPerEntry < kLongsPerStandardIndexEntry || longsPerEntry > kMaxLongsPerEntry) return false;
    if (!chunkIdNamesStream(ReadLE32(header, 8), stream)) return false;
    const std::size_t entrySize = longsPerEntry * 4u;
    const std::uint64_t entriesInUse = ReadLE32(header, 4);
    const std::uint64_t entriesHeld = (body.size() - kOpenDmlIndexHeaderSize) / entrySize;
    const std::uint64_t entryCount = std::min(entriesInUse, entriesHeld);
    const std::uint64_t baseOffset = ReadLE64(header, 12);

    auto& chunks = found.perStream[static_cast<std::size_t>(stream)];
    if (!withinChunkBudget(found.total() + entryCount)) return false;
    const std::size_t firstAdded = chunks.size();
    std::uint64_t entry = 0;
    while (entry < entryCount) {
      poll();
      const auto inBlock = std::min<std::uint64_t>(entryCount - entry, kIndexReadBlockSize / entrySize);
      const auto blockBytes = static_cast<std::size_t>(inBlock * entrySize);
      if (!source_.readExact(body.start + kOpenDmlIndexHeaderSize + entry * entrySize,
                             std::span(block_).first(blockBytes)))
        return false;
      for (std::size_t i = 0; i < inBlock; ++i) {
        const std::uint32_t relativeOffset = ReadLE32(block_, i * entrySize);
        const std::uint32_t sizeAndFlag = ReadLE32(block_, i * entrySize + 4);
        if (baseOffset > fileSize_) {
          found.truncated = true;
          continue;
        }
        const std::uint64_t dataOffset = baseOffset + relativeOffset;
        if (dataOffset < kChunkHeaderSize) return false;  // no room for the chunk's own header
        if (!addIndexedChunk(found, stream, dataOffset, sizeAndFlag & ~kNotKeyFrameBit, (sizeAndFlag & kNotKeyFrameBit) == 0))
          return false;
      }
      entry += inBlock;
    }
    // A few spot checks per standard index: its first and last chunks must be where it says.
    if (chunks.size() > firstAdded)
      if (!chunkHeaderMatches(stream, chunks[firstAdded]) || !chunkHeaderMatches(stream, chunks.back())) return false;
    return true;
  }

  // ---- idx1 ------------------------------------------------------------------------------------

  // Offsets of idx1 are relative to the 'movi' fourcc of the first movi list in most files, and
  // absolute in a few: the first stream entry tells which, by pointing at a header with its id.
  std::optional<std::uint64_t> oldIndexBase(FourCC id, std::uint32_t offset) {
    for (const std::uint64_t base : {*firstMoviTypePosition_, std::uint64_t{0}}) {
      std::array<std::uint8_t, 4> found{};
      if (source_.readExact(base + offset, found) && ReadLE32(found, 0) == id) return base;
    }
    return std::nullopt;
  }

  std::optional<FoundChunks> readOldIndex() {
    if (!oldIndex_) return std::nullopt;
    std::optional<FoundChunks> result = readOldIndexEntries();
    if (!result) index_.idx1Rejected = true;
    return result;
  }

  std::optional<FoundChunks> readOldIndexEntries() {
    if (!firstMoviTypePosition_) return std::nullopt;
    FoundChunks found;
    found.perStream.resize(index_.streams.size());
    const std::uint64_t entryCount = oldIndex_->size() / kOldIndexEntrySize;
    std::optional<std::uint64_t> base;
    std::uint64_t entry = 0;
    while (entry < entryCount) {
      poll();
      const auto inBlock = std::min<std::uint64_t>(entryCount - entry, kIndexReadBlockSize / kOldIndexEntrySize);
      const auto blockBytes = static_cast<std::size_t>(inBlock * kOldIndexEntrySize);
      if (!source_.readExact(oldIndex_->start + entry * kOldIndexEntrySize, std::span(block_).first(blockBytes)))
        return std::nullopt;
      for (std::size_t i = 0; i < inBlock; ++i) {
        const std::size_t at = i * kOldIndexEntrySize;
        const FourCC id = ReadLE32(block_, at);
        const int stream = AviChunkStreamNumber(id);
        if (stream < 0 || static_cast<std::size_t>(stream) >= index_.streams.size()) continue;  // rec lists, others
        const std::uint32_t offset = ReadLE32(block_, at + 8);
        if (!base && !(base = oldIndexBase(id, offset))) return std::nullopt;
        if (!addIndexedChunk(found, stream, *base + offset + kChunkHeaderSize, ReadLE32(block_, at + 12),
                             (ReadLE32(block_, at + 4) & kOldIndexKeyFrame) != 0))
          return std::nullopt;
      }
      entry += inBlock;
    }
    if (found.total() == 0) return std::nullopt;
    // Spot checks: the first, middle and last chunks of every stream.
    for (std::size_t stream = 0; stream < found.perStream.size(); ++stream) {
      const auto& chunks = found.perStream[stream];
      if (chunks.empty()) continue;
      for (const std::size_t pick : {std::size_t{0}, chunks.size() / 2, chunks.size() - 1})
        if (!chunkHeaderMatches(static_cast<int>(stream), chunks[pick])) return std::nullopt;
    }
    if (!ChunksAreDistinctAndInMovi(found)) return std::nullopt;
    return found;
  }

  // ---- movi walk -------------------------------------------------------------------------------

  // Takes every "##xx" chunk of a movi list from `from` on, descending into "rec " lists and
  // passing over JUNK, standard indexes and chunks the program does not use. A chunk counts when
  // the next header lies where its length says. Where the headers stop making sense (damaged
  // bytes, a length that was never right) the walk goes on at the next confirmed chunk header,
  // takes back a chunk whose length field alone was damaged, and notes what it had to skip. A
  // chunk cut by the end of the file ends the walk.
  void walkMovi(const MoviList& movi, std::uint64_t from, FoundChunks& found) {
    std::uint64_t end = movi.end;
    const bool lastList = !moviLists_.empty() && &movi == &moviLists_.back();
    std::optional<RiffChunkHeader> ahead;  // the header at `position`, when the step before read it
    std::uint64_t position = from;
    while (position < end && end - position >= kChunkHeaderSize) {
      step();
      const std::optional<RiffChunkHeader> chunk =
          ahead && ahead->headerStart == position ? ahead : ReadRiffChunkHeader(source_, position);
      ahead.reset();
      if (!chunk || chunk->headerStart >= end || end - chunk->headerStart < kChunkHeaderSize) break;
      if (chunk->id == RiffId::Idx1 || chunk->id == RiffId::Riff) break;  // what comes after the movi data
      if (chunk->id == RiffId::List && chunk->length >= 4 && ReadFourCCAt(source_, chunk->bodyStart) == kRecList) {
        position = chunk->bodyStart + 4;  // its chunks follow one another like the others
        continue;
      }
      const int stream = StreamOfChunk(chunk->id);
      if (stream >= 0 && chunk->bodyEnd() > end && lastList && !movi.openEnded && chunk->bodyEnd() <= fileSize_ &&
          FollowedByChunk(chunk->next(), fileSize_)) {
        end = fileSize_;  // a capture's last chunks, written after the lengths it left behind
      }
      // A chunk counts when the next header is where its length says (or the data ends there).
      bool confirmed = false;
      if (chunk->bodyEnd() <= end) {
        const std::uint64_t next = chunk->next();
        if (next > end || end - next < kChunkHeaderSize) {
          confirmed = next <= end;
        } else {
          ahead = ReadRiffChunkHeader(source_, next);
          confirmed = ahead && IsMoviItem(ahead->id);
        }
      }
      const bool known = chunk->id == RiffId::List || chunk->id == kJunk || IsStandardIndexId(chunk->id);
      if (confirmed && stream >= 0) {
        take(found, movi, stream, {chunk->bodyStart, chunk->length, true});
        position = chunk->next();
        continue;
      }
      if (confirmed || (known && chunk->bodyEnd() <= end)) {
        position = chunk->next();  // a chunk the program does not use
        continue;
      }
      ahead.reset();
      const std::optional<std::uint64_t> resumed = resynchronise(*chunk, stream, movi, end, found);
      if (!resumed) break;
      position = *resumed;
    }
  }

  void take(FoundChunks& found, const MoviList& movi, int stream, const AviChunkLocation& chunk) {
    if (chunk.offset > movi.declaredEnd) found.beyondDeclaredEnd = true;
    found.perStream[static_cast<std::size_t>(stream)].push_back(chunk);
  }

  // The chunk at `bad` is not followed by a header where its length says. Gives where the walk
  // goes on, after deciding what the bytes in between were.
  std::optional<std::uint64_t> resynchronise(const RiffChunkHeader& bad, int stream, const MoviList& movi,
                                             std::uint64_t end, FoundChunks& found) {
    const bool wholeChunk = stream >= 0 && bad.bodyEnd() <= end;
    const std::optional<std::uint64_t> next = FindNextChunk(bad.headerStart + 2, end);
    if (!next) {
      if (stream >= 0 && bad.bodyEnd() > fileSize_) {
        found.truncated = true;  // the last chunk of a file that was cut short
        return std::nullopt;
      }
      std::uint64_t damagedFrom = bad.headerStart;
      if (wholeChunk) {
        take(found, movi, stream, {bad.bodyStart, bad.length, true});
        damagedFrom = bad.next();
      }
      // Past the declared end, bytes that hold no chunk are junk after the capture, not damage.
      if (damagedFrom < movi.declaredEnd)
        noteDamage(found, damagedFrom, movi.declaredEnd - damagedFrom, wholeChunk ? -1 : stream);
      return std::nullopt;
    }
    // A chunk whose length field alone was damaged: the next header sits where a chunk of its
    // stream's usual size ends.
    auto& chunks = stream >= 0 ? found.perStream[static_cast<std::size_t>(stream)] : found.perStream.front();
    if (stream >= 0 && !chunks.empty() && chunks.back().size > 0 &&
        *next - bad.bodyStart == std::uint64_t{chunks.back().size} + (chunks.back().size & 1u)) {
      take(found, movi, stream, {bad.bodyStart, chunks.back().size, true});
      return next;
    }
    // A whole chunk followed by damaged bytes.
    if (wholeChunk && *next >= bad.next()) {
      take(found, movi, stream, {bad.bodyStart, bad.length, true});
      if (*next > bad.next()) noteDamage(found, bad.next(), *next - bad.next(), -1);
      return next;
    }
    noteDamage(found, bad.headerStart, *next - bad.headerStart, stream);
    return next;
  }

  // Records skipped bytes with the frames of the main stream they held, as far as the spacing of
  // the frames found so far tells (at least one when the damaged header was the main stream's).
  void noteDamage(FoundChunks& found, std::uint64_t offset, std::uint64_t length, int stream) {
    std::uint64_t frames = 0;
    if (static_cast<std::size_t>(mainStream_) < found.perStream.size()) {
      const auto& main = found.perStream[static_cast<std::size_t>(mainStream_)];
      std::uint64_t spacing = 0;
      if (main.size() >= 2 && main.back().offset > main.front().offset)
        spacing = (main.back().offset - main.front().offset) / (main.size() - 1);
      else if (!main.empty())
        spacing = main.back().size + kChunkHeaderSize;
      if (spacing > 0) frames = (length + spacing / 2) / spacing;
    }
    if (stream == mainStream_) frames = std::max<std::uint64_t>(frames, 1);
    found.damage.push_back({offset, length, static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX))});
  }

  // Walks the movi data that lies after the last chunk the index listed.
  void walkAfterIndex(FoundChunks& found) {
    std::uint64_t indexEnd = 0;
    for (const auto& chunks : found.perStream)
      for (const AviChunkLocation& chunk : chunks) indexEnd = std::max(indexEnd, PaddedEnd(chunk));
    for (const MoviList& movi : moviLists_) {
      if (movi.end <= indexEnd) continue;
      walkMovi(movi, std::max(movi.start, indexEnd), found);
    }
    index_.tailWalked = true;
  }

  ByteSource& source_;
  const std::uint64_t fileSize_;
  const std::function<bool()>& keepGoing_;
  AviFileIndex& index_;
  unsigned stepsSincePoll_ = 0;
  std::array<std::uint8_t, kIndexReadBlockSize> block_;  // standard index and idx1 entries, as read (not cleared)
  std::array<std::uint8_t, kIndexReadBlockSize> superIndexBlock_{};  // super index entries, read around them

  bool structureTruncated_ = false;
  bool headerListSeen_ = false;
  std::vector<std::optional<ByteRange>> streamIndexChunks_;  // one per stream: its indx body
  std::optional<ByteRange> oldIndex_;                         // the idx1 body
  std::optional<std::uint64_t> firstMoviTypePosition_;        // where idx1 offsets count from
  std::vector<MoviList> moviLists_;                           // every movi list, in file order
  bool openEndedMovi_ = false;                                // the last one may run on past its length
  int mainStream_ = 0;
};

}  // namespace

int AviChunkStreamNumber(FourCC id) {
  const auto first = static_cast<char>(id & 0xFF);
  const auto second = static_cast<char>((id >> 8) & 0xFF);
  if (first < '0' || first > '9' || second < '0' || second > '9') return -1;
  if ((id >> 16) == (MakeFourCC("00pc") >> 16)) return -1;
  return (first - '0') * 10 + (second - '0');
}

AviFileIndex AviFileIndex::Read(ByteSource& source, const std::function<bool()>& keepGoing) {
  AviFileIndex index;
  try {
    auto reader = std::make_unique<AviIndexReader>(source, keepGoing, index);
    reader->run();
  } catch (const ReadInterrupted&) {
    index.error = kInterruptedError;
  }
  if (!index.ok()) {
    index.chunks.assign(index.streams.size(), {});
    index.indexSource = AviIndexSource::None;
    index.tailWalked = false;
  }
  return index;
}

std::vector<AviInterleavedEntry> ChunksInFileOrder(const AviFileIndex& index, std::span<const int> streams) {
  std::vector<int> chosen;
  std::size_t total = 0;
  for (const int stream : streams) {
    if (stream < 0 || static_cast<std::size_t>(stream) >= index.chunks.size()) continue;
    if (std::find(chosen.begin(), chosen.end(), stream) != chosen.end()) continue;
    chosen.push_back(stream);
    total += index.chunks[static_cast<std::size_t>(stream)].size();
  }

  // A k-way merge on each stream's next chunk: ties and out-of-order index entries never reorder
  // a stream's own chunks.
  struct Head {
    std::uint64_t offset;
    std::size_t chosenPosition;
    bool operator>(const Head& other) const {
      return offset != other.offset ? offset > other.offset : chosenPosition > other.chosenPosition;
    }
  };
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::size_t> next(chosen.size(), 0);
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (!index.chunks[static_cast<std::size_t>(chosen[i])].empty())
      heads.push({index.chunks[static_cast<std::size_t>(chosen[i])].front().offset, i});

  std::vector<AviInterleavedEntry> merged;
  merged.reserve(total);
  while (!heads.empty()) {
    const Head head = heads.top();
    heads.pop();
    const int stream = chosen[head.chosenPosition];
    const auto& chunks = index.chunks[static_cast<std::size_t>(stream)];
    std::size_t& sequence = next[head.chosenPosition];
    merged.push_back({stream, sequence, chunks[sequence]});
    if (++sequence < chunks.size()) heads.push({chunks[sequence].offset, head.chosenPosition});
  }
  return merged;
}

}  // namespace kelvane
