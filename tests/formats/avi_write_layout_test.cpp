// The byte layout of written AVI files, read back by the program's own AVI readers; DVINFO from frame packs.
#include "formats/avi_write_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/avi_index.h"
#include "formats/avi_riff.h"
#include "formats/dv_packs.h"
#include "support/dv_frame_builder.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeated(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// A whole small file: header area, one movi list of chunks with an ix## per stream, idx1.
struct BuiltFile {
  Bytes bytes;
  // Each location holds the data offset past the 8-byte chunk header, the data size, and a
  // key-frame flag that is true for even-numbered chunks.
  std::vector<std::vector<AviChunkLocation>> chunks;  // where each stream's data went
};

// One stream to write: its type, its handler, the two-character suffix that follows the stream
// number in its chunk id, its format bytes, and the size of each data chunk. The number of chunk
// sizes also sets the stream's length.
struct StreamPlan {
  FourCC type;
  FourCC handler;
  const char* suffix;
  Bytes format;
  std::vector<std::uint32_t> chunkSizes;
};

// Builds the file in the order the writers allow. The header area is sized first to find where
// movi starts. Then come the interleaved data chunks, one ix## chunk per stream, the movi LIST
// header, and idx1. The header area is written last, because its super-index entries and RIFF
// length are known only once everything after it is placed.
BuiltFile BuildFile(const std::vector<StreamPlan>& plans, const std::vector<AviInfoText>& info) {
  std::vector<std::vector<AviSuperIndexEntry>> superIndexes(plans.size());
  std::vector<AviWriteStream> streams(plans.size());
  for (std::size_t s = 0; s < plans.size(); ++s) {
    streams[s].type = plans[s].type;
    streams[s].handler = plans[s].handler;
    streams[s].scale = 1;
    streams[s].rate = 25;
    streams[s].length = static_cast<std::uint32_t>(plans[s].chunkSizes.size());
    streams[s].chunkId = AviStreamChunkId(static_cast<int>(s), plans[s].suffix);
    streams[s].format = plans[s].format;
  }
  AviHeaderArea area;
  area.streams = streams;
  area.info = info;
  // The header area and the movi LIST header are reserved as zeros here and filled in once their
  // contents are known.
  const std::size_t moviList = AviMoviListOffset(area);

  BuiltFile file;
  file.bytes.resize(moviList + kRiffListHeaderSize);
  file.chunks.resize(plans.size());
  std::vector<std::vector<AviStandardIndexEntry>> entries(plans.size());
  std::vector<AviOldIndexEntry> oldIndex;
  // Chunks interleaved: the n-th chunk of every stream, then the next.
  for (std::size_t n = 0;; ++n) {
    // The loop ends at the first round in which no stream has an n-th chunk. A stream with fewer
    // chunks just drops out: counts of 3 and 4 give stream order 0,1,0,1,0,1,1.
    bool any = false;
    for (std::size_t s = 0; s < plans.size(); ++s) {
      if (n >= plans[s].chunkSizes.size()) continue;
      any = true;
      const std::uint32_t size = plans[s].chunkSizes[n];
      const std::size_t at = file.bytes.size();
      // Each chunk takes an 8-byte header, its data and, for odd sizes, one pad byte. A
      // 143999-byte chunk therefore takes 8 + 143999 + 1 = 144008 bytes, and the next chunk still
      // starts on an even offset.
      file.bytes.resize(at + kRiffChunkHeaderSize + size + (size & 1u), 0);
      WriteAviChunkHeader(std::span(file.bytes).subspan(at), streams[s].chunkId, size);
      // The fill value s * 16 + n, truncated to a byte, makes neighbouring chunks' data differ.
      std::fill_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), size, static_cast<std::uint8_t>(s * 16 + n));
      file.chunks[s].push_back({at + 8, size, n % 2 == 0});
      // The ix## entry counts from the movi LIST start to the data, and non-key chunks carry
      // kStandardIndexNotKeyFrame in the size. The idx1 entry counts from the 'movi' type word to
      // the chunk header. A first chunk at moviList + 12 thus gets ix offset 20 and idx1 offset 4.
      entries[s].push_back({static_cast<std::uint32_t>(at + 8 - moviList), size | (n % 2 == 0 ? 0u : kStandardIndexNotKeyFrame)});
      oldIndex.push_back({streams[s].chunkId, n % 2 == 0 ? kOldIndexKeyFrame : 0u,
                          static_cast<std::uint32_t>(at - (moviList + 8)), size});
    }
    if (!any) break;
  }
  // Each stream gets one ix## chunk after all the data, plus one super-index entry holding that
  // chunk's file offset, size and entry count. The write gets moviList as the base its entry
  // offsets are counted from.
  for (std::size_t s = 0; s < plans.size(); ++s) {
    const std::size_t at = file.bytes.size();
    const std::size_t size = AviStandardIndexChunkSize(entries[s].size());
    file.bytes.resize(at + size);
    EXPECT_TRUE(WriteAviStandardIndexChunk(std::span(file.bytes).subspan(at), static_cast<int>(s), streams[s].chunkId,
                                           moviList, entries[s]));
    superIndexes[s].push_back({at, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(entries[s].size())});
    streams[s].superIndex = superIndexes[s];
  }
  // The movi length covers everything after its 8-byte header, including the ix## chunks just
  // appended, so those chunks lie inside movi.
  WriteAviListHeader(std::span(file.bytes).subspan(moviList), RiffId::List,
                     static_cast<std::uint32_t>(file.bytes.size() - moviList - 8), RiffId::Movi);
  // idx1 follows movi, outside it, and only after it is placed can the RIFF length (file size
  // minus the 8-byte RIFF header) be set.
  const std::size_t idx1 = file.bytes.size();
  file.bytes.resize(idx1 + AviOldIndexChunkSize(oldIndex.size()));
  EXPECT_TRUE(WriteAviOldIndexChunk(std::span(file.bytes).subspan(idx1), oldIndex));
  area.firstRiffLength = static_cast<std::uint32_t>(file.bytes.size() - 8);
  // Total frames come from stream 0's chunk count, or 0 when there are no streams.
  area.openDmlTotalFrames = plans.empty() ? 0 : static_cast<std::uint32_t>(plans[0].chunkSizes.size());
  area.main.totalFrames = area.openDmlTotalFrames;
  area.main.width = 720;
  area.main.height = 576;
  EXPECT_TRUE(WriteAviHeaderArea(std::span(file.bytes).first(moviList), area));
  return file;
}

