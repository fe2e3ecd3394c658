// Byte layout of written AVI files: header area with OpenDML super indexes, ix## and idx1 chunks, DVINFO.
#include "avi_write_layout.h"

#include <algorithm>
#include <optional>

#include "avi_riff.h"
#include "dv_packs.h"

namespace kelvane {
namespace {

constexpr FourCC kJunk = MakeFourCC("JUNK");
constexpr FourCC kInfo = MakeFourCC("INFO");
constexpr std::size_t kMainHeaderSize = 56;
constexpr std::size_t kListTypeSize = 4;  // a list's length counts its type
constexpr std::size_t kSuperIndexEntrySize = 16;
// The indx body always has room for every reserved entry, 24 + 16 × 256 = 4120 bytes, so the
// header area's size does not change as super index entries are added.
constexpr std::size_t kSuperIndexBodySize = kOpenDmlIndexHeaderBytes + kSuperIndexEntrySize * kSuperIndexReservedEntries;
// Values of the index type byte at offset 3 of an OpenDML index body: indx points at ix## chunks,
// and ix## points at data chunks.
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;

// Pack identifiers the DVINFO words come from.
constexpr std::uint8_t kAauxSourceControl = 0x51;
constexpr std::uint8_t kVauxSource = 0x60;
// A pack starts at this byte of its DIF block; its id byte comes first, so the payload is read
// from one byte further on.
constexpr std::size_t kAauxPackOffsetInBlock = 3;

// RIFF chunk bodies take an even number of bytes: 5 becomes 6, and 6 stays 6.
std::size_t Padded(std::size_t length) { return length + (length & 1u); }

// Text up to its first zero byte, or all of it: "ab\0cd" gives 2. Callers add one byte for the
// terminator.
std::size_t InfoTextLength(std::string_view text) {
  const std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text.size() : end;
}

// The whole strl list, its own 12-byte LIST header included. The list's length field is this minus
// 8, because that field counts the type but not the id and length.
std::size_t StreamListSize(const AviWriteStream& stream) {
  return kRiffListHeaderSize + kRiffChunkHeaderSize + kStreamHeaderSize + kRiffChunkHeaderSize +
         Padded(stream.format.size()) + kRiffChunkHeaderSize + kSuperIndexBodySize;
}

// The odml list is counted here, so it sits inside hdrl rather than after it.
std::size_t HeaderListSize(const AviHeaderArea& area) {
  std::size_t size = kRiffListHeaderSize + kRiffChunkHeaderSize + kMainHeaderSize;
  for (const AviWriteStream& stream : area.streams) size += StreamListSize(stream);
  return size + kRiffListHeaderSize + kRiffChunkHeaderSize + kOpenDmlHeaderSize;
}

std::size_t InfoListSize(const AviHeaderArea& area) {
  if (area.info.empty()) return 0;
  std::size_t size = kRiffListHeaderSize;
  // Each text takes a chunk header, the text, one zero byte and a pad byte when that sum is odd: a
  // 4-character text takes 8 + 6 bytes.
  for (const AviInfoText& text : area.info) size += kRiffChunkHeaderSize + Padded(InfoTextLength(text.text) + 1);
  return size;
}

// Writes the pieces of the header area one after the other; every write is bounded by the span.
class AreaWriter {
 public:
  explicit AreaWriter(std::span<std::uint8_t> out) : out_(out) {}
  std::size_t position() const { return position_; }

  void listHeader(FourCC id, std::size_t length, FourCC type) {
    WriteAviListHeader(take(kRiffListHeaderSize), id, static_cast<std::uint32_t>(length), type);
  }
  std::span<std::uint8_t> chunk(FourCC id, std::size_t length) {
    WriteAviChunkHeader(take(kRiffChunkHeaderSize), id, static_cast<std::uint32_t>(length));
    // The returned span leaves out the pad byte, so callers write only the body; the pad keeps the
    // zero of the fill.
    return take(Padded(length)).first(length);
  }

