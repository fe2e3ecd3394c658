// kelvane-cli run says what happened: the active file, runs that did nothing, failures with the system's
// reason, a source never replaced by its own conversion, a destination that could not be made.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "cli_test_helpers.h"
#include "formats/system_error_text.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// A stand-in for the desktop's opener that notes what it was asked to open.
fs::path FakeOpener(const ScratchFolder& folder) {
  fs::create_directory(folder / "bin");
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + Quoted(folder / "opened.txt") + "\n";
  WriteWholeFile(folder / "bin" / "xdg-open", std::vector<std::uint8_t>(script.begin(), script.end()));
  fs::permissions(folder / "bin" / "xdg-open", fs::perms::owner_all);
  return folder / "bin";
}

TEST(CliRunOutcomes, CommandsOnTheActiveFileTakeTheFirstFileGiven) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const std::vector<std::uint8_t> raw = PalDv(1);
  // Listed by name, the second file given comes first in the list: the first given is still the one.
  const fs::path first = WriteType2(folder / "b.avi", raw);
  const fs::path second = WriteType2(folder / "a.avi", raw);
  const fs::path bin = FakeOpener(folder);
  struct Case {
    const char* command;
    std::string expected;  // in what the command shows or opens
  };
  const Case cases[] = {
      {"RiffHeader", "kelvane-cli riff " + first.string() + "\n"},
      {"DefaultPlayer", first.string() + "\n"},
      {"DossierParent", folder.path().string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(folder / "opened.txt");
    const CommandResult result =
        RunCommand("PATH=" + Quoted(bin) + ":\"$PATH\" DBUS_SESSION_BUS_ADDRESS=disabled: " + CliEnvironment(home.path()) +
                   Quoted(CliPath()) + " run " + c.command + " " + Quoted(first) + " " + Quoted(second) + " </dev/null");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_FALSE(Contains(result.standardError, "no file to work on")) << result.standardError;
    std::string shown = result.standardError;
    if (fs::exists(folder / "opened.txt")) {
      const std::vector<std::uint8_t> opened = ReadWholeFile(folder / "opened.txt");
      shown.append(opened.begin(), opened.end());
    }
    EXPECT_TRUE(Contains(shown, c.expected)) << shown;
    EXPECT_FALSE(Contains(shown, second.string())) << shown;
  }
}

// Runs that would do nothing say why and end with a status that is not 0; nothing is written.
TEST(CliRunOutcomes, ARunThatCannotDoAnythingSaysWhy) {
  KELVANE_REQUIRE_FFMPEG();
  const std::vector<std::uint8_t> raw = PalDv(1);
  struct Case {
    const char* arguments;
    int status;
    const char* inError;
  };
  const Case cases[] = {
      {"run Convertir4x3", 1, "Convertir4x3 is not offered for"},  // a 4:3 file
      {"run CutScenes", 1, "CutScenes is not offered for"},        // no scene file
      {"run DecalerHoraire", 2, "give the shift in days"},
      {"run DecalerHoraire --param demain", 2, "\"demain\" is not the shift in days"},
      {"run IntroduireDatecode --param hier", 2, "\"hier\" is not the datecode"},
      {"run FrequenceVideo --param 0", 2, "\"0\" is not the frame rate"},
      {"run ModifierCodec", 2, "give the codec"},
      {"run CreerScnByIntervalle --param 0", 2, "whole number of seconds above 0"},
      {"run CreerScnByIntervalle --param deux", 2, "whole number of seconds above 0"},
      {"run CreerScnByIntervalle --set Intervalle=-5", 2, "whole number of seconds above 0"},
      {"run --set SameFolder=peut-etre ConvertirDV1", 2, "SameFolder takes true or false, not \"peut-etre\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchFolder folder;
    ScratchFolder home;
    const fs::path video = WriteType2(folder / "a.avi", raw);
    const std::vector<std::uint8_t> before = ReadWholeFile(video);
    const CommandResult result = CliIn(home.path(), std::string(c.arguments) + " " + Quoted(video));
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, c.inError)) << result.standardError;
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"a.avi"});
    EXPECT_EQ(ReadWholeFile(video), before);
  }
}

