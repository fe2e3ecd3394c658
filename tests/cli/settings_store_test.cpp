// kelvane-cli settings: values checked against their setting's type, a failed store said, and runs at
// the same time each keeping their change.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "cli_test_helpers.h"
#include "formats/system_error_text.h"
#include "formats/temporary_files.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

std::string ValueOf(const std::string& listing, const std::string& name) {
  const std::size_t at = listing.find(name + "=");
  if (at == std::string::npos || (at > 0 && listing[at - 1] != '\n')) return "(absent)";
  const std::size_t start = at + name.size() + 1;
  return listing.substr(start, listing.find('\n', start) - start);
}

TEST(CliSettingsStore, ValuesAreCheckedAgainstTheirSettingsType) {
  struct Case {
    const char* change;
    int status;
    const char* setting;
    const char* stored;  // what the listing shows afterwards
  };
  const Case cases[] = {
      {"SameFolder=maybe", 2, "SameFolder", "True"},
      {"SameFolder=oui", 2, "SameFolder", "True"},
      {"KeepOpen=yes", 2, "KeepOpen", "False"},
      {"IncrustFont=Arial", 2, "IncrustFont", "(unchanged)"},
      {"SameFolder=non", 0, "SameFolder", "False"},
      {"SameFolder=FAUX", 0, "SameFolder", "False"},
      {"SameFolder=0", 0, "SameFolder", "False"},
      {"KeepOpen=vrai", 0, "KeepOpen", "True"},
      {"KeepOpen=-3", 0, "KeepOpen", "True"},
      {"DatecodeAvant=t", 0, "DatecodeAvant", "True"},
      // A whole-number setting reads a text that is not a number as -1.
      {"Intervalle=abc", 0, "Intervalle", "-1"},
      {"Intervalle=12", 0, "Intervalle", "12"},
      {"TemplateRenommer=%D %F", 0, "TemplateRenommer", "%D %F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ScratchFolder home;
    const std::string before = CliIn(home.path(), "settings").standardOutput;
    const CommandResult result = CliIn(home.path(), "settings --set " + ShellQuote(c.change));
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    const std::string after = CliIn(home.path(), "settings").standardOutput;
    const std::string expected = std::string(c.stored) == "(unchanged)" ? ValueOf(before, c.setting) : c.stored;
    EXPECT_EQ(ValueOf(after, c.setting), expected) << after;
    if (c.status != 0) {
      EXPECT_TRUE(Contains(result.standardError, c.setting)) << result.standardError;
      EXPECT_EQ(after, before);
    }
  }
}

// The file size limit stands in for a full disk (root writes anywhere): nothing is stored, the run
// says so with the system's reason, and no temporary is left beside the store.
TEST(CliSettingsStore, AStoreThatCannotBeWrittenIsAFailure) {
  ScratchFolder home;
  ASSERT_EQ(CliIn(home.path(), "settings --set Intervalle=7").exitStatus, 0);
  const fs::path store = home / "config" / "Morvik" / "Kelvane.conf";
  const std::vector<std::uint8_t> before = ReadWholeFile(store);
  // Its messages go through the pipe: a file would be refused to it too.
  const CommandResult full = RunCommand(CliEnvironment(home.path()) + "sh -c " +
                                        ShellQuote("trap '' XFSZ; ulimit -f 0; exec " + Quoted(CliPath()) +
                                                   " settings --set Intervalle=9 --set DossierSave=/ailleurs/ 2>&1") +
                                        " </dev/null");
  EXPECT_EQ(full.exitStatus, 1) << full.standardOutput;
  EXPECT_TRUE(Contains(full.standardOutput, "could not be stored")) << full.standardOutput;
  EXPECT_TRUE(Contains(full.standardOutput, SystemErrorText(EFBIG))) << full.standardOutput;
  EXPECT_FALSE(Contains(full.standardOutput, "Intervalle=9")) << full.standardOutput;
  EXPECT_EQ(ReadWholeFile(store), before);
  for (const std::string& name : NamesIn(store.parent_path())) EXPECT_FALSE(IsTemporaryName(name)) << name;
  EXPECT_EQ(ValueOf(CliIn(home.path(), "settings").standardOutput, "Intervalle"), "7");
}

// Many runs changing different settings at the same moment: every change is kept.
TEST(CliSettingsStore, RunsAtTheSameTimeEachKeepTheirChange) {
  const char* const settings[] = {"FichierF3",     "FichierF4",     "FichierPictavo", "DossierSave",
                                  "IncrustPerso1", "IncrustPerso2", "TemplateRenommer", "FormatAjouterDatecode",
                                  "NumberDigits",  "Intervalle",    "IncrustX",       "IncrustY"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchFolder home;
    // The store exists already in one round, is made by the runs themselves in the others.
    if (round == 1) {
      ASSERT_EQ(CliIn(home.path(), "settings --set KeepOpen=true").exitStatus, 0);
    }
    std::string together;
    for (std::size_t i = 0; i < std::size(settings); ++i)
      together += CliEnvironment(home.path()) + Quoted(CliPath()) + " settings --set " + settings[i] + "=" +
                  std::to_string(100 + i + round) + " >/dev/null </dev/null & ";
    const CommandResult all = RunCommand(together + "wait");
    EXPECT_EQ(all.exitStatus, 0) << all.standardError;
    const std::string listing = CliIn(home.path(), "settings").standardOutput;
    for (std::size_t i = 0; i < std::size(settings); ++i)
      EXPECT_EQ(ValueOf(listing, settings[i]), std::to_string(100 + i + round)) << settings[i] << "\n" << listing;
    if (round == 1) {
      EXPECT_EQ(ValueOf(listing, "KeepOpen"), "True");
    }
  }
}

}  // namespace
}  // namespace kelvane
