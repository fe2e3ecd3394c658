// The direct probe gives what the shared graph probe gives, on every kind of file the list meets.
#include "list/direct_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "formats/avi_header_patcher.h"
#include "formats/dv_packs.h"
#include "support/dv_frame_builder.h"
#include "support/record_fixtures.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DvFixtureOptions;

// Every case shares a 0.4 second clip and one fixed creation time; only the TV system, the
// wide-screen flag and the sound rate vary, with a non-wide picture and 48000 Hz sound by default.
DvFixtureOptions Options(test::DvFixtureSystem system, bool wide = false, int rate = 48000) {
  DvFixtureOptions options;
  options.system = system;
  options.seconds = 0.4;
  options.audioRate = rate;
  options.creationTime = "2010-02-16T21:36:28Z";
  options.wideScreen = wide;
  return options;
}

// One kind of file: name becomes the test's suffix through the generator given to
// INSTANTIATE_TEST_SUITE_P, and make writes the file at the path it is handed.
struct ProbeCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

class DirectProbe : public testing::TestWithParam<ProbeCase> {};

// Writes the case's file into a scratch folder, probes it once through the shared graph list and
// once directly, then compares the two field by field. Formats, stream count and first-frame
// fields are compared only where the graph reports them, so whatever the direct probe leaves in
// them otherwise is not judged.
TEST_P(DirectProbe, MatchesTheGraphProbe) {
  KELVANE_REQUIRE_FFMPEG();
  // The check is made for every case, so without dvgrab even the cases built only with ffmpeg or
  // the builders are skipped.
  if (!test::DvgrabAvailable()) GTEST_SKIP() << "dvgrab is not installed";
  const test::ScratchFolder folder;
  const std::string file = (folder / "file.avi").string();
  GetParam().make(folder / "file.avi");

  bool graphRan = false;
  // graphRan receives whether the graph ran on the file; the direct probe reports the same thing
  // through its return value.
  const dshow::MediaProbe graph = dshow::TdmList::Shared().ProbeFileAndCopy(file, &graphRan);
  dshow::MediaProbe direct;
  const bool directRan = ProbeFileDirect(file, direct);

  EXPECT_EQ(directRan, graphRan);
  EXPECT_EQ(direct.HasVideoFormat, graph.HasVideoFormat);
  EXPECT_EQ(direct.HasAudioFormat, graph.HasAudioFormat);
  EXPECT_EQ(direct.HasDvInfo, graph.HasDvInfo);
  if (graph.HasVideoFormat) {
    EXPECT_EQ(direct.ProbeVideoFormat, graph.ProbeVideoFormat);
  }
  if (graph.HasAudioFormat) {
    EXPECT_EQ(direct.ProbeAudioFormat, graph.ProbeAudioFormat);
  }
  if (graph.HasDvInfo) {
    EXPECT_EQ(direct.ProbeDvInfo, graph.ProbeDvInfo);
  }
  // Stream counts are only held to agree when the graph actually ran.
  if (graphRan) {
    EXPECT_EQ(direct.StreamCount, graph.StreamCount);
  }
  // Durations and the detector flag are compared on every file, the text and empty ones included.
  EXPECT_EQ(direct.VideoDuration, graph.VideoDuration);
  EXPECT_EQ(direct.AudioDuration, graph.AudioDuration);
  EXPECT_EQ(direct.DetectorConnected, graph.DetectorConnected);
  // Datecode, timecode and aspect of the first frame are compared only when the graph's detector
  // was connected.
  if (graph.DetectorConnected) {
    EXPECT_EQ(direct.FirstDatecodeValid, graph.FirstDatecodeValid);
    EXPECT_EQ(direct.FirstDatecode, graph.FirstDatecode);
    EXPECT_EQ(direct.FirstTimecodeValid, graph.FirstTimecodeValid);
    EXPECT_EQ(direct.FirstTimecode, graph.FirstTimecode);
    EXPECT_EQ(direct.FirstWideScreen, graph.FirstWideScreen);
  }
}

// A type 2 file whose first frame keeps its date, time, timecode and aspect packs only from its
// third sequence on: read from its first sequences alone, the frame would show none.
void WriteType2WithPacksPastTheHead(const std::filesystem::path& file) {
  // Starts from a plain PAL fixture read into memory, edits its bytes, and only then wraps them in
  // AVI.
  std::vector<std::uint8_t> raw = test::ReadWholeFile(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)));
  // Overwrites a 5-byte pack with Empty ids only when its first byte is one of the four ids
  // listed; any other pack at that offset is left as it is.
  auto blank = [&raw](std::size_t offset) {
    for (const std::uint8_t id : {PackId::RecordingDate, PackId::RecordingTime, PackId::Timecode, PackId::VauxSourceControl})
      if (raw[offset] == id) std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(offset), 5, PackId::Empty);
  };
  // Sequences 0 and 1 are cleared, subcode blocks 1 to 2 with 6 slots each and VAUX blocks 3 to 5
  // with 15 slots each, so these packs survive only from sequence 2 on.
  for (int sequence = 0; sequence < 2; ++sequence) {
    for (int block = 1; block <= 2; ++block)
      for (int slot = 0; slot < 6; ++slot) blank(test::DvFrameBuilder::SubcodeOffset(sequence, block, slot));
    for (int block = 3; block <= 5; ++block)
      for (int slot = 0; slot < 15; ++slot) blank(test::DvFrameBuilder::VauxOffset(sequence, block, slot));
  }
  // The edited raw DV is written beside the target and then copied into it as AVI; changed.dv
  // stays behind in the scratch folder.
  const auto changed = file.parent_path() / "changed.dv";
  test::WriteWholeFile(changed, raw);
  test::CopyIntoAvi(changed, file);
}

