// The AVI demuxing index on byte fixtures (each index kind, faults, limits) and on real and ffmpeg-written files.
#include "formats/avi_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "formats/avi_riff.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// ---- fixture files --------------------------------------------------------------------------------

void PutLE64InFixture(Bytes& bytes, std::size_t offset, std::uint64_t value) {
  // Stores the 64-bit value as two little-endian 32-bit halves, low half first, which is how
  // OpenDML index fields keep 64-bit offsets.
  PutLE32(bytes, offset, static_cast<std::uint32_t>(value));
  PutLE32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// Appends chunks and lists front to back, so that every position is known when it is written.
class FixtureWriter {
 public:
  // The file built so far; every offset returned by chunk() and open() indexes into it.
  Bytes bytes;

  // Appends a whole chunk as the builder's Chunk() makes it and returns the offset of its header,
  // which is what idx1 entries and ix## positions point at.
  std::size_t chunk(const std::string& id, const Bytes& body) {
    const std::size_t position = bytes.size();
    const Bytes chunkBytes = Chunk(id, body);
    bytes.insert(bytes.end(), chunkBytes.begin(), chunkBytes.end());
    return position;
  }
  // Writes a list or RIFF header with a zero length and remembers it; the length is set by the
  // matching close(), so open and close calls must nest like brackets.
  std::size_t open(const std::string& id, const std::string& type) {
    const std::size_t position = bytes.size();
    PutText(bytes, position, id);
    PutLE32(bytes, position + 4, 0);
    PutText(bytes, position + 8, type);
    open_.push_back(position);
    return position;
  }
  // Pops the innermost open list and sets its length to everything after its 8-byte header: the
  // type fourcc plus all chunks appended since it was opened. With nothing open, back() is
  // undefined.
  void close() {
    const std::size_t position = open_.back();
    open_.pop_back();
    PutLE32(bytes, position + 4, static_cast<std::uint32_t>(bytes.size() - position - 8));
  }

 private:
  // Header offsets of the lists opened but not yet closed, innermost last.
  std::vector<std::size_t> open_;
};

// One data chunk to write: its stream (0 video, 1 audio), its body size and whether the indexes
// mark it as a key frame.
struct FixtureChunk {
  int stream = 0;
  std::uint32_t size = 0;
  bool keyFrame = true;
};

// Whether idx1 follows the first movi, and whether its offsets count from the "movi" type fourcc
// or from the start of the file.
enum class OldIndex { None, Relative, Absolute };
// Whether each stream has an indx: a super index pointing at one ix## per form, or a standard
// index placed directly in strl.
enum class StreamIndex { None, SuperIndexes, StandardIndexInHeader };

// Describes a file to build; BuildFixture turns it into bytes plus the chunk list a correct reader
// must return.
struct FixtureLayout {
  std::vector<std::vector<FixtureChunk>> forms;  // the first RIFF "AVI ", then "AVIX" forms
  OldIndex oldIndex = OldIndex::Relative;
  StreamIndex streamIndex = StreamIndex::None;
  bool recLists = false;     // every two chunks grouped in a LIST rec
  bool strayChunks = false;  // JUNK, an ix## and unknown chunks among the stream chunks
};

// The built file and what a correct reader must find in it, plus the header positions that the
// damage tests overwrite.
struct Fixture {
  Bytes bytes;
  std::vector<std::vector<AviChunkLocation>> expected;  // as the index lists them
  std::size_t idx1Position = 0;                          // header of idx1, 0 when none
  std::vector<std::size_t> indxPositions;               // header of each stream's indx
  std::vector<std::size_t> standardIndexPositions;      // headers of the ix## chunks, in file order
};

// The position in kFixtureChunkIds is the stream number: stream 0 writes "00dc", stream 1 writes
// "01wb".
constexpr int kFixtureStreams = 2;
const char* const kFixtureChunkIds[kFixtureStreams] = {"00dc", "01wb"};

// Fills the body with one byte derived from stream and sequence, so a location pointing at the
// wrong chunk shows as wrong data even when sizes agree: stream 1's sixth chunk is all 105. The
// value wraps modulo 256.
Bytes ChunkBody(int stream, std::size_t sequence, std::uint32_t size) {
  return Bytes(size, static_cast<std::uint8_t>(stream * 100 + static_cast<int>(sequence)));
}

// Gives the strh fields distinct values so the reader's decoding can be checked field by field;
// length is the number of the stream's chunks over all forms.
Bytes FixtureStreamHeader(int stream, std::uint32_t length) {
  Bytes header = stream == 0 ? StreamHeader("vids", "dvsd", 1, 25) : StreamHeader("auds", "", 1, 48000);
  PutLE32(header, 8, 0x10000u + static_cast<std::uint32_t>(stream));  // flags
  PutLE32(header, 16, 3);                                          // initial frames
  PutLE32(header, 28, 7);                                          // start
  PutLE32(header, 32, length);
  PutLE32(header, 36, 150000);  // suggested buffer size
  PutLE32(header, 40, 0xFFFFFFFFu);
  PutLE32(header, 44, stream == 0 ? 0 : 4);
  // -2 is stored as 0xFFFE and must read back as a signed -2.
  PutLE16(header, 48, static_cast<std::uint16_t>(-2));
  PutLE16(header, 50, 1);
  PutLE16(header, 52, 720);
  PutLE16(header, 54, 576);
  return header;
}

Bytes FixtureFormat(int stream) {
  return stream == 0 ? BitmapInfoHeader(720, 576, "dvsd", true) : WaveFormat(2, 48000, 16);
}

// Builds an ix## body: a 24-byte header with 2 longs per entry, index type 1, the entry count, the
// chunk id and the 64-bit base offset, then per entry the offset relative to the base and the size
// with its top bit set for a non-key frame.
Bytes StandardIndexBody(const std::string& chunkId, std::uint64_t baseOffset,
                        const std::vector<std::pair<AviChunkLocation, bool>>& entries) {
  Bytes body(24, 0);
  PutLE16(body, 0, 2);
  body[3] = 1;
  PutLE32(body, 4, static_cast<std::uint32_t>(entries.size()));
  PutText(body, 8, chunkId);
  PutLE64InFixture(body, 12, baseOffset);
  for (const auto& [location, keyFrame] : entries) {
    const std::size_t at = body.size();
    // Entries point at the data, not at the chunk header, so the offset is taken from
    // location.offset.
    PutLE32(body, at, static_cast<std::uint32_t>(location.offset - baseOffset));
    PutLE32(body, at + 4, location.size | (keyFrame ? 0u : 0x80000000u));
  }
  return body;
}

// Writes hdrl, then each form's movi with its chunks, per-form standard indexes and, for the first
// form only, idx1, recording every position the tests later damage; the indx placeholders of a
// standard index in strl are filled only at the end, once every chunk offset is known.
Fixture BuildFixture(const FixtureLayout& layout) {
  Fixture fixture;
  FixtureWriter w;
  fixture.expected.resize(kFixtureStreams);
  std::size_t videoInFirst = 0;
  std::vector<std::uint32_t> streamLengths(kFixtureStreams, 0);
  // strh lengths count each stream's chunks over all forms, while the main header's total frames
  // counts only the video chunks of the first form.
  for (const auto& form : layout.forms)
    for (const FixtureChunk& chunk : form) ++streamLengths[static_cast<std::size_t>(chunk.stream)];
  for (const FixtureChunk& chunk : layout.forms.front()) videoInFirst += chunk.stream == 0 ? 1 : 0;

  w.open("RIFF", "AVI ");
  w.open("LIST", "hdrl");
  Bytes mainHeader(56, 0);
  PutLE32(mainHeader, 0, 40000);
  PutLE32(mainHeader, 4, 3600000);
  PutLE32(mainHeader, 12, 0x10);
  PutLE32(mainHeader, 16, static_cast<std::uint32_t>(videoInFirst));
  PutLE32(mainHeader, 20, 0);
  PutLE32(mainHeader, 24, kFixtureStreams);
  PutLE32(mainHeader, 28, 200000);
  PutLE32(mainHeader, 32, 720);
  PutLE32(mainHeader, 36, 576);
  w.chunk("avih", mainHeader);
  for (int stream = 0; stream < kFixtureStreams; ++stream) {
    w.open("LIST", "strl");
    w.chunk("strh", FixtureStreamHeader(stream, streamLengths[static_cast<std::size_t>(stream)]));
    w.chunk("strf", FixtureFormat(stream));
    if (stream == 0) w.chunk("strn", Bytes{'c', 'a', 'm', 'e', 'r', 'a', 0});  // odd: a pad byte follows
    // The super index body: 4 longs per entry and one 16-byte entry per form, left zero until each
    // form's standard index has been written and its position is known.
    if (layout.streamIndex == StreamIndex::SuperIndexes) {
      Bytes superIndex(24 + 16 * layout.forms.size(), 0);
      PutLE16(superIndex, 0, 4);
      PutLE32(superIndex, 4, static_cast<std::uint32_t>(layout.forms.size()));
      PutText(superIndex, 8, kFixtureChunkIds[stream]);
      fixture.indxPositions.push_back(w.chunk("indx", superIndex));
    } else if (layout.streamIndex == StreamIndex::StandardIndexInHeader) {
      // A zeroed placeholder of a 24-byte header plus 8 bytes per chunk, overwritten after the
      // last form.
      fixture.indxPositions.push_back(w.chunk("indx", Bytes(24 + 8 * streamLengths[static_cast<std::size_t>(stream)], 0)));
    }
    w.close();
  }
  // dmlh's first field is the video frame count over all forms, which the reader reports as
  // openDmlTotalFrames.
  if (layout.streamIndex != StreamIndex::None) {
    w.open("LIST", "odml");
    Bytes dmlh(248, 0);
    PutLE32(dmlh, 0, streamLengths[0]);
    w.chunk("dmlh", dmlh);
    w.close();
  }
  w.close();

  // Per-stream chunk counters that run across all forms, giving each chunk its sequence for
  // ChunkBody.
  std::vector<std::size_t> sequence(kFixtureStreams, 0);
  std::size_t firstMoviType = 0;
  for (std::size_t form = 0; form < layout.forms.size(); ++form) {
    // The first form stays inside the RIFF "AVI " opened above; every later form is its own RIFF
    // "AVIX".
    if (form > 0) w.open("RIFF", "AVIX");
    const std::size_t movi = w.open("LIST", "movi");
    // Relative idx1 offsets count from the "movi" type fourcc, 8 bytes past the list header.
    if (form == 0) firstMoviType = movi + 8;
    struct Written {
      int stream;
      std::size_t header;
      AviChunkLocation location;
      bool keyFrame;
    };
    std::vector<Written> written;
    std::vector<std::size_t> recPositions;
    const auto& chunks = layout.forms[form];
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      // Rec lists group chunks two by two: one opens before each even-numbered chunk and closes
      // after the odd one or after the last chunk, so an odd count leaves a list holding a single
      // chunk.
      if (layout.recLists && i % 2 == 0) recPositions.push_back(w.open("LIST", "rec "));
      const FixtureChunk& chunk = chunks[i];
      const auto stream = static_cast<std::size_t>(chunk.stream);
      const std::size_t header =
          w.chunk(kFixtureChunkIds[chunk.stream], ChunkBody(chunk.stream, sequence[stream]++, chunk.size));
      // The reader must report the data, 8 bytes past the header.
      const AviChunkLocation location{header + 8, chunk.size, chunk.keyFrame};
      written.push_back({chunk.stream, header, location, chunk.keyFrame});
      fixture.expected[stream].push_back(location);
      if (layout.strayChunks) {
        // The 3-byte JUNK gets a pad byte, ix00 carries an index id but only zeros, zzzz is an
        // unknown id: the reader must step over all three.
        w.chunk("JUNK", Bytes(3, 0));
        w.chunk("ix00", Bytes(32, 0));
        w.chunk("zzzz", Bytes(5, 9));
      }
      if (layout.recLists && (i % 2 == 1 || i + 1 == chunks.size())) w.close();
    }
    if (layout.streamIndex == StreamIndex::SuperIndexes) {
      for (int stream = 0; stream < kFixtureStreams; ++stream) {
        std::vector<std::pair<AviChunkLocation, bool>> entries;
        for (const Written& chunk : written)
          if (chunk.stream == stream) entries.emplace_back(chunk.location, chunk.keyFrame);
        // Each form's standard index lies at the end of its movi, with entry offsets relative to
        // that movi's "movi" type position.
        const Bytes body = StandardIndexBody(kFixtureChunkIds[stream], movi + 8, entries);
        const std::size_t position = w.chunk(std::string("ix0") + static_cast<char>('0' + stream), body);
        fixture.standardIndexPositions.push_back(position);
        // This form's entry in the stream's super index sits past the indx chunk header (8) and
        // the super index header (24), 16 bytes per form; it receives the ix## position, its size
        // with header, and its entry count.
        const std::size_t entry = fixture.indxPositions[static_cast<std::size_t>(stream)] + 8 + 24 + 16 * form;
        PutLE64InFixture(w.bytes, entry, position);
        PutLE32(w.bytes, entry + 8, static_cast<std::uint32_t>(body.size() + 8));
        PutLE32(w.bytes, entry + 12, static_cast<std::uint32_t>(entries.size()));
      }
    }
    // Closes movi; idx1, if any, follows it inside the first RIFF.
    w.close();
    if (form == 0 && layout.oldIndex != OldIndex::None) {
      // A base of 0 makes the offsets absolute; in both cases they point at chunk headers.
      const std::size_t base = layout.oldIndex == OldIndex::Relative ? firstMoviType : 0;
      Bytes entries;
      auto addEntry = [&](const std::string& id, std::uint32_t flags, std::size_t header, std::uint32_t size) {
        const std::size_t at = entries.size();
        PutText(entries, at, id);
        PutLE32(entries, at + 4, flags);
        PutLE32(entries, at + 8, static_cast<std::uint32_t>(header - base));
        PutLE32(entries, at + 12, size);
      };
      // Some writers start with an entry for no stream at all.
      PutText(entries, 0, "7Fxx");
      PutLE32(entries, 12, 0);
      // The dummy entry is exactly one 16-byte entry before the real ones follow.
      entries.resize(16);
      std::size_t recIndex = 0;
      for (std::size_t i = 0; i < written.size(); ++i) {
        if (layout.recLists && i % 2 == 0) {
          const std::size_t recHeader = recPositions[recIndex++];
          // Flag 0x01 marks a list entry; it points at the rec header and takes the length stored
          // there.
          addEntry("rec ", 0x01, recHeader, ReadLE32(w.bytes, recHeader + 4));
        }
        const Written& chunk = written[i];
        // Flag 0x10 marks a key frame; the size is the data size without the header.
        addEntry(kFixtureChunkIds[chunk.stream], chunk.keyFrame ? 0x10 : 0, chunk.header, chunk.location.size);
      }
      fixture.idx1Position = w.chunk("idx1", entries);
    }
    // Closes the RIFF of this form.
    w.close();
  }

  // Fills each placeholder with a standard index of base 0, so its entry offsets are absolute file
  // positions.
  if (layout.streamIndex == StreamIndex::StandardIndexInHeader) {
    for (int stream = 0; stream < kFixtureStreams; ++stream) {
      std::vector<std::pair<AviChunkLocation, bool>> entries;
      for (const AviChunkLocation& location : fixture.expected[static_cast<std::size_t>(stream)])
        entries.emplace_back(location, location.keyFrame);
      const Bytes body = StandardIndexBody(kFixtureChunkIds[stream], 0, entries);
      std::copy(body.begin(), body.end(),
                w.bytes.begin() + static_cast<std::ptrdiff_t>(fixture.indxPositions[static_cast<std::size_t>(stream)] + 8));
    }
  }
  fixture.bytes = std::move(w.bytes);
  return fixture;
}