// Each case is read back by the RIFF walk and by AviFileIndex::Read. The index must come from the
// OpenDML ix## chunks, be neither truncated nor tail-walked, and give exactly the chunk locations
// BuildFile recorded, odd sizes and pads included.
TEST(AviWriteLayout, FilesAreReadBackByTheProgramsReaders) {
  const Bytes dvInfo = Repeated(32, 0xA5);
  // A 40-byte header whose first little-endian word holds its own length, 40, followed by the
  // DVINFO bytes.
  Bytes videoFormat = Repeated(40, 0);
  WriteLE32(videoFormat, 0, 40);
  videoFormat.insert(videoFormat.end(), dvInfo.begin(), dvInfo.end());
  const Bytes soundFormat = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 0, 0};
  const StreamPlan interleaved{RiffId::Iavs, RiffId::Dvsd, "__", dvInfo, {144000, 144000, 144000}};
  const StreamPlan video{RiffId::Vids, RiffId::Dvsd, "dc", videoFormat, {144000, 143999, 144000}};
  const StreamPlan sound{RiffId::Auds, 0, "wb", soundFormat, {7680, 7681, 7680, 7684}};
  // The 41-byte format makes the strf chunk odd-sized, and the 1- and 2-byte chunks give one
  // padded and one unpadded data chunk.
  const StreamPlan oddFormat{RiffId::Vids, MakeFourCC("MJPG"), "dc", Repeated(41, 3), {1, 2}};
  struct Case {
    const char* name;
    std::vector<StreamPlan> streams;
    std::vector<std::string> texts;  // INFO texts, as IMRV, ICMT...
  };
  const std::vector<Case> cases = {
      {"type 1", {interleaved}, {}},
      {"type 2", {video, sound}, {}},
      {"two sounds and INFO", {video, sound, sound}, {"Datecode introduit par Kelvane", "odd!"}},
      {"odd format and an empty text", {oddFormat, sound}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AviInfoText> info;
    // Texts take these ids in order, and no case gives more than two texts.
    const char* ids[] = {"IMRV", "ICMT", "ISFT"};
    for (std::size_t i = 0; i < c.texts.size(); ++i) info.push_back({FourCCFromText(ids[i]), c.texts[i]});
    const BuiltFile file = BuildFile(c.streams, info);

    MemoryByteSource source(file.bytes);
    TAviParam param(source, "built.avi");
    ASSERT_TRUE(param.valid());
    EXPECT_TRUE(param.openDml());
    ASSERT_EQ(param.streams().size(), c.streams.size());
    for (std::size_t s = 0; s < c.streams.size(); ++s) {
      EXPECT_EQ(param.streams()[s].type(), c.streams[s].type);
      EXPECT_EQ(param.streams()[s].handler(), c.streams[s].handler);
      EXPECT_TRUE(param.streams()[s].hasIndexHeader);
    }

    // The index reader reuses the source the walk read.
    const AviFileIndex index = AviFileIndex::Read(source);
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_EQ(index.indexSource, AviIndexSource::OpenDml);
    EXPECT_FALSE(index.truncated);
    EXPECT_FALSE(index.tailWalked);
    EXPECT_EQ(index.mainHeader.streams, c.streams.size());
    EXPECT_EQ(index.mainHeader.width, 720u);
    EXPECT_EQ(index.mainHeader.totalFrames, c.streams[0].chunkSizes.size());
    EXPECT_EQ(index.openDmlTotalFrames, c.streams[0].chunkSizes.size());
    ASSERT_EQ(index.chunks.size(), c.streams.size());
    for (std::size_t s = 0; s < c.streams.size(); ++s) {
      EXPECT_EQ(index.chunks[s], file.chunks[s]) << "stream " << s;
      EXPECT_EQ(index.streams[s].format, c.streams[s].format) << "stream " << s;
      EXPECT_EQ(index.streams[s].length, c.streams[s].chunkSizes.size());
    }

    // The movi list's first chunk starts on the alignment boundary, right after the JUNK.
    std::size_t moviList = 0;
    // Steps over top-level chunks from just past the RIFF header, adding each chunk's pad, until
    // it meets LIST movi. Bytes at + 8 are read before the id is checked, hence the bound of at +
    // 12.
    for (std::size_t at = 12; at + 12 <= file.bytes.size();) {
      const std::uint32_t length = ReadLE32(file.bytes, at + 4);
      if (ReadLE32(file.bytes, at) == RiffId::List && ReadLE32(file.bytes, at + 8) == RiffId::Movi) {
        moviList = at;
        break;
      }
      at += 8 + length + (length & 1u);
    }
    ASSERT_NE(moviList, 0u);
    EXPECT_EQ((moviList + kRiffListHeaderSize) % kAviDataAlignment, 0u);

    // INFO texts are zero-terminated and padded; the list holds them in order.
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      // One INFO chunk: its id, a little-endian length of text plus terminator (below 256 here, so
      // one byte and three zeros), the text, and a zero. "odd!" gives ICMT, 5, 0, 0, 0, odd!, 0,
      // and the empty text gives IMRV, 1, 0, 0, 0, 0.
      const std::string expected = std::string(ids[i]) + std::string(1, static_cast<char>(c.texts[i].size() + 1)) +
                                   std::string(3, '\0') + c.texts[i] + std::string(1, '\0');
      // The whole file is searched, so only the chunk's bytes are checked, not where the chunk
      // lies.
      const std::string all(file.bytes.begin(), file.bytes.end());
      EXPECT_NE(all.find(expected), std::string::npos) << c.texts[i];
    }
  }
}

