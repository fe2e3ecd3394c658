// The content scene detector's thresholds, history and end report.
#include "formats/content_scene_detect.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane {
namespace {

constexpr std::size_t kPalPicture = 720 * 576 * 3;

std::vector<std::uint8_t> Flat(std::uint8_t value, std::size_t size = kPalPicture) { return std::vector<std::uint8_t>(size, value); }

TEST(ContentSceneDetect, ThresholdsOnAFullPicture) {
  // n = 3133, the grid has 3134 samples; a cut needs more than 939.9 changed samples.
  struct Case {
    std::size_t changedSamples;
    bool cut;
  };
  for (const Case c : {Case{939, false}, Case{940, true}, Case{3134, true}}) {
    ContentSceneDetector detector;
    detector.ProcessPicture(Flat(0), 1);  // against zeros: no change
    auto picture = Flat(0);
    for (std::size_t i = 0; i < c.changedSamples; ++i) picture[i * ContentSceneDetector::kSampleStep] = 200;
    EXPECT_EQ(detector.ProcessPicture(picture, 2), c.cut) << c.changedSamples;
  }
}

TEST(ContentSceneDetect, DifferenceOfSixteenIsNoChange) {
  ContentSceneDetector detector;
  for (std::uint32_t frame = 0; frame < 4; ++frame) detector.ProcessPicture(Flat(100), frame);  // history back to 0
  EXPECT_FALSE(detector.ProcessPicture(Flat(116), 4));
  EXPECT_EQ(detector.History()[0], 0u);
  EXPECT_TRUE(detector.ProcessPicture(Flat(133), 5));
  EXPECT_EQ(detector.History()[0], 3134u);
}

TEST(ContentSceneDetect, FlashAndConsecutiveCutsReportOnce) {
  std::vector<std::uint32_t> reports;
  ContentSceneDetector detector;
  detector.SetOnSceneChange([&](std::uint32_t frame) { reports.push_back(frame); });
  detector.ProcessPicture(Flat(10), 0);  // compared with zeros: too small a change
  detector.ProcessPicture(Flat(10), 1);
  detector.ProcessPicture(Flat(10), 2);
  detector.ProcessPicture(Flat(10), 3);
  detector.ProcessPicture(Flat(240), 4);  // flash
  detector.ProcessPicture(Flat(10), 5);   // back: not more than twice the flash
  detector.ProcessPicture(Flat(10), 6);
  detector.ProcessPicture(Flat(10), 7);
  detector.ProcessPicture(Flat(10), 8);
  detector.ProcessPicture(Flat(120), 9);  // cut
  detector.ProcessPicture(Flat(200), 10);  // second cut right after: not reported
  EXPECT_EQ(reports, (std::vector<std::uint32_t>{4, 9}));
}

TEST(ContentSceneDetect, FirstPictureAgainstZerosAndTinyBuffers) {
  std::vector<std::uint32_t> reports;
  ContentSceneDetector detector;
  detector.SetOnSceneChange([&](std::uint32_t frame) { reports.push_back(frame); });
  EXPECT_TRUE(detector.ProcessPicture(Flat(200), 0));  // a report at frame 0, which the owner ignores
  ContentSceneDetector tiny;
  EXPECT_TRUE(tiny.ProcessPicture(Flat(200, 10), 0));  // n = 0: offset 0 is still sampled
  EXPECT_FALSE(tiny.ProcessPicture(Flat(200, 10), 1));  // no change at all is not a cut
  EXPECT_EQ(reports, (std::vector<std::uint32_t>{0}));
}

TEST(ContentSceneDetect, StopReportsTheEndThenEnds) {
  std::vector<std::string> calls;
  ContentSceneDetector detector;
  detector.SetOnSceneChange([&](std::uint32_t frame) { calls.push_back("cut " + std::to_string(frame)); });
  detector.SetOnEnd([&] { calls.push_back("end"); });
  detector.Stop(250);
  EXPECT_EQ(calls, (std::vector<std::string>{"cut 250", "end"}));
}

}  // namespace
}  // namespace kelvane