 private:
  // Clips to what is left of out. Past the end it gives a short or empty span, while position_
  // still moves by the full count, so later pieces keep their planned offsets.
  std::span<std::uint8_t> take(std::size_t count) {
    const std::size_t start = std::min(position_, out_.size());
    const std::size_t available = std::min(count, out_.size() - start);
    position_ += count;
    return out_.subspan(start, available);
  }
  std::span<std::uint8_t> out_;
  std::size_t position_ = 0;
};

// Only the first 40 of the 56 bytes are written; the reserved words stay zero from the fill.
void WriteMainHeader(std::span<std::uint8_t> body, const AviWriteMainHeader& main, std::size_t streams) {
  WriteLE32(body, 0, main.microSecPerFrame);
  WriteLE32(body, 4, main.maxBytesPerSec);
  WriteLE32(body, 8, 0);  // padding granularity
  WriteLE32(body, 12, main.flags);
  WriteLE32(body, 16, main.totalFrames);
  WriteLE32(body, 20, 0);  // initial frames
  WriteLE32(body, 24, static_cast<std::uint32_t>(streams));
  WriteLE32(body, 28, main.suggestedBufferSize);
  WriteLE32(body, 32, main.width);
  WriteLE32(body, 36, main.height);
}

// Bytes 8 to 19 and 48 to 51 are not written, so flags, priority, language, initial frames and the
// frame rectangle's left and top stay 0.
void WriteStreamHeader(std::span<std::uint8_t> body, const AviWriteStream& stream) {
  WriteLE32(body, 0, stream.type);
  WriteLE32(body, 4, stream.handler);
  WriteLE32(body, 20, stream.scale);
  WriteLE32(body, 24, stream.rate);
  WriteLE32(body, 28, 0);  // start
  WriteLE32(body, 32, stream.length);
  WriteLE32(body, 36, stream.suggestedBufferSize);
  WriteLE32(body, 40, stream.quality);
  WriteLE32(body, 44, stream.sampleSize);
  WriteLE16(body, 52, stream.frameWidth);
  WriteLE16(body, 54, stream.frameHeight);
}

// Entry i sits at 24 + 16 × i, so entry 2 is at 56. Unused entries and bytes 12 to 23 stay zero;
// the count at offset 4 is the entries in use, not the room reserved.
void WriteSuperIndex(std::span<std::uint8_t> body, const AviWriteStream& stream) {
  WriteLE16(body, 0, 4);  // longs per entry
  body[2] = 0;            // sub type
  body[3] = kIndexOfIndexes;
  WriteLE32(body, 4, static_cast<std::uint32_t>(stream.superIndex.size()));
  WriteLE32(body, 8, stream.chunkId);
  for (std::size_t i = 0; i < stream.superIndex.size(); ++i) {
    const std::size_t at = kOpenDmlIndexHeaderBytes + i * kSuperIndexEntrySize;
    WriteLE64(body, at, stream.superIndex[i].offset);
    WriteLE32(body, at + 8, stream.superIndex[i].size);
    WriteLE32(body, at + 12, stream.superIndex[i].duration);
  }
}

std::uint32_t PackPayload(const std::optional<DvPack>& pack) {
  // A missing pack gives all ones. Otherwise the payload is read little-endian, so its first byte
  // lands lowest.
  if (!pack) return 0xFFFFFFFFu;
  return ReadLE32(*pack, 1);
}

// Searches only the given span and number of sequences, so each half of a frame can be searched on
// its own.
std::uint32_t AudioPackPayload(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences) {
  const std::optional<DifBlock> block = FindAudioBlock(frame, id, sequences);
  if (!block) return 0xFFFFFFFFu;
  return ReadLE32(*block, kAauxPackOffsetInBlock + 1);
}

}  // namespace

std::size_t AviHeaderContentSize(const AviHeaderArea& area) {
  return kRiffListHeaderSize + HeaderListSize(area) + InfoListSize(area);
}

std::size_t AviMoviListOffset(const AviHeaderArea& area) {
  // Example: 9000 bytes of content become 9008 with the JUNK header, then 9020 with the movi LIST
  // header. That rounds up to 12288, so the list header goes at 12276. An already aligned sum adds
  // nothing, which leaves an empty JUNK body.
  const std::size_t smallest = AviHeaderContentSize(area) + kRiffChunkHeaderSize;  // room for the JUNK header
  const std::size_t firstChunk = smallest + kRiffListHeaderSize;
  const std::size_t aligned = (firstChunk + kAviDataAlignment - 1) / kAviDataAlignment * kAviDataAlignment;
  return aligned - kRiffListHeaderSize;
}

bool WriteAviHeaderArea(std::span<std::uint8_t> out, const AviHeaderArea& area) {
  // With this size, every write below fits in out, and the JUNK length at the end cannot fall
  // below zero.
  if (out.size() != AviMoviListOffset(area)) return false;
  for (const AviWriteStream& stream : area.streams)
    if (stream.superIndex.size() > kSuperIndexReservedEntries) return false;
  // Reserved fields, pad bytes, unused super index entries, text terminators and the JUNK body all
  // rely on this zero fill.
  std::fill(out.begin(), out.end(), std::uint8_t{0});

  AreaWriter writer(out);
  // The RIFF length comes from the caller, since it covers data written after this area.
  writer.listHeader(RiffId::Riff, area.firstRiffLength, MakeFourCC("AVI "));
  // List lengths count the 4-byte type and the content but not the list's id and length fields,
  // hence minus 8.
  writer.listHeader(RiffId::List, HeaderListSize(area) - kRiffChunkHeaderSize, RiffId::Hdrl);
  WriteMainHeader(writer.chunk(RiffId::Avih, kMainHeaderSize), area.main, area.streams.size());
  for (const AviWriteStream& stream : area.streams) {
    writer.listHeader(RiffId::List, StreamListSize(stream) - kRiffChunkHeaderSize, RiffId::Strl);
    WriteStreamHeader(writer.chunk(RiffId::Strh, kStreamHeaderSize), stream);
    const std::span<std::uint8_t> format = writer.chunk(RiffId::Strf, stream.format.size());
    std::copy(stream.format.begin(), stream.format.begin() + static_cast<std::ptrdiff_t>(format.size()), format.begin());
    WriteSuperIndex(writer.chunk(RiffId::Indx, kSuperIndexBodySize), stream);
  }
  // Only the first 4 bytes of the dmlh body are written; the rest stay zero.
  writer.listHeader(RiffId::List, kListTypeSize + kRiffChunkHeaderSize + kOpenDmlHeaderSize, RiffId::Odml);
  WriteLE32(writer.chunk(RiffId::Dmlh, kOpenDmlHeaderSize), 0, area.openDmlTotalFrames);
  if (!area.info.empty()) {
    writer.listHeader(RiffId::List, InfoListSize(area) - kRiffChunkHeaderSize, kInfo);
    for (const AviInfoText& text : area.info) {
      const std::size_t length = InfoTextLength(text.text);
      const std::span<std::uint8_t> body = writer.chunk(text.id, length + 1);  // the terminating zero stays
      // The extra byte in the chunk length is never written, so it stays zero as the terminator.
      std::copy_n(text.text.begin(), std::min(length, body.size()), body.begin());
    }
  }
  const std::size_t junkStart = writer.position();
  // JUNK fills the rest of out after its own 8-byte header. In the example above that is 12276 −
  // 9000 − 8 = 3268 bytes.
  writer.chunk(kJunk, out.size() - junkStart - kRiffChunkHeaderSize);
  return true;
}

void WriteAviListHeader(std::span<std::uint8_t> out, FourCC listId, std::uint32_t length, FourCC type) {
  WriteLE32(out, 0, listId);
  WriteLE32(out, 4, length);
  WriteLE32(out, 8, type);
}

void WriteAviChunkHeader(std::span<std::uint8_t> out, FourCC id, std::uint32_t length) {
  WriteLE32(out, 0, id);
  WriteLE32(out, 4, length);
}

std::size_t AviStandardIndexChunkSize(std::size_t entries) {
  // 100 entries, for example, take 8 + 24 + 8 × 100 = 832 bytes.
  return kRiffChunkHeaderSize + kOpenDmlIndexHeaderBytes + entries * kStandardIndexEntrySize;
}

bool WriteAviStandardIndexChunk(std::span<std::uint8_t> out, int stream, FourCC dataChunkId, std::uint64_t baseOffset,
                                std::span<const AviStandardIndexEntry> entries) {
  if (out.size() != AviStandardIndexChunkSize(entries.size())) return false;
  WriteAviChunkHeader(out, AviStandardIndexId(stream), static_cast<std::uint32_t>(out.size() - kRiffChunkHeaderSize));
  const std::span<std::uint8_t> body = out.subspan(kRiffChunkHeaderSize);
  WriteLE16(body, 0, 2);  // longs per entry
  body[2] = 0;            // sub type
  body[3] = kIndexOfChunks;
  WriteLE32(body, 4, static_cast<std::uint32_t>(entries.size()));
  WriteLE32(body, 8, dataChunkId);
  // Entries hold only 32-bit offsets relative to this 64-bit base, so one ix## chunk reaches at
  // most 4 GiB past the base.
  WriteLE64(body, 12, baseOffset);
  WriteLE32(body, 20, 0);  // reserved
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WriteLE32(body, kOpenDmlIndexHeaderBytes + i * kStandardIndexEntrySize, entries[i].relativeOffset);
    WriteLE32(body, kOpenDmlIndexHeaderBytes + i * kStandardIndexEntrySize + 4, entries[i].sizeAndFlag);
  }
  return true;
}