// Three video chunks and three audio chunks per form, with odd sizes (pad bytes), a non-key
// frame and a zero-size chunk.
std::vector<FixtureChunk> TypicalForm(std::uint32_t videoSize) {
  return {{0, videoSize, true}, {1, 31, true},         {0, videoSize + 1, false},
          {1, 0, true},         {0, videoSize, true}, {1, 33, true}};
}

// Builds `forms` typical forms whose video sizes grow by 10 per form (100, 110, ...), so chunks of
// different forms also differ in size.
FixtureLayout Layout(int forms, OldIndex oldIndex, StreamIndex streamIndex, bool recLists = false) {
  FixtureLayout layout;
  for (int form = 0; form < forms; ++form) layout.forms.push_back(TypicalForm(100 + 10 * static_cast<std::uint32_t>(form)));
  layout.oldIndex = oldIndex;
  layout.streamIndex = streamIndex;
  layout.recLists = recLists;
  return layout;
}

// What a walk of the movi lists gives: it cannot tell key frames.
std::vector<std::vector<AviChunkLocation>> AsWalked(std::vector<std::vector<AviChunkLocation>> chunks) {
  // A walk sees only chunk ids and lengths, so every chunk it finds counts as a key frame.
  for (auto& stream : chunks)
    for (auto& chunk : stream) chunk.keyFrame = true;
  return chunks;
}

