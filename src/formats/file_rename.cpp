// Renaming without replacing: renameat2's no-replace flag, or a check before the rename where the file system lacks it.
#include "formats/file_rename.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace kelvane {

std::error_code RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  if (from == to) return error;
  const bool sameFile = std::filesystem::exists(to, error) && std::filesystem::equivalent(from, to, error);
  error.clear();
  if (!sameFile) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int failure = errno;
    if (failure != EINVAL && failure != ENOSYS) return {failure, std::generic_category()};
    // A file system without the no-replace rename: check, then rename.
    if (std::filesystem::exists(to, error)) return std::make_error_code(std::errc::file_exists);
  }
  std::filesystem::rename(from, to, error);
  return error;
}

}  // namespace kelvane
