// A destination compared with its source by the file they name: links, other spellings, linked folders.
#include "framework/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/test_paths.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// IsSameFile is true only when the destination resolves to the source's own file, through other
// spellings, symbolic links, chained links, linked folders or hard links. A copy with equal bytes,
// a file that does not exist yet, a dangling link and an empty path all give false.
TEST(SameFile, DestinationsThatNameTheSourceAreRecognised) {
  struct Case {
    const char* name;
    // Makes what the case needs beside the source a.avi and gives the destination.
    std::function<fs::path(const fs::path& folder)> destination;
    bool same;
  };
  const std::vector<Case> cases = {
      {"the same path", [](const fs::path& f) { return f / "a.avi"; }, true},
      {"another spelling of it", [](const fs::path& f) { return f / "sub" / ".." / "." / "a.avi"; }, true},
      {"a symbolic link to it", [](const fs::path& f) {
         // The relative link target resolves from the link's own folder.
         fs::create_symlink("a.avi", f / "a_in.avi");
         return f / "a_in.avi";
       }, true},
      {"a hard link to it", [](const fs::path& f) {
         fs::create_hard_link(f / "a.avi", f / "b.avi");
         return f / "b.avi";
       }, true},
      {"through a linked folder", [](const fs::path& f) {
         // The folder links to itself, so f/same/a.avi reaches a.avi through the link.
         fs::create_directory_symlink(f, f / "same");
         return f / "same" / "a.avi";
       }, true},
      {"a link to a link to it", [](const fs::path& f) {
         fs::create_symlink("a.avi", f / "l1");
         fs::create_symlink("l1", f / "l2.avi");
         return f / "l2.avi";
       }, true},
      {"another file", [](const fs::path& f) {
         test::WriteWholeFile(f / "b.avi", {1});
         return f / "b.avi";
       }, false},
      {"a copy of it", [](const fs::path& f) {
         fs::copy_file(f / "a.avi", f / "copy.avi");
         return f / "copy.avi";
       }, false},
      {"a new file beside it", [](const fs::path& f) { return f / "a_in.avi"; }, false},
      {"a new file in a missing folder", [](const fs::path& f) { return f / "none" / "a.avi"; }, false},
      {"a dangling link to a new file", [](const fs::path& f) {
         fs::create_symlink("new.avi", f / "link.avi");
         return f / "link.avi";
       }, false},
      {"empty", [](const fs::path&) { return fs::path(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    // The sub folder exists so that the spelling sub/../. resolves.
    fs::create_directory(folder / "sub");
    test::WriteWholeFile(folder / "a.avi", {1, 2, 3});
    const fs::path destination = c.destination(folder.path());
    EXPECT_EQ(IsSameFile(folder / "a.avi", destination), c.same) << destination;
  }
}

// Relative paths on either side resolve from the working folder.
TEST(SameFile, ARelativeDestinationIsResolvedFromTheWorkingFolder) {
  ScratchFolder folder;
  test::WriteWholeFile(folder / "a.avi", {1});
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  EXPECT_TRUE(IsSameFile(folder / "a.avi", "a.avi"));
  EXPECT_TRUE(IsSameFile("a.avi", folder / "a.avi"));
  EXPECT_FALSE(IsSameFile("a.avi", "b.avi"));
  // EXPECT does not return early, so the working folder is always restored before the scratch
  // folder is removed.
  fs::current_path(before);
}

}  // namespace
}  // namespace kelvane