// Each writer must return false rather than write past its buffer. That covers one super-index
// entry more than kSuperIndexReservedEntries (while exactly that many fits), a header buffer two
// bytes short, and an ix## buffer one byte short of what two entries need.
TEST(AviWriteLayout, HeaderAreaRefusesWhatItCannotHold) {
  const Bytes format = Repeated(18, 0);
  std::vector<AviSuperIndexEntry> tooMany(kSuperIndexReservedEntries + 1, AviSuperIndexEntry{64, 32, 1});
  std::vector<AviWriteStream> streams(1);
  streams[0].format = format;
  streams[0].superIndex = tooMany;
  AviHeaderArea area;
  area.streams = streams;
  Bytes out(AviMoviListOffset(area));
  EXPECT_FALSE(WriteAviHeaderArea(out, area));
  streams[0].superIndex = std::span(tooMany).first(kSuperIndexReservedEntries);
  EXPECT_TRUE(WriteAviHeaderArea(out, area));
  Bytes shorter(out.size() - 2);
  EXPECT_FALSE(WriteAviHeaderArea(shorter, area));
  Bytes index(AviStandardIndexChunkSize(2) - 1);
  const AviStandardIndexEntry entries[2] = {};
  EXPECT_FALSE(WriteAviStandardIndexChunk(index, 0, AviStreamChunkId(0, "dc"), 0, entries));
}

