// The PAL and NTSC conversions through both doors of kelvane-cli (the command as the window runs it, and the graph
// alone) write the same frames, which keep the source's dates; the listing counts both pairs of 4-channel sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/avi_index.h"
#include "formats/byte_source.h"
#include "support/dv_pack_reader.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// kelvane-cli with its preferences kept in `home` (never the user's own).
CommandResult Cli(const fs::path& home, const std::string& arguments) {
  // Both HOME and XDG_CONFIG_HOME point into the scratch home, with the config root at
  // home/config, and stdin comes from /dev/null so a run never waits for input. The arguments are
  // pasted in as they are, so callers quote any paths themselves.
  return RunCommand("HOME=" + ShellQuote(home.string()) + " XDG_CONFIG_HOME=" + ShellQuote((home / "config").string()) +
                    " " + ShellQuote(CliPath().string()) + " " + arguments + " </dev/null");
}

// Returns the bytes of every chunk of the first stream in the file's index, in index order. An
// index that does not read, or one with no streams, gives an empty list, which the test's
// ASSERT_FALSE then reports.
std::vector<std::vector<std::uint8_t>> Frames(const fs::path& avi) {
  FileByteSource source(avi.string());
  const AviFileIndex index = AviFileIndex::Read(source);
  std::vector<std::vector<std::uint8_t>> frames;
  if (!index.ok() || index.chunks.empty()) return frames;
  for (const AviChunkLocation& chunk : index.chunks[0]) {
    std::vector<std::uint8_t> bytes(chunk.size);
    source.readExact(chunk.offset, bytes);
    frames.push_back(std::move(bytes));
  }
  return frames;
}

TEST(CliStandardConversion, CommandAndGraphWriteTheSameFramesWithTheSourceDates) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* command;
    const char* graphOption;
    DvFixtureSystem from;
    const char* suffix;
  };
  // Each row pairs a window command with the graph option for the same direction. The PAL
  // conversion takes an NTSC source and the NTSC conversion a PAL one. The suffix is what the
  // command adds to the source's name for the output it writes beside it.
  for (const Case c : {Case{"ConvertirPal", "", DvFixtureSystem::Ntsc, "_pal.avi"},
                       Case{"ConvertirNTSC", "--ntsc", DvFixtureSystem::Pal, "_ntsc.avi"}}) {
    SCOPED_TRACE(c.command);
    DvFixtureOptions options;
    options.system = c.from;
    options.seconds = 0.4;
    // This creation time is what every output frame must later report as its recording date.
    options.creationTime = "2005-06-12T14:05:33Z";
    const fs::path source = folder / "source.avi";
    // Removing the earlier case's files keeps a stale source or output from being read as this
    // run's.
    fs::remove(source);
    CopyIntoAvi(MakeDvFixture(options), source);
    const fs::path byCommand = folder / (std::string("source") + c.suffix);
    fs::remove(byCommand);
    // The output path is not passed here; the test expects the command to write `byCommand` next
    // to the source.
    const CommandResult run = Cli(folder.path(), std::string("run ") + c.command + " " + ShellQuote(source.string()));
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const fs::path byGraph = folder / "graph.avi";
    // The graph door is given the output path explicitly, so both outputs can be compared frame by
    // frame.
    const CommandResult graph = Cli(folder.path(), std::string("graph StandardType2 ") + c.graphOption + " " +
                                                       ShellQuote(source.string()) + " " + ShellQuote(byGraph.string()));
    ASSERT_EQ(graph.exitStatus, 0) << graph.standardError;

    const auto commandFrames = Frames(byCommand);
    ASSERT_FALSE(commandFrames.empty());
    // Vector equality also compares the number of frames, not just their bytes.
    EXPECT_TRUE(commandFrames == Frames(byGraph));
    for (const auto& frame : commandFrames) {
      const DvFrameFacts facts = FactsOfFrame(frame);
      EXPECT_EQ(facts.RecordingDate(), "2005-06-12 14:05:33");
      // The header must say 625 lines exactly when the source was NTSC, that is when the output is
      // PAL.
      EXPECT_EQ(facts.headerSays625, c.from == DvFixtureSystem::Ntsc);
    }
  }
}

TEST(CliStandardConversion, FourChannelSoundCountsBothPairs) {
  KELVANE_REQUIRE_SAMPLE(type1, "containers/sony_good_quality_type1-001.avi");
  ScratchFolder folder;
  const CommandResult info = Cli(folder.path(), "info " + ShellQuote(type1.string()));
  ASSERT_EQ(info.exitStatus, 0) << info.standardError;
  // The info listing must count the four channels on its audio format line.
  EXPECT_NE(info.standardOutput.find("Audio format: 32000Hz 12(16) bits  stéréo (4)\n"), std::string::npos)
      << info.standardOutput;
  const CommandResult frames = Cli(folder.path(), "frames " + ShellQuote(type1.string()));
  ASSERT_EQ(frames.exitStatus, 0) << frames.standardError;
  // Some line of the per-frame listing must end with the four-channel sound field.
  EXPECT_NE(frames.standardOutput.find("\t32000Hz/12bit/4ch\n"), std::string::npos) << frames.standardOutput;
}

}  // namespace
}  // namespace kelvane
