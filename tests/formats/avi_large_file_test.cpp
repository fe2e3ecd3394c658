// The AVI demuxing index on a DV AVI above 1 GB written by ffmpeg (AVIX forms, OpenDML indexes); run with KELVANE_LARGE_TESTS=1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "formats/avi_index.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

constexpr std::uintmax_t kFreeSpaceNeeded = 4ull << 30;
constexpr std::uintmax_t kBigFileSize = 1'200'000'000;  // above ffmpeg's 1 GiB RIFF limit
// PAL DV stores each frame in 144000 bytes, so every video chunk in the index must have exactly
// this size.
constexpr std::uint32_t kPalDvFrameSize = 144000;

// A failed read clears the buffer, so the caller's size assertion fails on a short read instead of
// comparing stale zero bytes.
std::vector<std::uint8_t> ReadChunk(FileByteSource& source, const AviChunkLocation& chunk) {
  std::vector<std::uint8_t> bytes(chunk.size);
  if (!source.readExact(chunk.offset, bytes)) bytes.clear();
  return bytes;
}

TEST(AviLargeFile, OpenDmlIndexesListEveryFrameOfAFileAboveOneGigabyte) {
  const char* enabled = std::getenv("KELVANE_LARGE_TESTS");
  // Any value other than exactly "1" skips the test, since building the file takes minutes and
  // over a gigabyte of disk.
  if (!enabled || std::string(enabled) != "1") GTEST_SKIP() << "set KELVANE_LARGE_TESTS=1 to run this test";
  if (RunCommand("ffmpeg -version >/dev/null && ffprobe -version >/dev/null").exitStatus != 0)
    GTEST_SKIP() << "ffmpeg or ffprobe not available";
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  const std::uintmax_t available = std::filesystem::space(temporary).available;
  if (available < kFreeSpaceNeeded)
    GTEST_SKIP() << "needs 4 GB free in " << temporary << ", " << (available >> 20) << " MB available";

  ScratchFolder scratch;
  const std::string clip = (scratch / "clip.avi").string();
  const std::string big = (scratch / "big.avi").string();
  const CommandResult madeClip = RunCommand(
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 10 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2 " + ShellQuote(clip));
  ASSERT_EQ(madeClip.exitStatus, 0) << madeClip.standardError;
  const std::uintmax_t clipSize = std::filesystem::file_size(clip);
  ASSERT_GT(clipSize, 0u);
  // Ceiling division makes the plays cover at least kBigFileSize; for example, a 40,000,000 byte
  // clip gives (1,200,000,000 + 39,999,999) / 40,000,000 = 30 plays.
  const std::uintmax_t loops = (kBigFileSize + clipSize - 1) / clipSize;  // plays of the clip
  // With -stream_loop N, ffmpeg reads the input N extra times, so loops - 1 yields loops plays in
  // total.
  const CommandResult madeBig = RunCommand("ffmpeg -v error -stream_loop " + std::to_string(loops - 1) + " -i " +
                                           ShellQuote(clip) + " -c copy " + ShellQuote(big));
  ASSERT_EQ(madeBig.exitStatus, 0) << madeBig.standardError;
  // This leaves one clip's worth of slack, because the copied file's container overhead need not
  // match loops times the clip's size.
  ASSERT_GT(std::filesystem::file_size(big), kBigFileSize - clipSize);

  const CommandResult counted = RunCommand(
      "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 " +
      ShellQuote(big));
  ASSERT_EQ(counted.exitStatus, 0) << counted.standardError;
  // ffprobe counts packets by reading the file itself, which gives a frame count that does not
  // depend on the index under test.
  const std::size_t videoPackets = std::stoul(counted.standardOutput);

  FileByteSource clipSource(clip);
  const AviFileIndex clipIndex = AviFileIndex::Read(clipSource);
  ASSERT_TRUE(clipIndex.ok()) << clipIndex.error;
  // Stream 0 holds the video, since the lavfi video input comes first in the clip's command.
  const std::vector<AviChunkLocation>& clipFrames = clipIndex.chunks.at(0);
  ASSERT_FALSE(clipFrames.empty());

  FileByteSource source(big);
  const auto started = std::chrono::steady_clock::now();
  const AviFileIndex index = AviFileIndex::Read(source);
  const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
  std::cout << "[ info ] Read of a " << (source.size() >> 20) << " MB file took " << took.count() << " ms\n";

  ASSERT_TRUE(index.ok()) << index.error;
  EXPECT_EQ(index.indexSource, AviIndexSource::OpenDml);
  EXPECT_GE(index.extensionForms, 1);
  EXPECT_FALSE(index.truncated);
  EXPECT_FALSE(index.tailWalked);
  ASSERT_EQ(index.streams.size(), 2u);
  const std::vector<AviChunkLocation>& frames = index.chunks[0];
  ASSERT_EQ(frames.size(), videoPackets);
  // A stream copy keeps every frame, so each play adds exactly the clip's frame count.
  EXPECT_EQ(frames.size(), clipFrames.size() * loops);
  EXPECT_FALSE(index.chunks[1].empty());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].size, kPalDvFrameSize) << "frame " << i;
    if (i > 0) {
      ASSERT_GT(frames[i].offset, frames[i - 1].offset) << "frame " << i;
    }
  }
  // A last offset past 1 << 30 shows that the index reaches beyond the first gigabyte of the file.
  EXPECT_GT(frames.back().offset, std::uint64_t{1} << 30);

  // The loops copy the clip's frames: the first frame of every play and the very last frame
  // hold the clip's bytes, wherever their RIFF form lies.
  std::vector<std::size_t> checked;
  // These are the first frame of each play; a 10 second clip at 25 fps has 250 frames, giving 0,
  // 250, 500 and so on.
  for (std::size_t play = 0; play < loops; ++play) checked.push_back(play * clipFrames.size());
  checked.push_back(frames.size() - 1);
  for (const std::size_t i : checked) {
    const std::vector<std::uint8_t> bytes = ReadChunk(source, frames[i]);
    ASSERT_EQ(bytes.size(), kPalDvFrameSize) << "frame " << i;
    // The modulus maps each checked frame back to its clip frame, and the last frame maps to the
    // clip's last frame because the total is an exact multiple of the clip's count.
    EXPECT_EQ(bytes, ReadChunk(clipSource, clipFrames[i % clipFrames.size()])) << "frame " << i;
  }

  // The merged list the splitter reads holds every chunk of both streams in file order.
  const int both[] = {0, 1};
  const auto merged = ChunksInFileOrder(index, both);
  EXPECT_EQ(merged.size(), index.chunks[0].size() + index.chunks[1].size());
  // Strictly rising offsets also prove that no chunk appears twice in the merged list.
  for (std::size_t i = 1; i < merged.size(); ++i)
    ASSERT_GT(merged[i].location.offset, merged[i - 1].location.offset) << "entry " << i;
}

}  // namespace
}  // namespace kelvane