// The chunks whose data is whole in the first `size` bytes.
std::vector<std::vector<AviChunkLocation>> WholeWithin(std::vector<std::vector<AviChunkLocation>> chunks,
                                                       std::size_t size) {
  // Keeps a chunk only if its data ends at or before `size`; one ending exactly there is whole.
  for (auto& stream : chunks)
    std::erase_if(stream, [size](const AviChunkLocation& chunk) { return chunk.offset + chunk.size > size; });
  return chunks;
}

// Reads from memory; an empty keepGoing is passed on unchanged.
AviFileIndex ReadBytes(const Bytes& bytes, const std::function<bool()>& keepGoing = {}) {
  MemoryByteSource source(bytes);
  return AviFileIndex::Read(source, keepGoing);
}

// Turns a source into a name so that a failed comparison prints something readable.
std::string SourceName(AviIndexSource source) {
  switch (source) {
    case AviIndexSource::None: return "none";
    case AviIndexSource::OpenDml: return "OpenDML";
    case AviIndexSource::Idx1: return "idx1";
    case AviIndexSource::MoviWalk: return "movi walk";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

// ---- chunk ids ------------------------------------------------------------------------------------

TEST(AviIndex, ChunkIdsGiveTheirStreamNumber) {
  // Two leading digits give the stream number whatever the two type letters are, except "pc",
  // which gives -1; any non-digit among the first two characters also gives -1.
  const std::pair<const char*, int> cases[] = {
      {"00dc", 0}, {"01wb", 1}, {"12db", 12}, {"99__", 99}, {"07tx", 7}, {"00pc", -1},
      {"ix00", -1}, {"rec ", -1}, {"0adc", -1}, {"a0dc", -1}, {"JUNK", -1}, {"/0dc", -1},
  };
  for (const auto& [id, stream] : cases) EXPECT_EQ(AviChunkStreamNumber(FourCCFromText(id)), stream) << id;
}

// ---- headers --------------------------------------------------------------------------------------

TEST(AviIndex, ReadsMainHeaderAndStreamDescriptions) {
  // One form with super indexes, so both avih and the OpenDML dmlh are present.
  const Fixture fixture = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::SuperIndexes));
  const AviFileIndex index = ReadBytes(fixture.bytes);
  ASSERT_TRUE(index.ok()) << index.error;
  ASSERT_TRUE(index.hasMainHeader);
  EXPECT_EQ(index.mainHeader.microSecPerFrame, 40000u);
  EXPECT_EQ(index.mainHeader.maxBytesPerSec, 3600000u);
  EXPECT_EQ(index.mainHeader.flags, 0x10u);
  // Three: the video chunks of the first form, as BuildFixture counts them.
  EXPECT_EQ(index.mainHeader.totalFrames, 3u);
  EXPECT_EQ(index.mainHeader.streams, 2u);
  EXPECT_EQ(index.mainHeader.suggestedBufferSize, 200000u);
  EXPECT_EQ(index.mainHeader.width, 720u);
  EXPECT_EQ(index.mainHeader.height, 576u);
  EXPECT_TRUE(index.hasOpenDmlHeader);
  // dmlh counts video over all forms, also 3 with a single form.
  EXPECT_EQ(index.openDmlTotalFrames, 3u);

  ASSERT_EQ(index.streams.size(), 2u);
  const AviStreamDescription& video = index.streams[0];
  EXPECT_EQ(video.type, MakeFourCC("vids"));
  EXPECT_EQ(video.handler, MakeFourCC("dvsd"));
  EXPECT_EQ(video.flags, 0x10000u);
  EXPECT_EQ(video.initialFrames, 3u);
  EXPECT_EQ(video.scale, 1u);
  EXPECT_EQ(video.rate, 25u);
  EXPECT_EQ(video.start, 7u);
  EXPECT_EQ(video.length, 3u);
  EXPECT_EQ(video.suggestedBufferSize, 150000u);
  EXPECT_EQ(video.quality, 0xFFFFFFFFu);
  EXPECT_EQ(video.sampleSize, 0u);
  EXPECT_EQ(video.frame, (std::array<std::int16_t, 4>{-2, 1, 720, 576}));
  EXPECT_EQ(video.format, FixtureFormat(0));
  // The strn text without its terminating zero.
  EXPECT_EQ(video.name, "camera");

  const AviStreamDescription& audio = index.streams[1];
  EXPECT_EQ(audio.type, MakeFourCC("auds"));
  // The audio header was built with an empty handler.
  EXPECT_EQ(audio.handler, 0u);
  EXPECT_EQ(audio.rate, 48000u);
  EXPECT_EQ(audio.sampleSize, 4u);
  EXPECT_EQ(audio.format, FixtureFormat(1));
  EXPECT_TRUE(audio.name.empty());
}

TEST(AviIndex, ShortStreamHeaderLeavesTheMissingFieldsZero) {
  Bytes shortHeader = StreamHeader("vids", "MJPG", 1, 30);
  shortHeader.resize(48);  // an old writer's header without rcFrame
  // Sample size lies at offset 44, the last field a 48-byte header still holds; the frame
  // rectangle at 48 is gone.
  PutLE32(shortHeader, 44, 9);
  const Bytes file = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", shortHeader), Chunk("strf", Bytes(5, 7))})}),
                                   List("movi", {Chunk("00dc", Bytes(4, 1))})});
  const AviFileIndex index = ReadBytes(file);
  ASSERT_TRUE(index.ok());
  // This file has no avih chunk.
  EXPECT_FALSE(index.hasMainHeader);
  ASSERT_EQ(index.streams.size(), 1u);
  EXPECT_EQ(index.streams[0].handler, MakeFourCC("MJPG"));
  EXPECT_EQ(index.streams[0].sampleSize, 9u);
  EXPECT_EQ(index.streams[0].frame, (std::array<std::int16_t, 4>{}));
  EXPECT_EQ(index.streams[0].format, Bytes(5, 7));
  EXPECT_EQ(index.indexSource, AviIndexSource::MoviWalk);
  ASSERT_EQ(index.chunks.size(), 1u);
  // The only chunk's 4 data bytes end the file.
  EXPECT_EQ(index.chunks[0], (std::vector<AviChunkLocation>{{file.size() - 4, 4, true}}));
}

// ---- the index sources ----------------------------------------------------------------------------

