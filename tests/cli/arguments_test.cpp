// kelvane-cli's arguments: "--" before files named like options, frame ranges within the file, an empty file.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_test_helpers.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// Counts the frames ffprobe decodes in the first video stream. The output keeps its trailing
// newline, so a cut of three frames reads "3\n", as in the cases below.
std::string Frames(const fs::path& file) {
  return RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                    Quoted(file))
      .standardOutput;
}

// Every command takes "--" to end its options: a file whose name starts with "-" comes after it.
TEST(CliArguments, DoubleDashEndsTheOptionsOfEveryCommand) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  // One second of PAL DV. The same bytes go into a raw stream and a type 2 AVI, both named with a
  // leading "-".
  const std::vector<std::uint8_t> raw = PalDv(1);
  WriteWholeFile(folder / "-clip.dv", raw);
  WriteType2(folder / "-clip.avi", raw);
  struct Case {
    std::string arguments;
    std::string inOutput;  // in standard output, or a file written beside
  };
  const Case cases[] = {
      {"frames -- -clip.dv", "2005-06-12 14:05:33"},
      {"riff -- -clip.avi", "Début du RIFF Avi"},
      {"probe -- -clip.avi", "StreamCount: 2"},
      {"info -- -clip.avi", "-clip.avi"},
      {"info --json -- -clip.avi", "-clip.avi"},
      {"commands -- -clip.avi", "\tConvertirDV1\tenabled"},
      {"run ConvertirDV1 -- -clip.avi", "-clip_type1.avi"},
      {"run -- ConvertirDV1 -clip.avi", "-clip_type1.avi"},
      {"graph ToType1 -- -clip.avi -copy.avi", "-copy.avi"},
      {"settings --", "SameFolder="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The program runs inside the folder, so each relative name beginning with "-" reaches it as
    // written. Its input is /dev/null, so no command can wait for an answer.
    const CommandResult result =
        RunCommand("cd " + Quoted(folder.path()) + " && " + CliEnvironment(home.path()) + Quoted(CliPath()) + " " + c.arguments +
                   " </dev/null");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // A case passes when its text is in standard output or names a file now in the folder, such as
    // "-clip_type1.avi" written by run.
    EXPECT_TRUE(Contains(result.standardOutput, c.inOutput) || fs::exists(folder / c.inOutput))
        << result.standardOutput << result.standardError;
    // Both run cases write the same name, so it is removed after every case; otherwise the second
    // could pass on the first one's file.
    fs::remove(folder / "-clip_type1.avi");
    fs::remove(folder / "-copy.avi");
  }
  // Without "--" such a name is an unknown option where the command has options.
  for (const char* arguments : {"run ConvertirDV1 -clip.avi", "info -clip.avi", "commands -clip.avi"}) {
    const CommandResult refused =
        RunCommand("cd " + Quoted(folder.path()) + " && " + CliEnvironment(home.path()) + Quoted(CliPath()) + " " + arguments);
    // 2 is the usage-error status, the one an unknown option gets.
    EXPECT_EQ(refused.exitStatus, 2) << arguments;
  }
}

// The frames asked for must be in the file: a range outside it would write a file that is not the
// one asked for.
TEST(CliArguments, FrameRangesOutsideTheFileAreUsageErrors) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const std::vector<std::uint8_t> second = PalDv(1);
  // PAL frames here are 144000 bytes, so this keeps frames 0 to 9.
  const std::vector<std::uint8_t> tenFrames(second.begin(), second.begin() + 10 * 144000);
  const fs::path type1 = WriteType1(folder / "t1.avi", tenFrames);
  const fs::path type2 = WriteType2(folder / "t2.avi", tenFrames);
  struct Case {
    const char* builder;
    const char* range;
    int status;
    const char* frames;  // written, when the run succeeds
  };
  const Case cases[] = {
      {"CutType1", "--from 10 --to 30", 2, ""},
      {"CutType2", "--from 10 --to 30", 2, ""},
      {"CutType2", "--to 30", 2, ""},
      {"CutType2", "--from 12", 2, ""},
      {"CutType2", "--from -1", 2, ""},
      {"CutType2", "--from 5 --to 5", 2, ""},
      {"CutType2", "--from 6 --to 3", 2, ""},
      {"CutType2", "--from 2x", 2, ""},
      {"CutType2", "--to", 2, ""},
      {"ToType1", "--from 11", 2, ""},
      {"CutType1", "--from 2 --to 5", 0, "3\n"},
      {"CutType2", "--from 2 --to 5", 0, "3\n"},
      {"CutType2", "--from 9", 0, "1\n"},
      {"CutType2", "--to 10", 0, "10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builder) + " " + c.range);
    // Only CutType1 reads the type 1 file; every other builder reads the type 2 one.
    const fs::path source = std::string(c.builder) == "CutType1" ? type1 : type2;
    const fs::path cut = folder / "cut.avi";
    const CommandResult result =
        CliIn(home.path(), std::string("graph ") + c.builder + " " + Quoted(source) + " " + Quoted(cut) + " " + c.range);
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    if (c.status == 0) {
      // The end of a range is excluded: "--from 2 --to 5" writes frames 2, 3 and 4, "--from 9"
      // writes only the last, and "--to 10" writes all ten. "--from 5 --to 5" is empty and so
      // refused.
      EXPECT_EQ(Frames(cut), c.frames);
    } else {
      // A refused range must leave no output file behind.
      EXPECT_FALSE(fs::exists(cut));
    }
    fs::remove(cut);
  }
}

// The file is written directly, so this case needs no ffmpeg. Status 1 marks an error about the
// file, and nothing may reach standard output.
TEST(CliArguments, AnEmptyFileHasNoFrameToList) {
  ScratchFolder folder;
  WriteWholeFile(folder / "empty.dv", {});
  const CommandResult result = RunCommand(Quoted(CliPath()) + " frames " + Quoted(folder / "empty.dv"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(Contains(result.standardError, "empty file")) << result.standardError;
  EXPECT_TRUE(result.standardOutput.empty());
}

}  // namespace
}  // namespace kelvane