TEST(CliRunOutcomes, AQuestionLeftUnansweredAtTheEndOfInputIsNotASuccess) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = WriteType1(folder / "a.avi", PalDv(1));
  WriteWholeFile(folder / "a_type2.avi", {1, 2, 3});
  const CommandResult result = CliIn(home.path(), "run ConvertirDV2 " + Quoted(video));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(Contains(result.standardError, "Voulez-vous écraser le fichier existant")) << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, "unanswered")) << result.standardError;
  EXPECT_EQ(ReadWholeFile(folder / "a_type2.avi"), (std::vector<std::uint8_t>{1, 2, 3}));
  // A question answered by --no is an answer: nothing to report.
  EXPECT_EQ(CliIn(home.path(), "run --no ConvertirDV2 " + Quoted(video)).exitStatus, 0);
}

// The interval dialog starts from the Intervalle setting: without --param the run takes it.
TEST(CliRunOutcomes, TheIntervalCommandTakesTheIntervalSettingByDefault) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = WriteType2(folder / "a.avi", PalDv(3));
  const CommandResult given = CliIn(home.path(), "run CreerScnByIntervalle --param 1 " + Quoted(video));
  ASSERT_EQ(given.exitStatus, 0) << given.standardError;
  const std::vector<std::uint8_t> everySecond = ReadWholeFile(folder / "a.scn");
  fs::remove(folder / "a.scn");
  const CommandResult setting = CliIn(home.path(), "run --set Intervalle=1 CreerScnByIntervalle " + Quoted(video));
  ASSERT_EQ(setting.exitStatus, 0) << setting.standardError;
  EXPECT_EQ(ReadWholeFile(folder / "a.scn"), everySecond);
  fs::remove(folder / "a.scn");
  // The stored default, 20 seconds: one scene for these 3 seconds, another file.
  const CommandResult stored = CliIn(home.path(), "run CreerScnByIntervalle " + Quoted(video));
  ASSERT_EQ(stored.exitStatus, 0) << stored.standardError;
  ASSERT_TRUE(fs::exists(folder / "a.scn"));
  EXPECT_NE(ReadWholeFile(folder / "a.scn"), everySecond);
}

// A change in place that fails is reported with the system's reason on a second line. The file
// size limit stands in for a full disk (root writes anywhere, so permissions cannot).
TEST(CliRunOutcomes, AChangeInPlaceThatFailsIsReportedWithTheSystemsReason) {
  KELVANE_REQUIRE_FFMPEG();
  const std::vector<std::uint8_t> raw = PalDv(1);
  struct Case {
    const char* arguments;
    const char* message;
    std::string reason;
    const char* environment;
  };
  const Case cases[] = {
      {"ModifierCodec --param CDVC", "Le codec de", SystemErrorText(EFBIG), "ulimit -f 0; "},
      {"FrequenceVideo --param 24", "La fréquence de", SystemErrorText(EFBIG), "ulimit -f 0; "},
      // The trash cannot be made where a file stands.
      {"SupprimerFichier", "n'a pas pu être envoyé à la corbeille", "", "XDG_DATA_HOME=\"$HOME/blocked\"; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchFolder folder;
    ScratchFolder home;
    WriteWholeFile(home / "blocked", {'x'});
    const fs::path video = WriteType2(folder / "a.avi", raw);
    const std::vector<std::uint8_t> before = ReadWholeFile(video);
    // SIGXFSZ is ignored, as a program writing to a full disk gets an error rather than a signal; the
    // messages go through the pipe, a file being refused to it too.
    const CommandResult result = RunCommand(CliEnvironment(home.path()) + "sh -c " +
                                            ShellQuote(std::string("trap '' XFSZ; ") + c.environment + "export XDG_DATA_HOME; exec " +
                                                       Quoted(CliPath()) + " run --yes " + c.arguments + " " + Quoted(video) +
                                                       " 2>&1") +
                                            " </dev/null");
    const std::string& said = result.standardOutput;
    EXPECT_EQ(result.exitStatus, 1) << said;
    EXPECT_TRUE(Contains(said, c.message)) << said;
    EXPECT_TRUE(Contains(said, c.reason)) << said;
    EXPECT_TRUE(Contains(said, "Le fichier courant a été interrompu.")) << said;
    EXPECT_EQ(ReadWholeFile(video), before);
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"a.avi"});
  }
}

