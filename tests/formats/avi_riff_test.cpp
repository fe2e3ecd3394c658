// The AVI RIFF walk on byte fixtures (lists, pads, extension forms, faults) and on AVI files written by other tools.
#include "formats/avi_riff.h"

#include <gtest/gtest.h>

#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// Reads the fixture through an in-memory source, so these tests never touch the disk; the second
// argument gives the bytes a file name.
TAviParam Walk(const Bytes& bytes) {
  MemoryByteSource source(bytes);
  return TAviParam(source, "fixture.avi");
}

// A type-2 file is expected to list its video stream first and its audio stream second, so the
// first-video and first-audio indices are 0 and 1. The 72-byte video format chunk is kept whole,
// and the audio format's little-endian word at byte 4 reads back the 48000 it was built with.
TEST(AviRiff, Type2FileListsVideoThenAudio) {
  const TAviParam avi = Walk(SmallType2Avi());
  EXPECT_TRUE(avi.valid());
  EXPECT_FALSE(avi.openDml());
  ASSERT_EQ(avi.streams().size(), 2u);
  EXPECT_EQ(avi.firstVideoStream(), 0);
  EXPECT_EQ(avi.firstAudioStream(), 1);
  EXPECT_EQ(avi.videoCodec(), "dvsd");
  EXPECT_EQ(avi.streams()[0].rate(), 25u);
  EXPECT_EQ(avi.streams()[0].formatLength, 72u);
  EXPECT_EQ(ReadLE32(avi.streams()[1].format, 4), 48000u);
}

// In a type-1 file, video and sound share one iavs stream. That stream counts as the first video
// stream, while the first audio index stays -1.
TEST(AviRiff, Type1FileHasOneInterleavedStream) {
  const TAviParam avi = Walk(SmallType1Avi());
  EXPECT_TRUE(avi.valid());
  ASSERT_EQ(avi.streams().size(), 1u);
  EXPECT_EQ(avi.firstVideoStream(), 0);
  EXPECT_EQ(avi.firstAudioStream(), -1);
  EXPECT_EQ(avi.streams()[0].type(), RiffId::Iavs);
  EXPECT_EQ(avi.videoCodec(), "dvsd");
}

// The codec comes from the stream header's handler. With an empty handler, the bitmap header's
// compression code ("MJPG") is expected instead, and a file with no video stream gives "####".
TEST(AviRiff, CodecFallsBackToCompressionThenToHashes) {
  const Bytes noHandler = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", StreamHeader("vids", "", 1, 25)),
                                                              Chunk("strf", BitmapInfoHeader(8, 8, "MJPG", false))})})});
  EXPECT_EQ(Walk(noHandler).videoCodec(), "MJPG");

  const Bytes audioOnly = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", StreamHeader("auds", "", 1, 8000)),
                                                                    Chunk("strf", WaveFormat(1, 8000, 8))})})});
  const TAviParam avi = Walk(audioOnly);
  EXPECT_TRUE(avi.valid());
  EXPECT_EQ(avi.firstVideoStream(), -1);
  EXPECT_EQ(avi.videoCodec(), "####");
}

// The two AVIX forms after the first RIFF must be stepped over without adding streams, so the
// count stays at the first form's two.
TEST(AviRiff, ExtensionFormsAreWalkedAndStreamsComeFromTheFirst) {
  const Bytes file = Concat({SmallType2Avi(),
                             Riff("AVIX", {List("movi", {Chunk("00dc", Bytes(10, 1))})}),
                             Riff("AVIX", {List("movi", {Chunk("00dc", Bytes(10, 2))})})});
  const TAviParam avi = Walk(file);
  EXPECT_TRUE(avi.valid());
  EXPECT_EQ(avi.streams().size(), 2u);
}

// A lower-case "avi " form type is accepted and other form types are refused. A RIFF length
// reaching past the end of the file, or a file too short for a RIFF header, makes the walk
// invalid. Bytes after the last form are tolerated.
TEST(AviRiff, FormTypeAndTopLevelChecks) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
  };
  const Bytes hdrl = List("hdrl", {List("strl", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))})});
  Bytes overlong = Riff("AVI ", {hdrl});
  PutLE32(overlong, 4, static_cast<std::uint32_t>(overlong.size()));  // 8 bytes more than the file holds
  const Case cases[] = {
      {"lower-case avi", Riff("avi ", {hdrl}), true},
      {"WAVE form", Riff("WAVE", {Chunk("fmt ", WaveFormat(2, 44100, 16))}), false},
      {"RIFF longer than the file", overlong, false},
      {"not RIFF at all", Chunk("JUNK", Bytes(20, 0)), false},
      {"empty file", Bytes{}, false},
      {"seven bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0}, false},
      {"junk after the last form", Concat({Riff("AVI ", {hdrl}), Bytes(100, 0)}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.bytes).valid(), c.valid) << c.name;
}

// Each odd-sized chunk (3-byte JUNK, 5-byte strn, 7-byte trailing JUNK) is followed by one pad
// byte. If the walk skipped the pad, it would read the next id one byte early and miss the strh
// and the odml list, and it is the odml list that turns openDml on.
TEST(AviRiff, OddLengthChunksAreFollowedByTheirPadByte) {
  const Bytes file = Riff("AVI ", {List("hdrl", {Chunk("JUNK", Bytes(3, 0xEE)),
                                                 List("strl", {Chunk("strn", Bytes(5, 'x')),
                                                               Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))}),
                                                 List("odml", {Chunk("dmlh", Bytes(248, 0))})}),
                                   Chunk("JUNK", Bytes(7, 0))});
  const TAviParam avi = Walk(file);
  EXPECT_TRUE(avi.valid());
  EXPECT_TRUE(avi.openDml());
  ASSERT_EQ(avi.streams().size(), 1u);
  EXPECT_EQ(avi.videoCodec(), "dvsd");
}

// A 40-byte indx is too short to be an index header, and reading of that strl list is expected to
// stop there. The stream is still counted, but it has no index header, and no video stream is
// found because its strh was never read.
TEST(AviRiff, ShortIndexHeaderEndsTheStreamList) {
  const Bytes file = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("indx", Bytes(40, 0)),
                                                               Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))})})});
  const TAviParam avi = Walk(file);
  EXPECT_TRUE(avi.valid());
  ASSERT_EQ(avi.streams().size(), 1u);
  EXPECT_EQ(avi.firstVideoStream(), -1);  // the header after the short index was never read
  EXPECT_FALSE(avi.streams()[0].hasIndexHeader);
}

// The strl length word sits 4 bytes into its header, at 24 + 4 = 28. The 4000-byte JUNK makes the
// file longer than 3000 bytes, so only the bound of the enclosing hdrl list can catch the bad
// length.
TEST(AviRiff, SubChunkLongerThanItsListStopsTheWalk) {
  Bytes file = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))})}),
                             Chunk("JUNK", Bytes(4000, 0))});
  // The strl list (at offset 24) claims more bytes than hdrl holds.
  PutLE32(file, 28, 3000);
  EXPECT_FALSE(Walk(file).valid());
}

// Both a missing path and a folder must throw FileOpenError at construction, rather than give an
// invalid parameter.
TEST(AviRiff, MissingFileRaisesAndFolderRaises) {
  EXPECT_THROW(TAviParam("/nonexistent/kelvane/file.avi"), FileOpenError);
  ScratchFolder folder;
  EXPECT_THROW(TAviParam(folder.path().string()), FileOpenError);
}

// The type-1 sample is expected to carry an OpenDML header and the two type-2 samples not to. In
// every sample, stream 0 is the video stream, and its type is checked against the case.
TEST(AviRiff, FilesWrittenByOtherTools) {
  struct Case {
    const char* file;
    std::size_t streams;
    int video;
    int audio;
    bool openDml;
    FourCC videoType;
  };
  const Case cases[] = {
      {"containers/sony_good_quality_type1-001.avi", 1, 0, -1, true, RiffId::Iavs},
      {"containers/sony_good_quality_type2_dvgrab-001.avi", 2, 0, 1, false, RiffId::Vids},
      {"containers/sony_good_quality_type2_ffmpeg.avi", 2, 0, 1, false, RiffId::Vids},
  };
  for (const Case& c : cases) {
    KELVANE_REQUIRE_SAMPLE(path, c.file);
    const TFriendlyAviParam avi(path.string());
    SCOPED_TRACE(c.file);
    EXPECT_TRUE(avi.valid());
    EXPECT_EQ(avi.streams().size(), c.streams);
    EXPECT_EQ(avi.firstVideoStream(), c.video);
    EXPECT_EQ(avi.firstAudioStream(), c.audio);
    EXPECT_EQ(avi.openDml(), c.openDml);
    EXPECT_EQ(avi.streams()[0].type(), c.videoType);
    EXPECT_EQ(avi.videoCodec(), "dvsd");
  }
}

}  // namespace
}  // namespace kelvane