TEST(AviIndex, EachIndexSourceListsEveryChunk) {
  struct Case {
    const char* name;
    FixtureLayout layout;
    AviIndexSource source;
    bool tailWalked;
  };
  // Two forms, no index, rec lists and stray chunks after every data chunk: only a walk can list
  // these chunks.
  FixtureLayout stray = Layout(2, OldIndex::None, StreamIndex::None, true);
  stray.strayChunks = true;
  // Seven chunks in one form, so the closing rec list holds just one.
  FixtureLayout oddCount = Layout(1, OldIndex::Relative, StreamIndex::None, true);
  oddCount.forms[0].push_back({0, 1, true});  // the last rec list holds a single one-byte chunk
  // Each case names the layout, the source the reader must pick, and whether chunks past the index
  // must be found by walking.
  const Case cases[] = {
      {"idx1 relative to movi", Layout(1, OldIndex::Relative, StreamIndex::None), AviIndexSource::Idx1, false},
      {"idx1 with absolute offsets", Layout(1, OldIndex::Absolute, StreamIndex::None), AviIndexSource::Idx1, false},
      {"idx1 listing rec lists", oddCount, AviIndexSource::Idx1, false},
      {"idx1 and AVIX forms", Layout(3, OldIndex::Relative, StreamIndex::None), AviIndexSource::Idx1, true},
      {"OpenDML super indexes over AVIX forms", Layout(3, OldIndex::Relative, StreamIndex::SuperIndexes),
       AviIndexSource::OpenDml, false},
      {"OpenDML without idx1", Layout(2, OldIndex::None, StreamIndex::SuperIndexes), AviIndexSource::OpenDml, false},
      {"standard index given in indx", Layout(1, OldIndex::None, StreamIndex::StandardIndexInHeader),
       AviIndexSource::OpenDml, false},
      {"no index, rec lists", Layout(1, OldIndex::None, StreamIndex::None, true), AviIndexSource::MoviWalk, false},
      {"no index, stray chunks, AVIX", stray, AviIndexSource::MoviWalk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture fixture = BuildFixture(c.layout);
    const AviFileIndex index = ReadBytes(fixture.bytes);
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_EQ(SourceName(index.indexSource), SourceName(c.source));
    EXPECT_EQ(index.tailWalked, c.tailWalked);
    EXPECT_FALSE(index.truncated);
    EXPECT_FALSE(index.openDmlIndexRejected);
    EXPECT_FALSE(index.idx1Rejected);
    // Every form after the first is an AVIX form.
    EXPECT_EQ(index.extensionForms, static_cast<int>(c.layout.forms.size()) - 1);
    // Chunks found by walking count as key frames; the indexes give the real flags.
    const bool walked = c.source == AviIndexSource::MoviWalk;
    // idx1 covers only the first form, so the AVIX forms after it are walked: the first three
    // chunks of each stream keep idx1's flags, the rest count as key frames.
    if (c.tailWalked) {
      auto expected = fixture.expected;
      auto fromWalk = AsWalked(fixture.expected);
      const std::size_t firstFormVideo = 3;
      const std::size_t firstFormAudio = 3;
      std::copy(fromWalk[0].begin() + firstFormVideo, fromWalk[0].end(), expected[0].begin() + firstFormVideo);
      std::copy(fromWalk[1].begin() + firstFormAudio, fromWalk[1].end(), expected[1].begin() + firstFormAudio);
      EXPECT_EQ(index.chunks, expected);
    } else {
      EXPECT_EQ(index.chunks, walked ? AsWalked(fixture.expected) : fixture.expected);
    }
    // Every listed chunk holds the bytes written for it.
    for (std::size_t stream = 0; stream < index.chunks.size(); ++stream)
      for (std::size_t sequence = 0; sequence < index.chunks[stream].size(); ++sequence) {
        const AviChunkLocation& chunk = index.chunks[stream][sequence];
        ASSERT_LE(chunk.offset + chunk.size, fixture.bytes.size());
        const Bytes data(fixture.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset),
                         fixture.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset + chunk.size));
        // ChunkBody derives the bytes from stream and sequence, so a location pointing at any
        // other chunk fails here even when the sizes agree.
        EXPECT_EQ(data, ChunkBody(static_cast<int>(stream), sequence, chunk.size)) << stream << "/" << sequence;
      }
  }
}

TEST(AviIndex, ZeroSizeChunksAndNonKeyFramesAreKept) {
  const Fixture fixture = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::None));
  const AviFileIndex index = ReadBytes(fixture.bytes);
  ASSERT_EQ(index.chunks.size(), 2u);
  // TypicalForm writes three audio chunks, the second with no data at all.
  ASSERT_EQ(index.chunks[1].size(), 3u);
  EXPECT_EQ(index.chunks[1][1].size, 0u);
  ASSERT_EQ(index.chunks[0].size(), 3u);
  // The second video chunk is written as non-key and idx1 keeps that flag; the third is a key
  // frame again.
  EXPECT_FALSE(index.chunks[0][1].keyFrame);
  EXPECT_TRUE(index.chunks[0][2].keyFrame);
}

// ---- truncated files ------------------------------------------------------------------------------

Bytes Cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

TEST(AviIndex, TruncatedFilesStillListWhatTheyHold) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::vector<AviChunkLocation>> expected;
    AviIndexSource source;
  };
  std::vector<Case> cases;
  {
    // Cut inside the last chunk of the only movi: idx1 is gone, the walk stops at the cut chunk.
    const Fixture fixture = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::None));
    // The last audio chunk is 33 bytes long, so cutting 10 bytes into it leaves it partial and
    // drops idx1, which came after it.
    const std::size_t cut = static_cast<std::size_t>(fixture.expected[1].back().offset) + 10;
    cases.push_back({"cut inside the last chunk", Cut(fixture.bytes, cut),
                     AsWalked(WholeWithin(fixture.expected, cut)), AviIndexSource::MoviWalk});
  }
  {
    // Cut inside the second AVIX form: its standard indexes (written at the end of its movi) are
    // lost, the walk after the index finds the whole chunks before the cut.
    const Fixture fixture = BuildFixture(Layout(2, OldIndex::Relative, StreamIndex::SuperIndexes));
    // Video chunk 4 is the second frame of the second form, 111 bytes; cutting 50 bytes into it
    // loses it, the chunks after it and that form's standard indexes.
    const std::size_t cut = static_cast<std::size_t>(fixture.expected[0][4].offset) + 50;
    auto expected = WholeWithin(fixture.expected, cut);
    expected = AsWalked(expected);
    expected[0][1].keyFrame = false;  // from the first form's standard index
    cases.push_back({"cut inside an AVIX form", Cut(fixture.bytes, cut), expected, AviIndexSource::OpenDml});
  }
  {
    // An unfinished capture: RIFF and movi lengths still zero, no index.
    const Fixture fixture = BuildFixture(Layout(1, OldIndex::None, StreamIndex::None));
    Bytes bytes = fixture.bytes;
    PutLE32(bytes, 4, 0);
    // The first data offset, minus the chunk's 8-byte header and the 12-byte movi list header.
    const std::size_t moviHeader = static_cast<std::size_t>(fixture.expected[0][0].offset) - 8 - 12;
    ASSERT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(moviHeader + 8),
                          bytes.begin() + static_cast<std::ptrdiff_t>(moviHeader + 12)),
              "movi");
    PutLE32(bytes, moviHeader + 4, 0);
    cases.push_back({"lengths never written", bytes, AsWalked(fixture.expected), AviIndexSource::MoviWalk});
  }
  {
    // The RIFF announces more than the file holds, idx1 included: the cut drops the last entries.
    const Fixture fixture = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::None));
    // The last idx1 entry is gone; the walk after the index finds the chunk it stood for.
    const std::size_t cut = fixture.bytes.size() - 16;
    // The lost last entry stood for the last audio chunk, a key frame, so the walk reports the
    // same flags idx1 would have.
    cases.push_back({"cut inside idx1", Cut(fixture.bytes, cut), fixture.expected, AviIndexSource::Idx1});
  }
  {
    // An idx1 entry that points past the end of the file is dropped; the walk after the index
    // finds the chunk it stood for.
    const Fixture fixture = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::None));
    Bytes bytes = fixture.bytes;
    const std::size_t lastEntry = fixture.bytes.size() - 16;
    PutLE32(bytes, lastEntry + 8, 0x7FFFFFF0u);
    cases.push_back({"idx1 entry past the end", bytes, fixture.expected, AviIndexSource::Idx1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AviFileIndex index = ReadBytes(c.bytes);
    ASSERT_TRUE(index.ok()) << index.error;
    // Every case must be marked truncated and still list both streams' descriptions.
    EXPECT_TRUE(index.truncated);
    EXPECT_EQ(SourceName(index.indexSource), SourceName(c.source));
    EXPECT_EQ(index.chunks, c.expected);
    EXPECT_EQ(index.streams.size(), 2u);
  }
}