void CopySample(const char* relative, const std::filesystem::path& file) {
  const auto sample = test::SamplePath(relative);
  // With no sample path the case writes an empty file instead, so it then checks the same thing as
  // the Empty case rather than failing.
  if (sample.empty()) {
    test::WriteWholeFile(file, {});
    return;
  }
  std::filesystem::copy_file(sample, file, std::filesystem::copy_options::overwrite_existing);
}

// Each case's name becomes the test name suffix; the dvgrab cases ask for its dv1 or dv2 layout.
INSTANTIATE_TEST_SUITE_P(
    Files, DirectProbe,
    testing::Values(
        ProbeCase{"Type1Pal", [](const auto& f) { test::DvgrabAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)), "dv1", f); }},
        ProbeCase{"Type1Wide",
                  [](const auto& f) { test::DvgrabAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal, true)), "dv1", f); }},
        ProbeCase{"Type1Ntsc", [](const auto& f) { test::DvgrabAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Ntsc)), "dv1", f); }},
        ProbeCase{"Type2Dvgrab", [](const auto& f) { test::DvgrabAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)), "dv2", f); }},
        ProbeCase{"Type2Ffmpeg", [](const auto& f) { test::CopyIntoAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Ntsc)), f); }},
        ProbeCase{"Type2PacksPastTheHead", WriteType2WithPacksPastTheHead},
        ProbeCase{"Type2TwoSoundStreams",
                  [](const auto& f) {
                    // Mapping the sound stream twice gives the AVI two sound streams beside the
                    // video.
                    test::CopyIntoAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)), f, "-map 0:v -map 0:a -map 0:a");
                  }},
        ProbeCase{"Sound32k",
                  [](const auto& f) {
                    // The same PAL clip with its sound at 32000 Hz instead of 48000.
                    test::DvgrabAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal, false, 32000)), "dv1", f);
                  }},
        ProbeCase{"InterleavedWithExtraSound",
                  [](const auto& f) {
                    test::WriteInterleavedWithExtraSound(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)), true, f);
                  }},
        ProbeCase{"Type1FromBuilder",
                  [](const auto& f) {
                    // A type 1 AVI assembled by the test builder from the raw DV bytes, without
                    // dvgrab.
                    test::WriteWholeFile(f, test::Type1AviFromRawDv(test::ReadWholeFile(
                                                test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)))));
                  }},
        ProbeCase{"Type1HandlerCdvc",
                  [](const auto& f) {
                    test::WriteWholeFile(f, test::Type1AviFromRawDv(test::ReadWholeFile(
                                                test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)))));
                    // The finished file then has its video codec code rewritten to CDVC, so both
                    // probes read the same DV data under a different codec code.
                    WriteVideoCodec(f.string(), MakeFourCC("CDVC"));
                  }},
        ProbeCase{"Type2HandlerCdvc",
                  [](const auto& f) {
                    test::CopyIntoAvi(test::MakeDvFixture(Options(test::DvFixtureSystem::Pal)), f);
                    WriteVideoCodec(f.string(), MakeFourCC("CDVC"));
                  }},
        ProbeCase{"Mjpeg",
                  [](const auto& f) {
                    // A file that is not DV: 320x240 MJPEG with four-channel silent 16-bit PCM,
                    // 0.4 second long.
                    test::FfmpegAvi("-f lavfi -i testsrc=size=320x240:rate=25:duration=0.4 -f lavfi -i "
                                    "anullsrc=channel_layout=4.0:sample_rate=48000 -t 0.4 -c:v mjpeg -c:a pcm_s16le",
                                    f);
                  }},
        ProbeCase{"SoundOnly",
                  [](const auto& f) { test::FfmpegAvi("-f lavfi -i sine=duration=0.5 -c:a pcm_s16le", f); }},
        ProbeCase{"Text", [](const auto& f) { test::WriteWholeFile(f, test::Bytes(3000, 'x')); }},
        ProbeCase{"Empty", [](const auto& f) { test::WriteWholeFile(f, {}); }},
        ProbeCase{"SampleType1", [](const auto& f) { CopySample("containers/sony_good_quality_type1-001.avi", f); }},
        ProbeCase{"SampleType2", [](const auto& f) { CopySample("containers/sony_good_quality_type2_dvgrab-001.avi", f); }},
        ProbeCase{"SampleFfmpeg", [](const auto& f) { CopySample("containers/sony_good_quality_type2_ffmpeg.avi", f); }}),
    [](const testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelvane
