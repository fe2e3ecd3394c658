// kelvane-cli interrupted while it writes: SIGINT, SIGTERM and SIGHUP leave no temporary file and no
// changed destination, and say so in the exit status; after a SIGKILL the next run cleans up.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli_test_helpers.h"
#include "formats/temporary_files.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// kelvane-cli in a child process of its own (the launcher runs the commands program in the same
// process), its output in files of `home`.
pid_t StartCli(const fs::path& home, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {CliPath().string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string environment[] = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(), "QT_QPA_PLATFORM=offscreen",
                                     "PATH=/usr/bin:/bin"};
  const std::string output = (home / "stdout").string();
  const std::string errors = (home / "stderr").string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(input, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

// Waits until a temporary file of ours with bytes in it is in `folder`; false when the run ended first.
bool WaitForWriting(const fs::path& folder, pid_t child) {
  for (int wait = 0; wait < 6000; ++wait) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::error_code error;
      if (IsTemporaryName(entry.path().filename().string()) && fs::file_size(entry.path(), error) > 0 && !error) return true;
    }
    if (::waitpid(child, nullptr, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int WaitForStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

std::string TextOf(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

// Enough frames that superimposing the date takes a while: the signal comes in the middle.
const std::vector<std::uint8_t>& LongPalDv() {
  static const std::vector<std::uint8_t> raw = [] {
    const std::vector<std::uint8_t> second = PalDv(1);
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 30; ++i) all.insert(all.end(), second.begin(), second.end());
    return all;
  }();
  return raw;
}

TEST(CliInterruption, ASignalRemovesTheFileBeingWrittenAndLeavesTheDestinationAlone) {
  KELVANE_REQUIRE_FFMPEG();
  struct Case {
    const char* name;
    std::vector<int> signals;
    bool graph;  // kelvane-cli graph, else run
    bool destinationExists;
  };
  const Case cases[] = {
      {"Ctrl+C during a graph over an existing file", {SIGINT}, true, true},
      {"kill during a command over an existing file", {SIGTERM}, false, true},
      {"hang-up during a command writing a new file", {SIGHUP}, false, false},
      {"Ctrl+C twice during a graph writing a new file", {SIGINT, SIGINT}, true, false},
  };
  ScratchFolder sources;
  const fs::path source = WriteType2(sources / "a.avi", LongPalDv());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    ScratchFolder home;
    fs::copy_file(source, folder / "a.avi");
    const fs::path destination = folder / "a_in.avi";
    if (c.destinationExists) WriteWholeFile(destination, {'o', 'l', 'd'});
    const std::vector<std::string> arguments =
        c.graph ? std::vector<std::string>{"graph", "IncrustType2", (folder / "a.avi").string(), destination.string()}
                : std::vector<std::string>{"run", "--yes", "Incruster", (folder / "a.avi").string()};
    const pid_t child = StartCli(home.path(), arguments);
    ASSERT_TRUE(WaitForWriting(folder.path(), child)) << TextOf(home / "stderr");
    for (const int signalNumber : c.signals) ::kill(child, signalNumber);
    EXPECT_EQ(WaitForStatus(child), 128 + c.signals.back()) << TextOf(home / "stderr");
    EXPECT_TRUE(Contains(TextOf(home / "stderr"), "interrupted")) << TextOf(home / "stderr");
    if (c.destinationExists) {
      EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"a.avi", "a_in.avi"}));
      EXPECT_EQ(TextOf(destination), "old");
    } else {
      EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"a.avi"});
    }
  }
}

// A kill cannot be caught: its temporary stays, and the next run that writes in that folder removes it.
TEST(CliInterruption, WhatAKilledRunLeftIsRemovedByTheNextRunThere) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  WriteType2(folder / "a.avi", LongPalDv());
  WriteType2(folder / "b.avi", PalDv(1));
  for (const char* next : {"graph", "run"}) {
    SCOPED_TRACE(next);
    const pid_t child = StartCli(home.path(), {"graph", "IncrustType2", (folder / "a.avi").string(), (folder / "a_in.avi").string()});
    ASSERT_TRUE(WaitForWriting(folder.path(), child)) << TextOf(home / "stderr");
    ::kill(child, SIGKILL);
    EXPECT_EQ(WaitForStatus(child), 1000 + SIGKILL);
    ASSERT_EQ(NamesIn(folder.path()).size(), 3u);  // a.avi, b.avi and the temporary left
    const CommandResult again =
        std::string(next) == "graph"
            ? CliIn(home.path(), "graph ToType1 " + Quoted(folder / "b.avi") + " " + Quoted(folder / "b_type1.avi"))
            : CliIn(home.path(), "run ConvertirDV1 " + Quoted(folder / "b.avi"));
    EXPECT_EQ(again.exitStatus, 0) << again.standardError;
    EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"a.avi", "b.avi", "b_type1.avi"}));
    fs::remove(folder / "b_type1.avi");
  }
}

}  // namespace
}  // namespace kelvane