// ---- damaged chunks --------------------------------------------------------------------------------

// Ten frames of one size with a sound chunk after each, as a camcorder capture lays them out.
FixtureLayout SteadyCapture(OldIndex oldIndex) {
  // No OpenDML index is written; only the idx1 choice varies.
  FixtureLayout layout;
  layout.oldIndex = oldIndex;
  layout.forms.emplace_back();
  for (int frame = 0; frame < 10; ++frame) {
    layout.forms[0].push_back({0, 120, true});
    layout.forms[0].push_back({1, 40, true});
  }
  return layout;
}

// The header lies 8 bytes before the data.
std::size_t HeaderOf(const AviChunkLocation& chunk) { return static_cast<std::size_t>(chunk.offset) - 8; }

TEST(AviIndex, DamagedChunkHeadersAreReadAroundNotStoppedAt) {
  struct Case {
    const char* name;
    OldIndex oldIndex;
    std::function<void(Bytes&, const Fixture&)> damage;
    AviIndexSource source;
    std::vector<AviDamage> skipped;  // what the walk reports; every other chunk is found whole
    int lostVideo = -1;              // the one video chunk that cannot be found, if any
  };
  // Builds a damage that rewrites video chunk 5's length field, 4 bytes into its header.
  const auto sizeOfVideo5 = [](std::uint32_t size) {
    return [size](Bytes& bytes, const Fixture& f) { PutLE32(bytes, HeaderOf(f.expected[0][5]) + 4, size); };
  };
  const Fixture sample = BuildFixture(SteadyCapture(OldIndex::None));
  const std::uint64_t video5 = HeaderOf(sample.expected[0][5]);
  // In the last case the walk reports one stretch at video 5's header, 128 bytes long (the 8-byte
  // header plus 120 bytes of data), with 1 as its last field; video chunk 5 is the only one lost,
  // the audio chunk after it is still found.
  const std::vector<Case> cases = {
      // The index is right and says where every chunk is: the damaged length does not matter.
      {"idx1, a length far too big", OldIndex::Relative, sizeOfVideo5(0x00F0F0F0u), AviIndexSource::Idx1, {}},
      {"idx1, a length too small", OldIndex::Relative, sizeOfVideo5(50), AviIndexSource::Idx1, {}},
      // Without an index the walk finds the next header and takes the chunk back at its usual size.
      {"walk, a length past the end of the file", OldIndex::None, sizeOfVideo5(0x00F0F0F0u), AviIndexSource::MoviWalk, {}},
      {"walk, a length that stays inside the list", OldIndex::None, sizeOfVideo5(300), AviIndexSource::MoviWalk, {}},
      {"walk, a length too small", OldIndex::None, sizeOfVideo5(50), AviIndexSource::MoviWalk, {}},
      // A header overwritten whole: its frame is lost, the chunks after it are not.
      {"walk, a header overwritten", OldIndex::None,
       [](Bytes& bytes, const Fixture& f) { std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(HeaderOf(f.expected[0][5])), 8, 0x5A); },
       AviIndexSource::MoviWalk, {{video5, 128, 1}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for each case, since the idx1 choice differs between cases.
    const Fixture fixture = BuildFixture(SteadyCapture(c.oldIndex));
    Bytes bytes = fixture.bytes;
    c.damage(bytes, fixture);
    const AviFileIndex index = ReadBytes(bytes);
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_EQ(SourceName(index.indexSource), SourceName(c.source));
    EXPECT_FALSE(index.truncated);
    EXPECT_EQ(index.damage, c.skipped);
    auto expected = c.source == AviIndexSource::MoviWalk ? AsWalked(fixture.expected) : fixture.expected;
    // The lost frame is removed from the expected video list only.
    if (c.lostVideo >= 0) expected[0].erase(expected[0].begin() + c.lostVideo);
    EXPECT_EQ(index.chunks, expected);
  }
}

TEST(AviIndex, DamagedStretchesAreSkippedAndCounted) {
  // Three frames and their sound overwritten with bytes that hold no header.
  const Fixture fixture = BuildFixture(SteadyCapture(OldIndex::None));
  Bytes bytes = fixture.bytes;
  // From video 3's header up to video 6's header covers videos 3 to 5 and the audio chunk after
  // each.
  const std::size_t from = HeaderOf(fixture.expected[0][3]);
  const std::size_t to = HeaderOf(fixture.expected[0][6]);
  // Bytes 0x80 to 0x86, none a letter or digit, so no chunk id can be read inside the stretch.
  for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<std::uint8_t>(0x80 + i % 7);
  const AviFileIndex index = ReadBytes(bytes);
  ASSERT_TRUE(index.ok());
  // One stretch from `from`, `to - from` bytes long, with 3 as its last field for the three frames
  // lost.
  EXPECT_EQ(index.damage, (std::vector<AviDamage>{{from, to - from, 3}}));
  auto expected = AsWalked(fixture.expected);
  // Chunks 3 to 5 of each stream lay in the overwritten bytes.
  expected[0].erase(expected[0].begin() + 3, expected[0].begin() + 6);
  expected[1].erase(expected[1].begin() + 3, expected[1].begin() + 6);
  EXPECT_EQ(index.chunks, expected);
}

TEST(AviIndex, CapturesThatNeverUpdatedTheirLengthsAreReadToTheEnd) {
  struct Case {
    const char* name;
    std::size_t declaredEnd;  // where the RIFF and movi lengths say the data ends
  };
  const Fixture fixture = BuildFixture(SteadyCapture(OldIndex::None));
  const std::vector<Case> cases = {
      {"lengths of the first four frames", HeaderOf(fixture.expected[0][4])},
      {"lengths ending inside a frame", HeaderOf(fixture.expected[0][4]) + 30},
      {"lengths of the first chunk only", HeaderOf(fixture.expected[1][0])},
  };
  // The movi list header lies 12 bytes before the first data chunk's header.
  const std::size_t moviHeader = HeaderOf(fixture.expected[0][0]) - 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = fixture.bytes;
    // The RIFF length excludes its own 8-byte header; the movi length likewise counts from after
    // the movi header.
    PutLE32(bytes, 4, static_cast<std::uint32_t>(c.declaredEnd - 8));
    PutLE32(bytes, moviHeader + 4, static_cast<std::uint32_t>(c.declaredEnd - moviHeader - 8));
    const AviFileIndex index = ReadBytes(bytes);
    ASSERT_TRUE(index.ok()) << index.error;
    // The declared lengths end early, so the file is marked truncated, yet every chunk past them
    // is still read without any damage reported.
    EXPECT_TRUE(index.truncated);
    EXPECT_TRUE(index.damage.empty());
    EXPECT_EQ(index.chunks, AsWalked(fixture.expected));
  }
  // Bytes after a whole file that hold no chunk are junk, not the rest of a capture.
  const Bytes withJunk = Concat({fixture.bytes, Bytes(100, 0), Bytes(60, 0xAB)});
  const AviFileIndex index = ReadBytes(withJunk);
  EXPECT_FALSE(index.truncated);
  EXPECT_TRUE(index.damage.empty());
  EXPECT_EQ(index.chunks, AsWalked(fixture.expected));
}

