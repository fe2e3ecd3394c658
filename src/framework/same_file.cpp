// Comparing a destination with its source by the file they name rather than by their text.
#include "framework/same_file.h"

#include <sys/stat.h>

#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

bool IsSameFile(const fs::path& source, const fs::path& destination) {
  struct stat sourceStatus {};
  if (source.empty() || destination.empty() || ::stat(source.c_str(), &sourceStatus) != 0) return false;
  struct stat destinationStatus {};
  if (::stat(destination.c_str(), &destinationStatus) == 0)
    return sourceStatus.st_dev == destinationStatus.st_dev && sourceStatus.st_ino == destinationStatus.st_ino;
  // Not there yet: where the file would be made. A dangling link is written through, to its target.
  std::error_code error;
  fs::path target = destination;
  for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(target, error)); ++depth) {
    const fs::path next = fs::read_symlink(target, error);
    if (error) return false;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  if (!target.has_filename()) return false;
  const fs::path folder = fs::canonical(target.parent_path().empty() ? fs::path(".") : target.parent_path(), error);
  if (error) return false;
  const fs::path canonicalSource = fs::canonical(source, error);
  return !error && folder / target.filename() == canonicalSource;
}

}  // namespace kelvane
