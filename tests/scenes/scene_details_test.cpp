// Scene details read from a video's frames: datecode and timecode of the first frame, positions, thumbnail.
#include "scenes/scene_details.h"

#include <gtest/gtest.h>

#include "dshow/graphs/dv_file_frames.h"
#include "support/ffmpeg_fixtures.h"
#include "support/qt_printers.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// How many distinct grey levels the picture shows, coarsely: a decoded test picture has many, a blank one has one.
int GreyLevels(const QImage& image) {
  std::array<bool, 16> seen{};
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) seen[static_cast<std::size_t>(qGray(image.pixel(x, y)) / 16)] = true;
  return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

TEST(SceneDetails, ComeFromTheFirstFrameOfTheSceneInEitherLayout) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  DvFixtureOptions options;
  options.seconds = 3;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "01:02:03:04";
  const auto raw = MakeDvFixture(options);
  const auto type1 = folder / "type1.avi";
  WriteWholeFile(type1, Type1AviFromRawDv(ReadWholeFile(raw)));
  const auto type2 = folder / "type2.avi";
  CopyIntoAvi(raw, type2);
  for (const auto& path : {type1, type2}) {
    SCOPED_TRACE(path.filename().string());
    std::string error;
    const auto frames = dshow::DvFileFrames::Open(path.string(), &error);
    ASSERT_NE(frames, nullptr) << error;
    EXPECT_EQ(frames->FrameCount(), 75u);
    EXPECT_DOUBLE_EQ(frames->FramesPerSecond(), 25.0);

    const SceneVideo video{25, 768, 576, 75};  // 4:3 display
    TSceneClass scene(30, 60, &video);
    ComputeDetails(scene, *frames, QStringLiteral("ddddd tt"));
    EXPECT_TRUE(scene.DetailsReady);
    EXPECT_EQ(scene.TimecodeText, QStringLiteral("01.02.04.09"));            // 30 frames after 01:02:03:04
    EXPECT_EQ(scene.DatecodeText, QStringLiteral("12/06/2005 14:05:34"));    // one whole second in
    EXPECT_EQ(scene.StartText, QStringLiteral("0:00:01:05"));
    EXPECT_EQ(scene.EndText, QStringLiteral("0:00:02:09"));
    EXPECT_EQ(scene.Thumbnail.size(), QSize(320, 240));
    EXPECT_GT(GreyLevels(scene.Thumbnail), 3);

    // A scene read from its file before the video was known gets its duration with its details.
    TSceneClass read(30, 60);
    EXPECT_EQ(read.DurationText, QStringLiteral("??"));
    ComputeDetails(read, *frames, QStringLiteral("ddddd tt"));
    EXPECT_EQ(read.DurationText, QStringLiteral("1s 05fr"));

    // A scene past the end of the file has no datecode nor timecode to show.
    TSceneClass beyond(500, 510, &video);
    ComputeDetails(beyond, *frames, QStringLiteral("ddddd tt"));
    EXPECT_EQ(beyond.DatecodeText, QStringLiteral("N/A"));
    EXPECT_EQ(beyond.TimecodeText, QStringLiteral("N/A"));
  }
}

TEST(SceneDetails, RealCamcorderFile) {
  KELVANE_REQUIRE_SAMPLE(sample, "containers/sony_good_quality_type1-001.avi");
  const auto frames = dshow::DvFileFrames::Open(sample.string());
  ASSERT_NE(frames, nullptr);
  TSceneClass scene(0, frames->FrameCount());
  ComputeDetails(scene, *frames, QStringLiteral("yyyy-mm-dd hh:nn:ss"));
  EXPECT_EQ(scene.DatecodeText, QStringLiteral("2024-07-08 19:55:58"));
  EXPECT_EQ(scene.TimecodeText, QStringLiteral("00.00.02.17"));
  EXPECT_FALSE(scene.Thumbnail.isNull());
}

TEST(SceneDetails, FilesWithoutDvVideoAreRefused) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto notDv = folder / "mjpeg.avi";
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=320x240:rate=25 -c:v mjpeg " +
                       ShellQuote(notDv.string()))
                .exitStatus,
            0);
  const auto garbage = folder / "garbage.avi";
  WriteWholeFile(garbage, std::vector<std::uint8_t>(1000, 0x41));
  for (const auto& path : {notDv, garbage, folder / "missing.avi"}) {
    std::string error;
    EXPECT_EQ(dshow::DvFileFrames::Open(path.string(), &error), nullptr) << path;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace kelvane