// Each case breaks idx1 in a way that checking it against the chunks in the file must catch; the
// reader then rejects idx1 and walks the movi list instead.
TEST(AviIndex, IndexesAreCheckedAgainstTheFile) {
  struct Case {
    const char* name;
    std::function<Bytes(const Fixture&)> make;
  };
  const Fixture plain = BuildFixture(SteadyCapture(OldIndex::Relative));
  const std::size_t idx1Body = plain.idx1Position + 8;
  const std::size_t entrySize = 16;
  const std::size_t firstEntry = 1;  // entry 0 is for no stream
  // idx1 is the last chunk, so its entries run from its body to the end of the file.
  const std::size_t entries = (plain.bytes.size() - idx1Body) / entrySize;
  const std::vector<Case> cases = {
      {"the same chunks listed over and over",
       [&](const Fixture& f) {
         Bytes bytes(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(idx1Body));
         // Every entry after the dummy, the twenty chunk entries, is appended 500 times.
         const Bytes list(f.bytes.begin() + static_cast<std::ptrdiff_t>(idx1Body + firstEntry * entrySize), f.bytes.end());
         for (int copy = 0; copy < 500; ++copy) bytes.insert(bytes.end(), list.begin(), list.end());
         // The idx1 and RIFF lengths are set to match, so the file itself is not truncated.
         PutLE32(bytes, f.idx1Position + 4, static_cast<std::uint32_t>(bytes.size() - idx1Body));
         PutLE32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
         return bytes;
       }},
      {"two entries swapped",
       [&](const Fixture& f) {
         Bytes bytes = f.bytes;
         // With video and sound alternating, entries +2 and +4 are video chunks 1 and 2; swapping
         // them lists the video out of file order.
         const std::size_t a = idx1Body + (firstEntry + 2) * entrySize, b = idx1Body + (firstEntry + 4) * entrySize;
         std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a), bytes.begin() + static_cast<std::ptrdiff_t>(a + entrySize),
                          bytes.begin() + static_cast<std::ptrdiff_t>(b));
         return bytes;
       }},
      {"one video chunk listed again for the sound",
       [&](const Fixture& f) {
         Bytes bytes = f.bytes;
         const std::size_t sound = idx1Body + (firstEntry + 3) * entrySize;  // the second sound chunk
         // The sound entry takes video chunk 1's offset and the video size, so one chunk would be
         // listed under both streams.
         PutLE32(bytes, sound + 8, ReadLE32(bytes, idx1Body + (firstEntry + 2) * entrySize + 8));
         PutLE32(bytes, sound + 12, 120);
         return bytes;
       }},
      {"an entry pointing at the headers, outside the movi list",
       [&](const Fixture& f) {
         Bytes bytes = f.bytes;
         const std::size_t first = idx1Body + firstEntry * entrySize;
         // Relative offsets count from the "movi" type: a chunk 60 bytes before it lies in hdrl.
         PutLE32(bytes, first + 8, static_cast<std::uint32_t>(-60));
         return bytes;
       }},
  };
  // Twenty chunk entries plus the dummy.
  ASSERT_GT(entries, 20u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AviFileIndex index = ReadBytes(c.make(plain));
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_TRUE(index.idx1Rejected);
    EXPECT_EQ(SourceName(index.indexSource), SourceName(AviIndexSource::MoviWalk));
    // The walk still lists every chunk, with the key-frame flags it cannot read.
    EXPECT_EQ(index.chunks, AsWalked(plain.expected));
  }
}

// ---- inconsistent indexes -------------------------------------------------------------------------

TEST(AviIndex, InconsistentIndexesFallBackToTheNextSource) {
  struct Case {
    const char* name;
    const Fixture* original;  // the fixture the bytes were made from
    Bytes bytes;
    AviIndexSource source;
    bool openDmlRejected;
    bool idx1Rejected;
  };
  std::vector<Case> cases;
  // plain has idx1 only; openDml has super indexes and idx1 as the fallback.
  const Fixture plain = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::None));
  const Fixture openDml = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::SuperIndexes));
  const std::size_t idx1Body = plain.idx1Position + 8;
  const std::size_t idx1Entries = (plain.bytes.size() - idx1Body) / 16;
  {
    Bytes bytes = plain.bytes;
    for (std::size_t entry = 1; entry < idx1Entries; ++entry)
      PutLE32(bytes, idx1Body + 16 * entry + 8, ReadLE32(bytes, idx1Body + 16 * entry + 8) + 2);
    cases.push_back({"idx1 offsets all off by two", &plain, bytes, AviIndexSource::MoviWalk, false, true});
  }
  {
    Bytes bytes = plain.bytes;
    // Entry 1 is "7Fxx"; entries 1..6 are the chunks: the video chunk in the middle lies about its size.
    const std::size_t middleVideo = idx1Body + 16 * 3;
    ASSERT_EQ(ReadLE32(bytes, middleVideo), MakeFourCC("00dc"));
    // 60 bytes where video chunk 1 holds 101.
    PutLE32(bytes, middleVideo + 12, 60);
    cases.push_back({"idx1 size that disagrees with the chunk", &plain, bytes, AviIndexSource::MoviWalk, false, true});
  }
  {
    Bytes bytes = plain.bytes;
    // Entry 5 is video chunk 2, the form's last.
    const std::size_t lastVideo = idx1Body + 16 * 5;
    ASSERT_EQ(ReadLE32(bytes, lastVideo), MakeFourCC("00dc"));
    PutText(bytes, lastVideo, "01wb");  // the entry claims a chunk of the other stream
    cases.push_back({"idx1 entry of the wrong stream", &plain, bytes, AviIndexSource::MoviWalk, false, true});
  }
  {
    Bytes bytes = plain.bytes;
    // A length of 15 is less than one 16-byte entry.
    PutLE32(bytes, plain.idx1Position + 4, 15);  // less than one entry
    cases.push_back({"idx1 with no whole entry", &plain, bytes, AviIndexSource::MoviWalk, false, true});
  }
  {
    Bytes bytes = openDml.bytes;
    // The video super index points at the audio stream's standard index.
    PutLE64InFixture(bytes, openDml.indxPositions[0] + 8 + 24, openDml.standardIndexPositions[1]);
    cases.push_back({"super index pointing at another stream's index", &openDml, bytes, AviIndexSource::Idx1, true, false});
  }
  {
    Bytes bytes = openDml.bytes;
    // The entry now points at the first video chunk's header instead of an ix## chunk.
    PutLE64InFixture(bytes, openDml.indxPositions[0] + 8 + 24, openDml.expected[0][0].offset - 8);
    cases.push_back({"super index pointing at a data chunk", &openDml, bytes, AviIndexSource::Idx1, true, false});
  }
  {
    Bytes bytes = openDml.bytes;
    const std::size_t standardIndex = openDml.standardIndexPositions[0] + 8;
    // Moving the base by 8 shifts every entry 8 bytes past the data it stood for.
    PutLE64InFixture(bytes, standardIndex + 12, ReadLE64(bytes, standardIndex + 12) + 8);
    cases.push_back({"standard index with a wrong base offset", &openDml, bytes, AviIndexSource::Idx1, true, false});
  }
  {
    Bytes bytes = openDml.bytes;
    PutText(bytes, openDml.indxPositions[1], "JUNK");  // only the video stream keeps its index
    cases.push_back({"one stream without indx", &openDml, bytes, AviIndexSource::Idx1, true, false});
  }
  {
    Bytes bytes = openDml.bytes;
    // The entry count lies 4 bytes into each indx body.
    PutLE32(bytes, openDml.indxPositions[0] + 8 + 4, 0);  // super indexes of a capture never finished
    PutLE32(bytes, openDml.indxPositions[1] + 8 + 4, 0);
    cases.push_back({"empty super indexes", &openDml, bytes, AviIndexSource::Idx1, true, false});
  }
  {
    Bytes bytes = openDml.bytes;
    bytes[openDml.indxPositions[0] + 8 + 3] = 0x80;  // an index type OpenDML does not define
    // Every idx1 offset also becomes 3, so idx1 fails its checks as well and only the walk
    // remains.
    for (std::size_t entry = 1; entry < idx1Entries; ++entry)
      PutLE32(bytes, openDml.idx1Position + 8 + 16 * entry + 8, 3);
    cases.push_back({"both indexes unusable", &openDml, bytes, AviIndexSource::MoviWalk, true, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AviFileIndex index = ReadBytes(c.bytes);
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_EQ(SourceName(index.indexSource), SourceName(c.source));
    EXPECT_EQ(index.openDmlIndexRejected, c.openDmlRejected);
    EXPECT_EQ(index.idx1Rejected, c.idx1Rejected);
    EXPECT_FALSE(index.truncated);
    // The expected chunks come from the fixture the bytes were made from.
    const auto& truth = c.original->expected;
    EXPECT_EQ(index.chunks, c.source == AviIndexSource::MoviWalk ? AsWalked(truth) : truth);
  }
}

// ---- counts that the chunks cannot hold -----------------------------------------------------------

TEST(AviIndex, CountsAreBoundedByWhatTheChunkHolds) {
  struct Case {
    const char* name;
    Bytes bytes;
    AviIndexSource source;
    bool truncated;
  };
  std::vector<Case> cases;
  // Two forms, so each super index holds two entries whatever its count field claims.
  const Fixture openDml = BuildFixture(Layout(2, OldIndex::None, StreamIndex::SuperIndexes));
  const Fixture plain = BuildFixture(Layout(1, OldIndex::Relative, StreamIndex::None));
  {
    Bytes bytes = openDml.bytes;
    PutLE32(bytes, openDml.indxPositions[0] + 8 + 4, 0x80000000u);
    PutLE32(bytes, openDml.indxPositions[1] + 8 + 4, 0xFFFFFFFFu);
    cases.push_back({"super index claiming 2^31 entries", bytes, AviIndexSource::OpenDml, false});
  }
  {
    Bytes bytes = openDml.bytes;
    // Each standard index holds three entries.
    for (const std::size_t position : openDml.standardIndexPositions) PutLE32(bytes, position + 8 + 4, 0x7FFFFFFFu);
    cases.push_back({"standard indexes claiming 2^31 entries", bytes, AviIndexSource::OpenDml, false});
  }
  {
    Bytes bytes = plain.bytes;
    // idx1 claims far more than the file holds: the entries present are read and the file is
    // marked truncated.
    PutLE32(bytes, plain.idx1Position + 4, 0xFFFFFFF0u);
    cases.push_back({"idx1 longer than the file", bytes, AviIndexSource::Idx1, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AviFileIndex index = ReadBytes(c.bytes);
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_EQ(SourceName(index.indexSource), SourceName(c.source));
    EXPECT_EQ(index.truncated, c.truncated);
    // In every case all chunks are listed with their real flags.
    EXPECT_EQ(index.chunks, c.source == AviIndexSource::OpenDml ? openDml.expected : plain.expected);
  }
}

TEST(AviIndex, TinyFileWithHugeIndexClaimsListsNothing) {
  // A 100-odd-byte file whose indexes claim billions of entries: nothing is listed, nothing blows up.
  Bytes superIndex(24, 0);
  PutLE16(superIndex, 0, 4);
  PutLE32(superIndex, 4, 0x80000000u);
  PutText(superIndex, 8, "00dc");
  Bytes oldIndex(16, 0);
  PutText(oldIndex, 0, "00dc");
  // One idx1 entry whose offset and size lie far beyond the file.
  PutLE32(oldIndex, 8, 0xFFFFFFF0u);
  PutLE32(oldIndex, 12, 0xFFFFFFFFu);
  const Bytes file = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25)),
                                                               ChunkWithLength("indx", 0x7FFFFFFFu, superIndex)})}),
                                   ChunkWithLength("idx1", 0x40000000u, oldIndex)});
  const AviFileIndex index = ReadBytes(file);
  ASSERT_TRUE(index.ok()) << index.error;
  ASSERT_EQ(index.chunks.size(), 1u);
  EXPECT_TRUE(index.chunks[0].empty());
  EXPECT_TRUE(index.truncated);
}

