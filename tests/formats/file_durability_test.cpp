// Putting a file on the disk by its name: what can and what cannot be synced.
#include "formats/file_durability.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace kelvane {
namespace {

TEST(FileDurability, OnlyRegularFilesAndFoldersAreSynced) {
  test::ScratchFolder folder;
  test::WriteWholeFile(folder / "film.avi", {1, 2, 3});
  std::filesystem::create_directory(folder / "films");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

  EXPECT_FALSE(SyncFileToDisk(folder / "film.avi"));
  EXPECT_EQ(test::ReadWholeFile(folder / "film.avi"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(SyncFileToDisk(folder / "missing.avi"), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(SyncFileToDisk(folder / "films"), std::make_error_code(std::errc::is_a_directory));
  // A pipe would never give an end: refused at once rather than waited on.
  EXPECT_EQ(SyncFileToDisk(folder / "pipe"), std::make_error_code(std::errc::invalid_argument));

  EXPECT_FALSE(SyncFolderToDisk(folder.path()));
  EXPECT_EQ(SyncFolderToDisk(folder / "film.avi"), std::make_error_code(std::errc::not_a_directory));
}

}  // namespace
}  // namespace kelvane