// The header area grows with the streams and INFO texts; the data always starts on a boundary
// with at least a JUNK header's room before it.
TEST(AviWriteLayout, DataStartsOnABoundaryWhateverTheHeadersHold) {
  const Bytes format = Repeated(72, 0);
  // Every mix of 0, 1, 7 or 99 streams with no text or texts of several lengths must keep both
  // rules.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{99}}) {
    std::vector<AviWriteStream> streams(count);
    for (auto& stream : streams) stream.format = format;
    for (std::size_t textLength : {std::size_t{0}, std::size_t{4071}, std::size_t{4072}, std::size_t{9000}}) {
      const std::string text(textLength, 'x');
      const AviInfoText info[] = {{FourCCFromText("IMRV"), text}};
      AviHeaderArea area;
      area.streams = streams;
      if (textLength) area.info = info;
      const std::size_t moviList = AviMoviListOffset(area);
      EXPECT_EQ((moviList + kRiffListHeaderSize) % kAviDataAlignment, 0u);
      // The gap before movi is at least one JUNK header and less than one alignment step beyond
      // it, so the padding never wastes a whole boundary.
      EXPECT_GE(moviList, AviHeaderContentSize(area) + kRiffChunkHeaderSize);
      EXPECT_LT(moviList, AviHeaderContentSize(area) + kRiffChunkHeaderSize + kAviDataAlignment);
      Bytes out(moviList);
      ASSERT_TRUE(WriteAviHeaderArea(out, area));
      // The last chunk before the movi list is the JUNK, ending exactly there.
      std::size_t at = 12 + 8 + ReadLE32(out, 16);  // after LIST hdrl
      // With a text, the one chunk holding the INFO list comes next and is stepped over as well.
      if (textLength) at += 8 + ReadLE32(out, at + 4);
      EXPECT_EQ(ReadLE32(out, at), FourCCFromText("JUNK"));
      EXPECT_EQ(at + 8 + ReadLE32(out, at + 4), moviList);
    }
  }
}

// A chunk id is the stream number as two decimal digits followed by the suffix. Numbers outside 0
// to 99 give 0, and AviChunkStreamNumber reads the number back.
TEST(AviWriteLayout, ChunkIdsCarryTheStreamNumber) {
  struct Case {
    int stream;
    const char* suffix;
    const char* id;
  };
  const Case cases[] = {{0, "dc", "00dc"}, {1, "wb", "01wb"}, {12, "__", "12__"}, {99, "wb", "99wb"}};
  for (const Case& c : cases) EXPECT_EQ(AviStreamChunkId(c.stream, c.suffix), FourCCFromText(c.id)) << c.id;
  EXPECT_EQ(AviStreamChunkId(100, "dc"), 0u);
  EXPECT_EQ(AviStreamChunkId(-1, "dc"), 0u);
  EXPECT_EQ(AviStandardIndexId(7), FourCCFromText("ix07"));
  EXPECT_EQ(AviStandardIndexId(42), FourCCFromText("ix42"));
  for (int stream : {0, 9, 10, 99}) EXPECT_EQ(AviChunkStreamNumber(AviStreamChunkId(stream, "dc")), stream);
}

