// Every frame of a type 2 DV AVI above 1 GB (AVIX forms, OpenDML indexes) through a graph, in order;
// run with KELVANE_LARGE_TESTS=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/dv_packs.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// The looped copy has to pass this size, so the loop count below is rounded up and the result is
// checked with ASSERT_GT.
constexpr std::uintmax_t kBigFileSize = 1'200'000'000;  // above the 1 GiB of a first RIFF

TEST(LargeFile, EveryFrameOfAnOpenDmlFileArrivesInOrder) {
  const char* enabled = std::getenv("KELVANE_LARGE_TESTS");
  if (!enabled || std::string(enabled) != "1") GTEST_SKIP() << "set KELVANE_LARGE_TESTS=1 to run this test";
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder scratch;
  if (std::filesystem::space(scratch.path()).available < (4ull << 30)) GTEST_SKIP() << "needs 4 GB free";

  // A 10-second clip with a running timecode, played over and over into one big file.
  DvFixtureOptions options;
  options.seconds = 10;
  options.timecode = "00:00:00:00";
  const auto clip = MakeDvFixture(options);
  // Ceiling division gives the fewest plays whose total reaches kBigFileSize. For a
  // 36,000,000-byte clip, (1,200,000,000 + 35,999,999) / 36,000,000 = 34, and 34 plays make
  // 1,224,000,000 bytes.
  const std::uintmax_t plays = (kBigFileSize + std::filesystem::file_size(clip) - 1) / std::filesystem::file_size(clip);
  const auto big = scratch / "big.avi";
  // -stream_loop counts extra repeats, so passing plays - 1 plays the clip plays times, and -c
  // copy moves the DV frames into the AVI unchanged.
  const CommandResult looped = RunCommand("ffmpeg -v error -y -stream_loop " + std::to_string(plays - 1) + " -i " +
                                          ShellQuote(clip.string()) + " -c copy " + ShellQuote(big.string()));
  ASSERT_EQ(looped.exitStatus, 0) << looped.standardError;
  ASSERT_GT(std::filesystem::file_size(big), kBigFileSize);
  // Dividing the raw clip's size by one frame's size gives its frame count, so the clip must hold
  // whole frames and nothing else.
  const std::size_t clipFrames = std::filesystem::file_size(clip) / kFrameSize625_50;

  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto detector = std::make_shared<Tdv_sceneDetect>();
  std::size_t frames = 0;
  std::size_t outOfOrder = 0;
  auto checker = std::make_shared<CallbackRenderer>("Order Check", [&](const MediaType&, MediaSample& sample) {
    const auto timecode = ReadTimecode(sample.data(), kSequences625_50);
    // The timecode restarts with each play of the clip, so the expected value comes from the
    // position inside the current play. With 250 frames per clip, frame 260 is frame 10 of its
    // play and must read 0 seconds 10 frames, while the detector's frameNumber must still read
    // 260.
    const std::size_t inClip = frames % clipFrames;
    const bool expected = timecode && timecode->frames == inClip % 25 &&
                          timecode->seconds == (inClip / 25) % 60 && sample.actualLength() == kFrameSize625_50 &&
                          detector->CurrentFrameInfo().frameNumber == frames;
    // Counting mismatches instead of asserting inside the callback lets the whole file play
    // through and gives one total at the end.
    if (!expected) ++outOfOrder;
    ++frames;
    return S_OK;
  });
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  graph.AddFilter(detector, "SceneDetect");
  graph.AddFilter(checker, "check");
  ASSERT_EQ(source->Load(big.string()), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  // The index is checked once the source and splitter are linked. It must come from OpenDML
  // indexes with at least one extension form.
  ASSERT_TRUE(splitter->fileIndex());
  EXPECT_EQ(splitter->fileIndex()->indexSource, AviIndexSource::OpenDml);
  EXPECT_GE(splitter->fileIndex()->extensionForms, 1);
  ASSERT_EQ(graph.ConnectDirect(*splitter->outputPin(0), *detector->inputPin(0)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*detector->outputPin(0), *checker->inputPin(0)), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion(600000));
  graph.Stop();
  // Every play must arrive whole, so the frame total is the clip's frame count times the number of
  // plays.
  EXPECT_EQ(frames, clipFrames * plays);
  EXPECT_EQ(outOfOrder, 0u);
}

}  // namespace
}  // namespace kelvane::dshow
