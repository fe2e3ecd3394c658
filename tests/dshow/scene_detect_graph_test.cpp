// The datecode detector in a graph: scene breaks on generated footage, the aspect notification.
#include "dshow/filters/dv_scenedetect_filter.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/async_events.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/null_renderer.h"
#include "formats/dv_packs.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// A recording as the detector reports it: its first frame and the frame just past its end. The
// defaulted equality lets whole vectors be compared.
struct Scene {
  std::uint32_t start;
  std::uint32_t end;
  bool operator==(const Scene&) const = default;
};

// Rewrites the raw stream in place: frames from `firstFrame` on get their datecode moved by `days`,
// and their aspect set to `wide` when given.
void RewriteFrom(std::vector<std::uint8_t>& raw, std::size_t firstFrame, double days, std::optional<bool> wide) {
  // Starting at the first rewritten frame, the loop stops before any partial frame at the end of
  // the buffer.
  for (std::size_t offset = firstFrame * kFrameSize625_50; offset + kFrameSize625_50 <= raw.size();
       offset += kFrameSize625_50) {
    std::span<std::uint8_t> frame(raw.data() + offset, kFrameSize625_50);
    if (days != 0) {
      // The datecode becomes a day number, the days are added, and the result is split back into
      // fields. For example, 10 / (24 × 60) of a day adds ten minutes.
      const auto datecode = ReadRecordingDateTime(frame, kSequences625_50);
      // ASSERT here returns only from this helper, so the calling test goes on with the frames
      // left as they are.
      ASSERT_TRUE(datecode);
      const DateTimeFields moved = DecodeDateTime(*DatecodeToDateTime(*datecode) + days);
      WriteRecordingDateTime(frame, kSequences625_50,
                             {moved.year, static_cast<std::uint8_t>(moved.month), static_cast<std::uint8_t>(moved.day),
                              static_cast<std::uint8_t>(moved.hour), static_cast<std::uint8_t>(moved.minute),
                              static_cast<std::uint8_t>(moved.second)});
    }
    // With no aspect given, the frame keeps its own, and this is applied whether or not the date
    // moved.
    if (wide) WriteWideScreen(frame, kSequences625_50, *wide);
  }
}

// Plays the AVI through splitter, detector and Null Renderer, and gives the scenes found.
std::vector<Scene> ScenesOf(const std::filesystem::path& avi, Tdv_sceneDetect& detector) {
  std::vector<Scene> scenes;
  bool ended = false;
  // Both callbacks are set before the graph is built, so every scene and the end are caught. They
  // are set again on each call.
  detector.detector().SetOnSceneFound(
      [&](const FrameInfo& start, const FrameInfo& end) { scenes.push_back({start.frameNumber, end.frameNumber}); });
  detector.detector().SetOnDetectEnd([&] { ended = true; });
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto sink = std::make_shared<NullRenderer>();
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  // shared_from_this requires the detector to be owned by a shared_ptr already, as the tests do
  // with make_shared.
  graph.AddFilter(detector.shared_from_this(), "SceneDetect");
  graph.AddFilter(sink, "sink");
  EXPECT_EQ(source->Load(avi.string()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  EXPECT_EQ(graph.ConnectDirect(*splitter->outputPin(0), *detector.inputPin(0)), S_OK);
  EXPECT_EQ(graph.ConnectDirect(*detector.outputPin(0), *sink->inputPin(0)), S_OK);
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(graph.WaitForCompletion(60000));
  graph.Stop();  // the detector reports the last scene when streaming stops
  EXPECT_TRUE(ended);
  // Clearing the graph lets the same detector be added to a new graph on the next call.
  graph.Clear();
  return scenes;
}

TEST(SceneDetectGraph, ThirtySecondsWithADateJumpBreakExactlyThere) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions options;
  options.seconds = 30;
  options.creationTime = "2005-06-12T14:05:33Z";
  auto raw = ReadWholeFile(MakeDvFixture(options));
  // 30 s at 25 frames a second gives 750 frames.
  ASSERT_EQ(raw.size(), 750 * kFrameSize625_50);
  RewriteFrom(raw, 400, 10.0 / (24 * 60), std::nullopt);  // ten minutes later from frame 400 on
  ScratchFolder folder;
  WriteWholeFile(folder / "jump.dv", raw);
  CopyIntoAvi(folder / "jump.dv", folder / "jump.avi");
  auto detector = std::make_shared<Tdv_sceneDetect>();
  EXPECT_EQ(ScenesOf(folder / "jump.avi", *detector), (std::vector<Scene>{{0, 400}, {400, 750}}));
  // The same filter, run again, finds the same scenes.
  EXPECT_EQ(ScenesOf(folder / "jump.avi", *detector), (std::vector<Scene>{{0, 400}, {400, 750}}));
}

TEST(SceneDetectGraph, AspectChangeBreaksAndIsAnnouncedAsynchronously) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions options;
  options.seconds = 4;
  options.creationTime = "2005-06-12T14:05:33Z";
  auto raw = ReadWholeFile(MakeDvFixture(options));
  // A days value of 0 leaves the dates alone, so only the aspect changes, to wide from frame 60
  // on.
  RewriteFrom(raw, 60, 0, true);
  ScratchFolder folder;
  WriteWholeFile(folder / "wide.dv", raw);
  CopyIntoAvi(folder / "wide.dv", folder / "wide.avi");
  auto detector = std::make_shared<Tdv_sceneDetect>();
  std::mutex mutex;
  std::vector<bool> announced;
  std::thread::id listenerThread;
  detector->SetAspectChangeListener([&](bool wide) {
    std::lock_guard lock(mutex);
    announced.push_back(wide);
    listenerThread = std::this_thread::get_id();
  });
  // The 100 frames break where the aspect changes, even though the dates run on without a jump.
  EXPECT_EQ(ScenesOf(folder / "wide.avi", *detector), (std::vector<Scene>{{0, 60}, {60, 100}}));
  // Flushing the shared queue lets the announcements run before the checks. The mutex guards the
  // results because the listener runs on another thread.
  AsyncEventQueue::Shared().Flush();
  std::lock_guard lock(mutex);
  // Exactly one announcement is expected, for the change to wide. The frames before it raise none.
  EXPECT_EQ(announced, std::vector<bool>{true});
  EXPECT_NE(listenerThread, std::this_thread::get_id());
}

TEST(SceneDetectGraph, RefusesWhatIsNotDv) {
  Tdv_sceneDetect detector;
  struct Case {
    MediaType type;
    HRESULT expected;
  };
  // Interleaved DV and DV video are accepted. RGB24 pictures and PCM sound are refused with
  // VFW_E_TYPE_NOT_ACCEPTED.
  const Case cases[] = {
      {MakeInterleavedDvType(std::vector<std::uint8_t>(32, 0)), S_OK},
      {MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000), S_OK},
      {MakeRgb24VideoType(720, 576, 400000), VFW_E_TYPE_NOT_ACCEPTED},
      {MakePcmAudioType(2, 48000, 16), VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) EXPECT_EQ(detector.CheckInputType(c.type), c.expected) << c.type.describe();
  EXPECT_EQ(detector.name(), "Morvik dv_sceneDetect");
}

}  // namespace
}  // namespace kelvane::dshow