// A five-byte DV pack: the id, then four bytes counting up from `first`, so each pack's payload
// can be told apart.
std::array<std::uint8_t, 5> Pack(std::uint8_t id, std::uint8_t first) {
  return {id, first, static_cast<std::uint8_t>(first + 1), static_cast<std::uint8_t>(first + 2),
          static_cast<std::uint8_t>(first + 3)};
}

// The expected DVINFO block. Each value stands for the four payload bytes Pack makes from it, and
// 0xFF gives four 0xFF bytes for a pack not found. Six words fill 24 bytes and the rest of the 32
// stays zero, so Words({0x10}) gives 10 11 12 13 followed by 28 zeros.
Bytes Words(std::initializer_list<std::uint8_t> firsts) {
  Bytes bytes;
  for (std::uint8_t first : firsts)
    for (int i = 0; i < 4; ++i) bytes.push_back(first == 0xFF ? 0xFF : static_cast<std::uint8_t>(first + i));
  bytes.resize(32, 0);
  return bytes;
}

// DvInfoFromFrame is expected to give, in this order, the payloads without id byte of the 0x50 and
// 0x51 packs of the first half, the same two of the second half, then the 0x60 and 0x61 packs. Any
// pack not found gives 0xFF words.
TEST(AviWriteLayout, DvInfoTakesEachHalfsAudioPacksAndTheVideoPacks) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes expected;
  };
  std::vector<Case> cases;
  {
    test::DvFrameBuilder pal(kSequences625_50, 0xFF);
    pal.aaux(0, 0, Pack(0x50, 0x10)).aaux(0, 1, Pack(0x51, 0x20)).aaux(6, 0, Pack(0x50, 0x30)).aaux(6, 1, Pack(0x51, 0x40));
    pal.vaux(0, 3, 0, Pack(0x60, 0x50)).vaux(0, 3, 1, Pack(0x61, 0x60));
    cases.push_back({"PAL, every pack", pal.build(), Words({0x10, 0x20, 0x30, 0x40, 0x50, 0x60})});
  }
  {
    test::DvFrameBuilder ntsc(kSequences525_60, 0xFF);
    ntsc.aaux(4, 2, Pack(0x50, 0x11)).aaux(5, 0, Pack(0x50, 0x31)).vaux(9, 5, 14, Pack(0x61, 0x61));
    cases.push_back({"NTSC, packs late in each half", ntsc.build(), Words({0x11, 0xFF, 0x31, 0xFF, 0xFF, 0x61})});
  }
  {
    test::DvFrameBuilder secondOnly(kSequences525_60, 0xFF);
    secondOnly.aaux(7, 0, Pack(0x50, 0x12)).aaux(7, 1, Pack(0x51, 0x22));
    cases.push_back({"sound packs in the second half only", secondOnly.build(), Words({0xFF, 0xFF, 0x12, 0x22, 0xFF, 0xFF})});
  }
  {
    test::DvFrameBuilder cut(kSequences625_50, 0xFF);
    cut.aaux(0, 0, Pack(0x50, 0x13)).aaux(8, 0, Pack(0x50, 0x33));
    Bytes frame = cut.build();
    // The pack placed with first argument 0 survives the cut, and the one placed with 8 does not,
    // so only the first word is found.
    frame.resize(5 * kDifSequenceSize + 100);  // a frame cut short: its second half is missing
    cases.push_back({"frame cut in its first half", frame, Words({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})});
  }
  // An empty frame must give all-0xFF words rather than fail.
  cases.push_back({"no bytes at all", {}, Words({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dvInfo = DvInfoFromFrame(c.frame);
    EXPECT_EQ(Bytes(dvInfo.begin(), dvInfo.end()), c.expected);
  }
}

}  // namespace
}  // namespace kelvane
