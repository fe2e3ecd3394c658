// A subtitle file written from a datecode scan: the exact bytes for the permanent title, the windows of the countdown modes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "dshow/graph/graph_runner.h"
#include "dshow/graphs/conversion_graphs.h"
#include "formats/overlay_settings.h"
#include "scenes/text_writers.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// Scans `avi` for subtitles in `mode` (titles shown `seconds`) and gives the .srt file written beside it.
std::string ScanToSrt(const std::filesystem::path& avi, TitleMode mode, double seconds) {
  dshow::TCdm module;
  dshow::MediaSeeking* seeking = module.BuildScanForSrt(avi.string());
  EXPECT_NE(seeking, nullptr);
  if (!seeking) return {};
  TWriteSrt srt;
  EXPECT_TRUE(srt.OpenForVideo(QString::fromStdString(avi.string()), 25));
  DvSceneDetector& detector = module.detector().detector();
  detector.SetTitleMode(static_cast<int>(mode));
  detector.SetTitleDuration(seconds);
  detector.SetOnTitleChange([&](const FrameInfo& frame, const std::string& line1, const std::string& line2) {
    srt.AddEvent(frame.frameNumber, QString::fromStdString(line1), QString::fromStdString(line2));
  });
  EXPECT_TRUE(dshow::RunGraphToEnd(module.graph(), seeking, {}, nullptr, 20).succeeded());
  srt.Close();
  std::filesystem::path written = avi;
  written.replace_extension(".srt");
  const std::vector<std::uint8_t> bytes = ReadWholeFile(written);
  return {bytes.begin(), bytes.end()};
}

// The (start, end) times of each subtitle of an .srt text.
std::vector<std::string> Windows(const std::string& srt) {
  std::vector<std::string> windows;
  const std::string arrow = " --> ";
  constexpr std::size_t kTimeLength = 12;  // 00:00:00,000
  for (std::size_t at = srt.find(arrow); at != std::string::npos; at = srt.find(arrow, at + arrow.size())) {
    if (at < kTimeLength || at + arrow.size() + kTimeLength > srt.size()) continue;
    windows.push_back(srt.substr(at - kTimeLength, kTimeLength) + "-" + srt.substr(at + arrow.size(), kTimeLength));
  }
  return windows;
}

TEST(SrtScan, PermanentTitlesFollowEachSecondToTheEndOfTheVideo) {
  KELVANE_REQUIRE_FFMPEG();
  SharedOverlaySettings().Replace(OverlaySettingsValues{});  // "%D1" / "%D2", "ddddd" / "tt"
  ScratchFolder folder;
  DvFixtureOptions options;
  options.seconds = 3;
  options.creationTime = "2005-06-12T14:05:33Z";
  const auto avi = folder / "vacances.avi";
  CopyIntoAvi(MakeDvFixture(options), avi);
  const std::string expected =
      "1\r\n00:00:00,000 --> 00:00:01,000\r\n12/06/2005\r\n14:05:33\r\n\r\n"
      "2\r\n00:00:01,000 --> 00:00:02,000\r\n12/06/2005\r\n14:05:34\r\n\r\n"
      "3\r\n00:00:02,000 --> 00:00:03,000\r\n12/06/2005\r\n14:05:35\r\n\r\n";
  EXPECT_EQ(ScanToSrt(avi, TitleMode::Permanent, 5), expected);
}

TEST(SrtScan, CountdownModesShowTheTitleForItsDurationAtTheirMoments) {
  KELVANE_REQUIRE_FFMPEG();
  SharedOverlaySettings().Replace(OverlaySettingsValues{});
  ScratchFolder folder;
  DvFixtureOptions options;
  options.seconds = 4;
  options.creationTime = "2005-06-12T14:05:33Z";
  std::vector<std::uint8_t> raw = ReadWholeFile(MakeDvFixture(options));
  // A new recording an hour later at frame 25 (same day), and one a day later at frame 75.
  ASSERT_TRUE(ShiftRecordingDates(raw, 25, 1.0 / 24));
  ASSERT_TRUE(ShiftRecordingDates(raw, 75, 1.0));
  const auto avi = folder / "jumps.avi";
  WriteWholeFile(avi, Type1AviFromRawDv(raw));
  struct Case {
    TitleMode mode;
    std::vector<std::string> windows;
  };
  const Case cases[] = {
      {TitleMode::Once, {"00:00:00,000-00:00:00,400"}},
      {TitleMode::EachScene, {"00:00:00,000-00:00:00,400", "00:00:01,000-00:00:01,400", "00:00:03,000-00:00:03,400"}},
      {TitleMode::EachDay, {"00:00:00,000-00:00:00,400", "00:00:03,000-00:00:03,400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const std::string srt = ScanToSrt(avi, c.mode, 0.4);
    EXPECT_EQ(Windows(srt), c.windows) << srt;
  }
}

}  // namespace
}  // namespace kelvane
