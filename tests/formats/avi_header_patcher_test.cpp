// The header patcher: where it finds the codec and rate fields, and that it changes exactly those bytes.
#include "formats/avi_header_patcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "formats/avi_riff.h"
#include "formats/riff_chunk.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// Offsets in SmallType2Avi(): RIFF(12) LIST hdrl(12) avih(8+56) LIST strl(12) strh body at 108.
constexpr std::size_t kType2StrhBody = 12 + 12 + 64 + 12 + 8;
// The strf body starts after the 56-byte strh body and the 8-byte strf chunk header: 108 + 56 + 8
// = 172, so the handler checked below lies at 112, the scale at 128 and the compression at 188.
constexpr std::size_t kType2StrfBody = kType2StrhBody + 56 + 8;

// Lists every offset where the two buffers differ, looking only at their common length; a change
// of size is not reported here, so callers that care compare the sizes themselves.
std::vector<std::size_t> ChangedOffsets(const Bytes& before, const Bytes& after) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  return changed;
}

// Handler and scale lie 4 and 20 bytes into the strh body; compression lies 16 bytes into the strf
// body, where a BITMAPINFOHEADER keeps its compression fourcc.
TEST(AviHeaderPatcher, ScanFindsHandlerScaleAndCompression) {
  const Bytes type2 = SmallType2Avi();
  MemoryByteSource source(type2);
  int pumps = 0;
  // The callback is only counted, to show that the scan calls it again and again while it works;
  // even this small file must give more than five calls.
  const AviHeaderPositions positions = ScanAviHeaderPositions(source, [&] { ++pumps; });
  EXPECT_EQ(positions.handler, kType2StrhBody + 4);
  EXPECT_EQ(positions.scale, kType2StrhBody + 20);
  EXPECT_EQ(positions.compression, kType2StrfBody + 16);
  EXPECT_GT(pumps, 5);

  const Bytes type1 = SmallType1Avi();
  MemoryByteSource source1(type1);
  const AviHeaderPositions positions1 = ScanAviHeaderPositions(source1);
  EXPECT_TRUE(positions1.handler);
  EXPECT_TRUE(positions1.scale);
  EXPECT_FALSE(positions1.compression);  // an interleaved stream's format is a DVINFO
}

// The 3-byte JUNK chunk is followed by a pad byte, so the strl lists after it are only found if
// the scan rounds odd lengths up; of the two video stream headers, the second one ("BBBB") must be
// the position returned.
TEST(AviHeaderPatcher, OddChunkIsRoundedUpAndLastVideoHeaderWins) {
  const Bytes file = Riff("AVI ", {List("hdrl", {Chunk("JUNK", Bytes(3, 0)),
                                                 List("strl", {Chunk("strh", StreamHeader("vids", "AAAA", 1, 25))}),
                                                 List("strl", {Chunk("strh", StreamHeader("vids", "BBBB", 1, 25))})})});
  MemoryByteSource source(file);
  const AviHeaderPositions positions = ScanAviHeaderPositions(source);
  ASSERT_TRUE(positions.handler);
  // Reading the four bytes at the reported position gives the handler text that was found.
  EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(*positions.handler),
                        file.begin() + static_cast<std::ptrdiff_t>(*positions.handler + 4)),
            "BBBB");
}

// Each case is too short, cut, placed outside hdrl or not a RIFF form, so no scale may be
// reported; a handler position, if one is reported at all, must leave its four bytes inside the
// file.
TEST(AviHeaderPatcher, ShortOrTruncatedHeadersGiveNoPositionOutsideThem) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes cutInStrh = SmallType2Avi();
  // Cut 10 bytes into the strh body: the handler (bytes 4 to 7) is whole, the scale at byte 20 is
  // not.
  cutInStrh.resize(kType2StrhBody + 10);
  const Case cases[] = {
      {"strh of 6 bytes", Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", Bytes{'v', 'i', 'd', 's', 0, 0})})})})},
      {"file cut inside strh", cutInStrh},
      {"movi is not entered", Riff("AVI ", {List("movi", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))})})},
      {"not RIFF", Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))},
  };
  for (const Case& c : cases) {
    MemoryByteSource source(c.bytes);
    const AviHeaderPositions positions = ScanAviHeaderPositions(source);
    EXPECT_FALSE(positions.scale) << c.name;
    if (positions.handler) {
      EXPECT_LE(*positions.handler + 4, c.bytes.size()) << c.name;
    }
  }
}

