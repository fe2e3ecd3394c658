// kelvane-cli's debug channel: --verbose (before or after the command's name) and QT_LOGGING_RULES
// tell on stderr what is done, and nothing else changes; without them stderr says none of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_test_helpers.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// Runs kelvane-cli through the shell with the scratch home's environment, then any extra variable
// assignments (such as QT_LOGGING_RULES) just before the program, and standard input from
// /dev/null so any question it asks meets end of input.
CommandResult CliWith(const fs::path& home, const std::string& environment, const std::string& arguments) {
  return RunCommand(CliEnvironment(home) + environment + " " + Quoted(CliPath()) + " " + arguments + " </dev/null");
}

TEST(CliDebugChannel, VerboseTellsTheGraphOnStderrWhereverItStands) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path source = WriteType2(folder / "clip.avi", PalDv(0.2));
  const std::string graph = "graph ToType1 " + Quoted(source) + " ";

  // The reference run without --verbose: its standard error must hold no category prefix and no
  // connection line, and its standard output and written file are what every loud run is compared
  // with.
  const CommandResult quiet = CliWith(home.path(), "", graph + Quoted(folder / "quiet.avi"));
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.standardError;
  EXPECT_FALSE(Contains(quiet.standardError, "kelvane.")) << quiet.standardError;
  EXPECT_FALSE(Contains(quiet.standardError, "connected")) << quiet.standardError;

  // The same graph with --verbose in three places: before the command's name, between "graph" and
  // the graph's name, and after the last file.
  const std::string placements[] = {"--verbose " + graph + Quoted(folder / "loud.avi"),
                                    "graph --verbose ToType1 " + Quoted(source) + " " + Quoted(folder / "loud.avi"),
                                    graph + Quoted(folder / "loud.avi") + " --verbose"};
  for (const std::string& arguments : placements) {
    SCOPED_TRACE(arguments);
    // Each placement writes loud.avi anew instead of finding the previous placement's file already
    // there.
    fs::remove(folder / "loud.avi");
    const CommandResult loud = CliWith(home.path(), "", arguments);
    ASSERT_EQ(loud.exitStatus, 0) << loud.standardError;
    const std::string& log = loud.standardError;
    // The filters, the connections between them with the types agreed, the run and its end.
    EXPECT_TRUE(Contains(log, "kelvane.graph: filter added: ")) << log;
    EXPECT_TRUE(Contains(log, "kelvane.graph: connected ")) << log;
    // The connection lines must name the types agreed: interleaved DV with its DvInfo format and
    // PCM sound with WaveFormatEx tag 1.
    EXPECT_TRUE(Contains(log, "Interleaved/dvsd DvInfo")) << log;
    EXPECT_TRUE(Contains(log, "Audio/PCM  WaveFormatEx tag 1 ")) << log;
    EXPECT_TRUE(Contains(log, "kelvane.graph: run complete")) << log;
    EXPECT_TRUE(Contains(log, "kelvane.avi: ")) << log;
    // Nothing else changes: the same standard output, the same bytes written.
    EXPECT_EQ(loud.standardOutput, quiet.standardOutput);
    // Byte-for-byte equality with quiet.avi shows the logging changed nothing written.
    EXPECT_TRUE(ReadWholeFile(folder / "loud.avi") == ReadWholeFile(folder / "quiet.avi"));
  }
}

TEST(CliDebugChannel, LoggingRulesSwitchOneCategoryOnAlone) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path source = WriteType2(folder / "clip.avi", PalDv(0.2));
  struct Case {
    std::string category;
    std::string arguments;
  };
  // Each command exercises the one category it is paired with; the run of ConvertirDV1 writes
  // clip_type1.avi beside its source.
  const Case cases[] = {
      {"kelvane.graph", "graph ToType1 " + Quoted(source) + " " + Quoted(folder / "copy.avi")},
      {"kelvane.avi", "graph ToType1 " + Quoted(source) + " " + Quoted(folder / "copy.avi")},
      {"kelvane.list", "info " + Quoted(source)},
      {"kelvane.engine", "run ConvertirDV1 " + Quoted(source)},
  };
  // Every run is checked against all four categories, not only the one switched on.
  const std::string categories[] = {"kelvane.graph", "kelvane.avi", "kelvane.list", "kelvane.engine"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category + ": " + c.arguments);
    // Both outputs are removed before each run, so the quiet run and the logging run start from
    // the same folder.
    fs::remove(folder / "copy.avi");
    fs::remove(folder / "clip_type1.avi");
    // The quiet run only gives the standard output to compare with; its status is not checked
    // here.
    const CommandResult quiet = CliWith(home.path(), "", c.arguments);
    fs::remove(folder / "copy.avi");
    fs::remove(folder / "clip_type1.avi");
    // Only this category's debug messages are switched on through Qt's logging rules.
    const CommandResult result = CliWith(home.path(), "QT_LOGGING_RULES=" + c.category + ".debug=true", c.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // A category's prefix must appear exactly when it is the one switched on, so for the
    // kelvane.graph case any "kelvane.avi: " line fails the test.
    for (const std::string& category : categories)
      EXPECT_EQ(Contains(result.standardError, category + ": "), category == c.category)
          << category << "\n" << result.standardError;
    EXPECT_EQ(result.standardOutput, quiet.standardOutput);
  }
}

// The listing runs in the launcher itself: --verbose is taken there too, before or after "info".
TEST(CliDebugChannel, VerboseTellsTheFilesListed) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path source = WriteType2(folder / "clip.avi", PalDv(0.2));
  const CommandResult quiet = CliWith(home.path(), "", "info " + Quoted(source));
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.standardError;
  EXPECT_FALSE(Contains(quiet.standardError, "kelvane.")) << quiet.standardError;
  // --verbose is tried before and after "info".
  for (const std::string& arguments : {"--verbose info " + Quoted(source), "info --verbose " + Quoted(source)}) {
    SCOPED_TRACE(arguments);
    const CommandResult loud = CliWith(home.path(), "", arguments);
    ASSERT_EQ(loud.exitStatus, 0) << loud.standardError;
    // The listing line names the full path of the source.
    EXPECT_TRUE(Contains(loud.standardError, "kelvane.list: " + source.string() + ": listed")) << loud.standardError;
    // The fixture's recording date, in the day/month/year form the listing prints.
    EXPECT_TRUE(Contains(loud.standardError, "12/06/2005 14:05:33")) << loud.standardError;
    EXPECT_EQ(loud.standardOutput, quiet.standardOutput);
  }
}

}  // namespace
}  // namespace kelvane
