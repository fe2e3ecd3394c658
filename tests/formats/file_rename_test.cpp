// Renames that never replace another file.
#include "formats/file_rename.h"

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace kelvane {
namespace {

// Each file holds one distinct byte, so reading both back after the refused rename shows that
// neither file's content was moved or overwritten.
TEST(FileRename, RenamesOnlyToAFreeName) {
  test::ScratchFolder folder;
  test::WriteWholeFile(folder / "a.avi", {1});
  test::WriteWholeFile(folder / "b.avi", {2});
  EXPECT_EQ(RenameWithoutReplacing(folder / "a.avi", folder / "b.avi"), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(test::ReadWholeFile(folder / "a.avi"), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(test::ReadWholeFile(folder / "b.avi"), (std::vector<std::uint8_t>{2}));

  // Nothing is named c.avi yet, so the rename goes through: a.avi disappears and c.avi holds its
  // byte.
  EXPECT_FALSE(RenameWithoutReplacing(folder / "a.avi", folder / "c.avi"));
  EXPECT_FALSE(std::filesystem::exists(folder / "a.avi"));
  EXPECT_EQ(test::ReadWholeFile(folder / "c.avi"), (std::vector<std::uint8_t>{1}));

  EXPECT_FALSE(RenameWithoutReplacing(folder / "c.avi", folder / "c.avi"));  // nothing to do
  // A failure comes back as a set error code, both for a missing source and for a target folder
  // that does not exist. In the second case c.avi must stay where it was.
  EXPECT_TRUE(RenameWithoutReplacing(folder / "missing.avi", folder / "d.avi"));
  EXPECT_TRUE(RenameWithoutReplacing(folder / "c.avi", folder / "no_such_folder" / "c.avi"));
  EXPECT_TRUE(std::filesystem::exists(folder / "c.avi"));
}

}  // namespace
}  // namespace kelvane