// The source is never replaced by what is made from it, whatever name the destination has.
TEST(CliRunOutcomes, TheSourceIsNeverItsOwnDestination) {
  KELVANE_REQUIRE_FFMPEG();
  const std::vector<std::uint8_t> raw = PalDv(1);
  struct Case {
    const char* name;
    // Prepares the folder beside the type 2 source a.avi and gives the arguments after kelvane-cli.
    std::function<std::string(const fs::path& folder)> arguments;
    int status;
    const char* inError;
  };
  const std::vector<Case> cases = {
      {"graph to the same name", [](const fs::path& f) { return "graph IncrustType2 " + Quoted(f / "a.avi") + " " + Quoted(f / "a.avi"); },
       2, "is the source file itself"},
      {"graph to another spelling",
       [](const fs::path& f) { return "graph ToType1 " + Quoted(f / "a.avi") + " " + Quoted(f / "." / "a.avi"); }, 2,
       "is the source file itself"},
      {"graph to a hard link", [](const fs::path& f) {
         fs::create_hard_link(f / "a.avi", f / "b.avi");
         return "graph ToType1 " + Quoted(f / "a.avi") + " " + Quoted(f / "b.avi");
       }, 2, "is the source file itself"},
      {"run with the destination a link to the source", [](const fs::path& f) {
         fs::create_symlink("a.avi", f / "a_in.avi");
         return "run --yes Incruster " + Quoted(f / "a.avi");
       }, 1, "est le fichier source lui-même"},
      {"run on a link named like the file the conversion makes", [](const fs::path& f) {
         // a.avi links to a_type1.avi, which is where ConvertirDV1 of a.avi writes.
         fs::rename(f / "a.avi", f / "a_type1.avi");
         fs::create_symlink("a_type1.avi", f / "a.avi");
         return "run --yes ConvertirDV1 " + Quoted(f / "a.avi");
       }, 1, "est le fichier source lui-même"},
      {"the list exported over a listed video", [](const fs::path& f) {
         return "run ExportCSV --param " + Quoted(f / "a.avi") + " " + Quoted(f / "a.avi");
       }, 2, "is one of the videos listed"},
      {"run with the conversion folder a link to the source's", [](const fs::path& f) {
         fs::create_directory_symlink(f, f / "same");
         return "run --yes --set SameFolder=false --set DossierSave=" + Quoted((f / "same").string() + "/") +
                " ConvertirDV1 " + Quoted(f / "a.avi");
       }, 0, ""},  // a_type1.avi there is another file: written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    ScratchFolder home;
    WriteType2(folder / "a.avi", raw);
    const std::string arguments = c.arguments(folder.path());
    const std::vector<std::string> names = NamesIn(folder.path());
    const std::vector<std::uint8_t> before = ReadWholeFile(folder / "a.avi");
    const CommandResult result = CliIn(home.path(), arguments);
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    EXPECT_EQ(ReadWholeFile(folder / "a.avi"), before);
    EXPECT_TRUE(Contains(result.standardError, c.inError)) << result.standardError;
    if (c.status != 0) {
      EXPECT_EQ(NamesIn(folder.path()), names);
    }
  }
}

// A destination that cannot be made (its name is longer than the file system allows) is an error
// with the system's reason, not a run at 100 % that wrote nothing.
TEST(CliRunOutcomes, ADestinationThatCannotBeMadeIsAnError) {
  KELVANE_REQUIRE_FFMPEG();
  const std::vector<std::uint8_t> raw = PalDv(1);
  const std::string longName = std::string(251, 'v') + ".avi";  // 255 bytes: "_type1" makes it too long
  for (const char* command : {"run ConvertirDV1", "run --set SameFolder=false ConvertirDV1", "run Incruster"}) {
    SCOPED_TRACE(command);
    ScratchFolder folder;
    ScratchFolder home;
    const fs::path video = WriteType2(folder / longName, raw);
    const CommandResult result =
        CliIn(home.path(), std::string(command) + " --set DossierSave=" + Quoted(folder.path().string() + "/") + " " + Quoted(video));
    EXPECT_EQ(result.exitStatus, 1) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, SystemErrorText(ENAMETOOLONG))) << result.standardError;
    EXPECT_FALSE(Contains(result.standardError, "100%")) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, "Le fichier courant a été interrompu.")) << result.standardError;
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{longName});
  }
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = WriteType2(folder / "a.avi", raw);
  const CommandResult graph = CliIn(home.path(), "graph ToType1 " + Quoted(video) + " " + Quoted(folder / std::string(256, 'd')));
  EXPECT_EQ(graph.exitStatus, 1) << graph.standardError;
  EXPECT_TRUE(Contains(graph.standardError, SystemErrorText(ENAMETOOLONG))) << graph.standardError;
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"a.avi"});
}

}  // namespace
}  // namespace kelvane
