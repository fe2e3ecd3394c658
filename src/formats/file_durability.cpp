// fsync of a file by its name, then of the folder that holds it.
#include "formats/file_durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code SyncOpened(int descriptor) {
  std::error_code error;
  if (::fsync(descriptor) != 0) error = LastError();
  ::close(descriptor);
  return error;
}

}  // namespace

std::error_code SyncFolderToDisk(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return LastError();
  return SyncOpened(descriptor);
}

std::error_code SyncFileToDisk(const std::filesystem::path& path) {
  // Not blocking: a pipe under that name must not hang the caller before the type check.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return LastError();
  struct stat status {};
  std::error_code error;
  if (::fstat(descriptor, &status) != 0)
    error = LastError();
  else if (S_ISDIR(status.st_mode))
    error = std::make_error_code(std::errc::is_a_directory);
  else if (!S_ISREG(status.st_mode))
    error = std::make_error_code(std::errc::invalid_argument);
  if (error) {
    ::close(descriptor);
    return error;
  }
  if ((error = SyncOpened(descriptor))) return error;
  return SyncFolderToDisk(path.parent_path());
}

}  // namespace kelvane