std::size_t AviOldIndexChunkSize(std::size_t entries) { return kRiffChunkHeaderSize + entries * kOldIndexEntrySize; }

bool WriteAviOldIndexChunk(std::span<std::uint8_t> out, std::span<const AviOldIndexEntry> entries) {
  if (out.size() != AviOldIndexChunkSize(entries.size())) return false;
  WriteAviChunkHeader(out, RiffId::Idx1, static_cast<std::uint32_t>(out.size() - kRiffChunkHeaderSize));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = kRiffChunkHeaderSize + i * kOldIndexEntrySize;
    WriteLE32(out, at, entries[i].id);
    WriteLE32(out, at + 4, entries[i].flags);
    WriteLE32(out, at + 8, entries[i].offset);
    WriteLE32(out, at + 12, entries[i].size);
  }
  return true;
}

FourCC AviStreamChunkId(int stream, std::string_view suffix) {
  // Stream 1 with "wb" gives "01wb". A stream outside 0 to 99, or a suffix that is not two
  // characters, gives 0.
  if (stream < 0 || stream > 99 || suffix.size() != 2) return 0;
  const char text[4] = {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), suffix[0],
                        suffix[1]};
  return FourCCFromText(std::string_view(text, 4));
}

FourCC AviStandardIndexId(int stream) {
  if (stream < 0 || stream > 99) return 0;
  const char text[4] = {'i', 'x', static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10)};
  return FourCCFromText(std::string_view(text, 4));
}