TEST(AviIndex, OnlyTheFirstHundredStreamsAreKept) {
  Bytes lists;
  // 150 audio stream lists in one hdrl.
  for (int stream = 0; stream < 150; ++stream) {
    const Bytes list = List("strl", {Chunk("strh", StreamHeader("auds", "", 1, 8000))});
    lists.insert(lists.end(), list.begin(), list.end());
  }
  Bytes hdrl;
  // The hdrl body is built by hand, its type followed by the lists, and wrapped below as a LIST
  // chunk.
  PutText(hdrl, 0, "hdrl");
  hdrl.insert(hdrl.end(), lists.begin(), lists.end());
  // "99wb" belongs to stream 99, the last stream kept.
  const Bytes file = Riff("AVI ", {Chunk("LIST", hdrl), List("movi", {Chunk("99wb", Bytes(2, 1))})});
  const AviFileIndex index = ReadBytes(file);
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index.streams.size(), 100u);
  EXPECT_EQ(index.chunks[99].size(), 1u);
}

// ---- not an AVI, interruption ---------------------------------------------------------------------

TEST(AviIndex, FilesThatAreNotAviGiveAnError) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each case is empty, too short, another form type, not RIFF, an AVIX without a first form, or a
  // RIFF whose length cannot hold its type.
  const Case cases[] = {
      {"empty", Bytes{}},
      {"eleven bytes", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I'}},
      {"WAVE form", Riff("WAVE", {Chunk("fmt ", WaveFormat(2, 44100, 16))})},
      {"not RIFF", Chunk("JUNK", Bytes(40, 0))},
      {"AVIX without a first form", Riff("AVIX", {List("movi", {Chunk("00dc", Bytes(4, 0))})})},
      {"RIFF too short for its form type", ChunkWithLength("RIFF", 2, Bytes{'A', 'V', 'I', ' ', 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AviFileIndex index = ReadBytes(c.bytes);
    EXPECT_FALSE(index.ok());
    EXPECT_FALSE(index.error.empty());
    EXPECT_EQ(index.indexSource, AviIndexSource::None);
    for (const auto& chunks : index.chunks) EXPECT_TRUE(chunks.empty());
  }
  // A lower-case form type is still an AVI.
  EXPECT_TRUE(ReadBytes(Riff("avi ", {List("movi", {})})).ok());
}

TEST(AviIndex, KeepGoingStopsTheRead) {
  // Enough chunks that the walk asks more than once.
  FixtureLayout layout;
  layout.oldIndex = OldIndex::None;
  layout.forms.emplace_back();
  // Alternating video and audio chunks of 2 bytes each.
  for (int i = 0; i < 3000; ++i) layout.forms[0].push_back({i % 2, 2, true});
  const Fixture fixture = BuildFixture(layout);

  int asked = 0;
  // Always true, counting the calls.
  const AviFileIndex complete = ReadBytes(fixture.bytes, [&asked] { return ++asked > 0; });
  ASSERT_TRUE(complete.ok());
  EXPECT_GE(asked, 2);
  EXPECT_EQ(complete.chunks, fixture.expected);

  int allowed = 1;
  // True on the first call only, so the read stops at the second.
  const AviFileIndex stopped = ReadBytes(fixture.bytes, [&allowed] { return allowed-- > 0; });
  EXPECT_EQ(stopped.error, "interrompu");
  EXPECT_EQ(stopped.indexSource, AviIndexSource::None);
  // A stopped read still gives one empty list per stream.
  ASSERT_EQ(stopped.chunks.size(), 2u);
  EXPECT_TRUE(stopped.chunks[0].empty());
  EXPECT_TRUE(stopped.chunks[1].empty());
}

// ---- chunks in file order -------------------------------------------------------------------------

TEST(AviIndex, ChunksInFileOrderMergesTheChosenStreams) {
  // Two forms with super indexes, so the chunks come from the standard indexes.
  const Fixture fixture = BuildFixture(Layout(2, OldIndex::Relative, StreamIndex::SuperIndexes));
  const AviFileIndex index = ReadBytes(fixture.bytes);
  ASSERT_TRUE(index.ok());

  struct Case {
    const char* name;
    std::vector<int> streams;
    std::vector<int> included;
  };
  // Duplicate stream numbers are merged once, and numbers with no stream, negative or too large,
  // are ignored.
  const Case cases[] = {
      {"both", {0, 1}, {0, 1}},
      {"both, listed backwards and twice", {1, 0, 1}, {0, 1}},
      {"audio only", {1}, {1}},
      {"with streams that do not exist", {-1, 0, 2, 7}, {0}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = ChunksInFileOrder(index, c.streams);
    std::size_t expectedCount = 0;
    for (const int stream : c.included) expectedCount += index.chunks[static_cast<std::size_t>(stream)].size();
    ASSERT_EQ(merged.size(), expectedCount);
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
      return a.location.offset < b.location.offset;
    }));
    // Per stream, sequence numbers must run 0, 1, 2, ... in merged order.
    std::vector<std::size_t> nextSequence(index.chunks.size(), 0);
    for (const AviInterleavedEntry& entry : merged) {
      ASSERT_TRUE(std::find(c.included.begin(), c.included.end(), entry.stream) != c.included.end());
      const auto stream = static_cast<std::size_t>(entry.stream);
      EXPECT_EQ(entry.sequence, nextSequence[stream]++);
      // Each entry's location must be the index's own chunk at that sequence.
      EXPECT_EQ(entry.location, index.chunks[stream][entry.sequence]);
    }
  }
  // The fixture interleaves video and audio: the merged list alternates.
  const int both[] = {0, 1};
  const auto merged = ChunksInFileOrder(index, both);
  ASSERT_GE(merged.size(), 2u);
  EXPECT_EQ(merged[0].stream, 0);
  EXPECT_EQ(merged[1].stream, 1);
}

TEST(AviIndex, ChunksInFileOrderKeepsEachStreamsOwnOrder) {
  // An index may list a stream's chunks out of file order: the merge never swaps them.
  AviFileIndex index;
  // Stream 0 lists 300 before 100; stream 1 has 200.
  index.chunks = {{{300, 1, true}, {100, 1, true}}, {{200, 1, true}}};
  const int both[] = {0, 1};
  // The merge compares the next chunk of each stream: 200 before 300, then 300, then 100, last
  // because stream 0 lists it second.
  const auto merged = ChunksInFileOrder(index, both);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].location.offset, 200u);
  EXPECT_EQ(merged[1].location.offset, 300u);
  EXPECT_EQ(merged[1].sequence, 0u);
  EXPECT_EQ(merged[2].location.offset, 100u);
  EXPECT_EQ(merged[2].sequence, 1u);
}