TEST(AviHeaderPatcher, DeepNestingIsNotFollowed) {
  // A stream header below the nesting limit is found; one hidden under thousands of lists is not
  // looked for (the scan would run out of stack before).
  const Bytes header = List("strl", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25))});
  // One depth just under the limit, where the header must be found, and one far above it, where
  // the scan must give up rather than keep descending.
  for (const int depth : {kMaxRiffNesting - 3, 20000}) {
    SCOPED_TRACE(depth);
    const Bytes file = NestedLists(depth, header);
    MemoryByteSource source(file);
    const AviHeaderPositions positions = ScanAviHeaderPositions(source, {});
    EXPECT_EQ(positions.handler.has_value(), depth < kMaxRiffNesting);
  }
}

// Patching a type 2 file's codec must change exactly the four handler bytes in strh and the four
// compression bytes in strf, keeping the file size and every other byte.
TEST(AviHeaderPatcher, WriteCodecChangesHandlerAndCompressionOfType2Only) {
  ScratchFolder folder;
  const auto path = folder / "type2.avi";
  const Bytes before = SmallType2Avi();
  WriteWholeFile(path, before);
  EXPECT_EQ(ReadVideoHandler(path.string()), MakeFourCC("dvsd"));
  ASSERT_TRUE(WriteVideoCodec(path.string(), MakeFourCC("CDVC")));
  const Bytes after = ReadWholeFile(path);
  ASSERT_EQ(after.size(), before.size());
  const std::vector<std::size_t> expected = {kType2StrhBody + 4, kType2StrhBody + 5, kType2StrhBody + 6,
                                             kType2StrhBody + 7, kType2StrfBody + 16, kType2StrfBody + 17,
                                             kType2StrfBody + 18, kType2StrfBody + 19};
  EXPECT_EQ(ChangedOffsets(before, after), expected);
  EXPECT_EQ(ReadVideoHandler(path.string()), MakeFourCC("CDVC"));
  EXPECT_EQ(TAviParam(path.string()).videoCodec(), "CDVC");
}

TEST(AviHeaderPatcher, WriteCodecOnType1ChangesOnlyTheHandler) {
  ScratchFolder folder;
  const auto path = folder / "type1.avi";
  const Bytes before = SmallType1Avi();
  WriteWholeFile(path, before);
  // XOR with 0x20 flips the case bit of the fourcc's low byte, its first character, so only one
  // byte differs from "dvsd"; the type 1 file has no compression position, so that handler byte is
  // the only change.
  ASSERT_TRUE(WriteVideoCodec(path.string(), MakeFourCC("dvsd") ^ 0x20u));  // "Dvsd"
  EXPECT_EQ(ChangedOffsets(before, ReadWholeFile(path)), (std::vector<std::size_t>{kType2StrhBody + 4}));
}

TEST(AviHeaderPatcher, WriteRateWritesScaleAndRate) {
  struct Case {
    double fps;
    std::uint32_t scale;
  };
  // The rate field is written as 1000000 and the scale as 1000000 / fps rounded: 25 gives 40000,
  // 29.97 and 30000/1001 both round 33366.7 up to 33367, and 8 gives 125000.
  for (const Case c : {Case{25, 40000}, Case{29.97, 33367}, Case{30000.0 / 1001, 33367}, Case{8, 125000}}) {
    ScratchFolder folder;
    const auto path = folder / "rate.avi";
    const Bytes before = SmallType2Avi();
    WriteWholeFile(path, before);
    ASSERT_TRUE(WriteVideoRate(path.string(), c.fps)) << c.fps;
    const Bytes after = ReadWholeFile(path);
    EXPECT_EQ(ReadLE32(after, kType2StrhBody + 20), c.scale) << c.fps;
    EXPECT_EQ(ReadLE32(after, kType2StrhBody + 24), 1000000u) << c.fps;
    // Every changed byte must lie in the scale and rate fields, offsets 128 to 135 of this
    // fixture.
    for (std::size_t offset : ChangedOffsets(before, after)) {
      EXPECT_GE(offset, kType2StrhBody + 20);
      EXPECT_LT(offset, kType2StrhBody + 28);
    }
  }
}

