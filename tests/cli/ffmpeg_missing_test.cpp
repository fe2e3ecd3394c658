// kelvane-cli with a library of FFmpeg missing or broken: the command that needs it fails with the
// library's name and the loader's reason, exit status 1, no abort and no file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli_test_helpers.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

TEST(FfmpegMissing, ACommandThatNeedsALibraryThatCannotBeOpenedFailsWithItsName) {
  KELVANE_REQUIRE_FFMPEG();
  const ScratchFolder home;
  const ScratchFolder folder;
  const ScratchFolder libraries;
  const fs::path video = WriteType2(folder / "clip.avi", PalDv(0.2));
  const std::regex told("kelvane-cli: Impossible de charger la bibliothèque "
                        "(lib(avutil|avcodec|avformat|swscale|swresample)\\.so\\.[0-9]+) : ([^\\n]+)\\n");
  std::string library;
  // First no library at all where the loader is told to look, then a file of that name that is no
  // library: both are told, with the loader's own reason.
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "a broken library" : "a missing library");
    if (present) {
      ASSERT_FALSE(library.empty());
      WriteWholeFile(libraries / library, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    }
    const CommandResult result =
        RunCommand(CliEnvironment(home.path()) + "KELVANE_TEST_FFMPEG_FOLDER=" + Quoted(libraries.path()) + " " +
                   Quoted(CliPath()) + " graph RecompressType2 " + Quoted(video) + " " +
                   Quoted(folder / "recompressed.avi") + " </dev/null");
    EXPECT_EQ(result.exitStatus, 1) << result.standardError;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.standardError, match, told)) << result.standardError;
    if (!present) library = match[1];
    EXPECT_EQ(match[1], library);
    EXPECT_TRUE(Contains(match[3], (libraries / library).string())) << match[3];
    EXPECT_EQ(Contains(match[3], "No such file"), !present) << match[3];
    // Nothing made: no destination, no temporary file.
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"clip.avi"});
  }
}

}  // namespace
}  // namespace kelvane