// ---- real files -----------------------------------------------------------------------------------

TEST(AviIndex, RealDvFilesIndexTheFramesOfTheRawFile) {
  KELVANE_REQUIRE_SAMPLE(rawPath, "camcorder/sony_good_quality.dv");
  const Bytes raw = ReadWholeFile(rawPath);
  // Each frame of the raw sample is 120000 bytes.
  constexpr std::size_t kFrameSize = 120000;
  ASSERT_EQ(raw.size(), 5 * kFrameSize);
  struct Case {
    const char* file;
    AviIndexSource source;
    std::vector<FourCC> types;
    std::size_t audioChunks;
  };
  // The type 1 file holds one "iavs" stream with an OpenDML index; the type 2 files hold separate
  // video and audio streams indexed by idx1, with five audio chunks.
  const Case cases[] = {
      {"containers/sony_good_quality_type1-001.avi", AviIndexSource::OpenDml, {RiffId::Iavs}, 0},
      {"containers/sony_good_quality_type2_dvgrab-001.avi", AviIndexSource::Idx1, {RiffId::Vids, RiffId::Auds}, 5},
      {"containers/sony_good_quality_type2_ffmpeg.avi", AviIndexSource::Idx1, {RiffId::Vids, RiffId::Auds}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KELVANE_REQUIRE_SAMPLE(path, c.file);
    const Bytes file = ReadWholeFile(path);
    FileByteSource source(path.string());
    const AviFileIndex index = AviFileIndex::Read(source);
    ASSERT_TRUE(index.ok()) << index.error;
    EXPECT_EQ(SourceName(index.indexSource), SourceName(c.source));
    EXPECT_FALSE(index.truncated);
    EXPECT_FALSE(index.tailWalked);
    ASSERT_EQ(index.streams.size(), c.types.size());
    for (std::size_t s = 0; s < c.types.size(); ++s) EXPECT_EQ(index.streams[s].type, c.types[s]);
    EXPECT_EQ(index.streams[0].handler, RiffId::Dvsd);
    ASSERT_EQ(index.chunks[0].size(), 5u);
    for (std::size_t frame = 0; frame < 5; ++frame) {
      const AviChunkLocation& chunk = index.chunks[0][frame];
      ASSERT_EQ(chunk.size, kFrameSize);
      EXPECT_TRUE(chunk.keyFrame);
      ASSERT_LE(chunk.offset + chunk.size, file.size());
      // Every indexed frame must hold the raw file's frame byte for byte.
      EXPECT_TRUE(std::equal(raw.begin() + static_cast<std::ptrdiff_t>(frame * kFrameSize),
                             raw.begin() + static_cast<std::ptrdiff_t>((frame + 1) * kFrameSize),
                             file.begin() + static_cast<std::ptrdiff_t>(chunk.offset)))
          << "frame " << frame;
    }
    if (c.types.size() > 1) {
      EXPECT_EQ(index.chunks[1].size(), c.audioChunks);
      for (const AviChunkLocation& chunk : index.chunks[1]) EXPECT_GT(chunk.size, 4000u);
    }
    // The walk over the same file finds the same chunks: strip the indexes and compare.
    Bytes unindexed = file;
    // RIFF chunks start at even offsets, so stepping by 2 reaches every chunk id; renaming each
    // idx1 and indx to JUNK leaves only the walk.
    for (std::size_t at = 0; at + 4 <= unindexed.size(); at += 2) {
      const FourCC id = ReadLE32(unindexed, at);
      if (id == RiffId::Idx1 || id == RiffId::Indx) PutText(unindexed, at, "JUNK");
    }
    const AviFileIndex walked = ReadBytes(unindexed);
    ASSERT_TRUE(walked.ok());
    EXPECT_EQ(walked.indexSource, AviIndexSource::MoviWalk);
    // Same positions, with the flags a walk cannot read set to key.
    EXPECT_EQ(walked.chunks, AsWalked(index.chunks));
  }
}

// ---- a file written by ffmpeg, checked against ffprobe ----------------------------------------------

bool ToolsAvailable() {
  // Both tools must run from the shell; a nonzero status skips the test.
  return RunCommand("ffmpeg -version >/dev/null && ffprobe -version >/dev/null").exitStatus == 0;
}

TEST(AviIndex, FfmpegMotionJpegFileMatchesFfprobePackets) {
  if (!ToolsAvailable()) GTEST_SKIP() << "ffmpeg or ffprobe not available";
  ScratchFolder scratch;
  const std::string path = (scratch / "mjpeg.avi").string();
  // Two seconds of a 320x240, 25 fps test pattern in MJPEG, with a sine tone in 16-bit PCM.
  const CommandResult made = RunCommand(
      "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 2 -c:v mjpeg -c:a pcm_s16le " +
      ShellQuote(path));
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;

  FileByteSource source(path);
  const AviFileIndex index = AviFileIndex::Read(source);
  ASSERT_TRUE(index.ok()) << index.error;
  EXPECT_FALSE(index.truncated);
  ASSERT_EQ(index.streams.size(), 2u);
  EXPECT_EQ(index.streams[0].type, RiffId::Vids);
  EXPECT_EQ(index.streams[1].type, RiffId::Auds);
  // The video format's compression field, 16 bytes into its BITMAPINFOHEADER.
  EXPECT_EQ(ReadLE32(index.streams[0].format, 16), MakeFourCC("MJPG"));

  for (int stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE(stream == 0 ? "video" : "audio");
    // Selects one video or audio stream and prints pos and size for each packet, without section
    // names.
    const CommandResult probed =
        RunCommand("ffprobe -v error -select_streams " + std::string(stream == 0 ? "v:0" : "a:0") +
                   " -show_entries packet=pos,size -of csv=p=0 " + ShellQuote(path));
    ASSERT_EQ(probed.exitStatus, 0) << probed.standardError;
    // One "size,pos" line per packet; for AVI, ffprobe's pos is where the chunk's data starts.
    std::vector<AviChunkLocation> packets;
    std::istringstream lines(probed.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      const auto comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      // The offset follows the comma, the size precedes it; the flag is not compared.
      packets.push_back({std::stoull(line.substr(comma + 1)), static_cast<std::uint32_t>(std::stoul(line.substr(0, comma))), true});
    }
    ASSERT_FALSE(packets.empty());
    const auto& chunks = index.chunks[static_cast<std::size_t>(stream)];
    // ffprobe and the index must list as many packets, each at the same offset with the same size.
    ASSERT_EQ(chunks.size(), packets.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].offset, packets[i].offset) << "packet " << i;
      EXPECT_EQ(chunks[i].size, packets[i].size) << "packet " << i;
    }
  }
}

}  // namespace
}  // namespace kelvane