TEST(AviHeaderPatcher, FailuresLeaveTheFileUntouched) {
  ScratchFolder folder;
  // Audio only: no position, nothing written, still RIFF.
  const auto audioPath = folder / "audio.avi";
  // A single audio stream: there is no video stream header, so no handler, scale or compression
  // position exists.
  const Bytes audioOnly = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", StreamHeader("auds", "", 1, 8000)),
                                                                    Chunk("strf", WaveFormat(1, 8000, 8))})})});
  WriteWholeFile(audioPath, audioOnly);
  EXPECT_FALSE(ReadVideoHandler(audioPath.string()));
  EXPECT_FALSE(WriteVideoCodec(audioPath.string(), MakeFourCC("dvsd")));
  EXPECT_FALSE(WriteVideoRate(audioPath.string(), 25));
  EXPECT_EQ(ReadWholeFile(audioPath), audioOnly);

  // Impossible rates.
  const auto videoPath = folder / "video.avi";
  const Bytes video = SmallType2Avi();
  WriteWholeFile(videoPath, video);
  // Zero, negative, infinite and NaN rates give no usable scale, and 1e-9 would need a scale of
  // 1e15, past what 32 bits hold; each must be refused before the file is opened for writing.
  for (double fps : {0.0, -25.0, 1e-9, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_FALSE(WriteVideoRate(videoPath.string(), fps)) << fps;
  EXPECT_EQ(ReadWholeFile(videoPath), video);

  // Missing file, and a file without write permission (when not running as a user that ignores it).
  EXPECT_FALSE(WriteVideoCodec((folder / "missing.avi").string(), MakeFourCC("dvsd")));
  EXPECT_FALSE(ReadVideoHandler((folder / "missing.avi").string()));
  // With write permission gone, opening for writing must fail; a process running as root ignores
  // file permissions, so the check runs only for other users.
  std::filesystem::permissions(videoPath, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  if (::geteuid() != 0) {
    EXPECT_FALSE(WriteVideoCodec(videoPath.string(), MakeFourCC("CDVC")));
    EXPECT_EQ(ReadWholeFile(videoPath), video);
  }
}

TEST(AviHeaderPatcher, RealFilesAreRecodedInPlace) {
  for (const char* file : {"containers/sony_good_quality_type1-001.avi", "containers/sony_good_quality_type2_dvgrab-001.avi",
                           "containers/sony_good_quality_type2_ffmpeg.avi"}) {
    KELVANE_REQUIRE_SAMPLE(sample, file);
    ScratchFolder folder;
    const auto path = folder / "copy.avi";
    // Each sample is patched on a copy, leaving the sample itself as it is.
    std::filesystem::copy_file(sample, path);
    const Bytes before = ReadWholeFile(path);
    ASSERT_TRUE(WriteVideoCodec(path.string(), MakeFourCC("CDVC"))) << file;
    const Bytes after = ReadWholeFile(path);
    const auto changed = ChangedOffsets(before, after);
    EXPECT_FALSE(changed.empty());
    // At most the four handler bytes plus the four compression bytes; a type 1 file changes fewer.
    EXPECT_LE(changed.size(), 8u) << file;
    EXPECT_EQ(TAviParam(path.string()).videoCodec(), "CDVC") << file;
    // Writing "dvsd" back must restore the original bytes exactly, which also shows each patched
    // field held "dvsd" before.
    ASSERT_TRUE(WriteVideoCodec(path.string(), MakeFourCC("dvsd")));
    EXPECT_EQ(ReadWholeFile(path), before) << file;
  }
}

}  // namespace
}  // namespace kelvane