std::array<std::uint8_t, kDvInfoBytes> DvInfoFromFrame(std::span<const std::uint8_t> frame) {
  // The sequence count comes from the frame length. A length that matches no known size falls back
  // on the system the frame reports.
  int sequences = SequencesForFrameLength(frame.size()).value_or(0);
  if (sequences == 0) sequences = ReadSystem(frame) == DvSystem::System625_50 ? kSequences625_50 : kSequences525_60;
  // The second audio channel's packs lie in the second half of the sequences.
  const int half = sequences / 2;
  // With 10 sequences, for example, half is 5 and the second half starts 5 × kDifSequenceSize
  // bytes in.
  const std::size_t secondHalfStart = static_cast<std::size_t>(half) * kDifSequenceSize;
  const std::span<const std::uint8_t> secondHalf =
      frame.size() > secondHalfStart ? frame.subspan(secondHalfStart) : std::span<const std::uint8_t>{};

  std::array<std::uint8_t, kDvInfoBytes> dvInfo{};
  WriteLE32(dvInfo, 0, AudioPackPayload(frame.first(std::min(frame.size(), secondHalfStart)), PackId::AauxSource, half));
  WriteLE32(dvInfo, 4, AudioPackPayload(frame.first(std::min(frame.size(), secondHalfStart)), kAauxSourceControl, half));
  // An odd count gives the extra sequence to the second half: 11 splits into 5 and 6.
  WriteLE32(dvInfo, 8, AudioPackPayload(secondHalf, PackId::AauxSource, sequences - half));
  WriteLE32(dvInfo, 12, AudioPackPayload(secondHalf, kAauxSourceControl, sequences - half));
  // VAUX packs are sought over the whole frame; bytes 24 to 31 keep the zeros from dvInfo's
  // initialisation.
  WriteLE32(dvInfo, 16, PackPayload(FindPack(frame, kVauxSource, sequences)));
  WriteLE32(dvInfo, 20, PackPayload(FindPack(frame, PackId::VauxSourceControl, sequences)));
  return dvInfo;
}

}  // namespace kelvane
