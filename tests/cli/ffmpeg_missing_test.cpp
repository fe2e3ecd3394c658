// kelvane-cli with a library of FFmpeg missing or broken: the command that needs it fails with the
// library's name and the loader's reason, exit status 1, no abort and no file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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
  // The line that tells it: the library's file name, then the loader's reason. Read by hand, not with
  // std::regex, which GCC 12 warns about under the sanitizers.
  const std::string told = "kelvane-cli: Impossible de charger la bibliothèque ";
  const auto toldLibraryAndReason = [&](const std::string& text) -> std::pair<std::string, std::string> {
    const std::size_t start = text.find(told);
    if (start == std::string::npos) return {};
    const std::size_t name = start + told.size();
    const std::size_t separator = text.find(" : ", name);
    const std::size_t end = text.find('\n', name);
    if (separator == std::string::npos || end == std::string::npos || separator > end) return {};
    return {text.substr(name, separator - name), text.substr(separator + 3, end - separator - 3)};
  };
  const std::vector<std::string> ffmpegLibraries = {"libavutil.so.", "libavcodec.so.", "libavformat.so.",
                                                    "libswscale.so.", "libswresample.so."};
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
    const auto [named, reason] = toldLibraryAndReason(result.standardError);
    ASSERT_FALSE(named.empty()) << result.standardError;
    ASSERT_FALSE(reason.empty()) << result.standardError;
    EXPECT_TRUE(std::any_of(ffmpegLibraries.begin(), ffmpegLibraries.end(),
                            [&](const std::string& prefix) {
                              return named.starts_with(prefix) && named.size() > prefix.size() &&
                                     std::all_of(named.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                                                 named.end(), [](char c) { return c >= '0' && c <= '9'; });
                            }))
        << named;
    if (!present) library = named;
    EXPECT_EQ(named, library);
    EXPECT_TRUE(Contains(reason, (libraries / library).string())) << reason;
    EXPECT_EQ(Contains(reason, "No such file"), !present) << reason;
    // Nothing made: no destination, no temporary file.
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"clip.avi"});
  }
}

}  // namespace
}  // namespace kelvane
