// Byte sources over memory and over files opened with POSIX calls.
#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kelvane {

FileError::FileError(std::string path, const std::string& what, int systemError)
    : std::runtime_error(path + ": " + what), path_(std::move(path)), systemError_(systemError) {}

std::size_t MemoryByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
  return count;
}

FileByteSource::FileByteSource(const std::string& path, FileAccess access) : path_(path) {
  // Non-blocking, so that a FIFO or a device given for a video is turned away instead of waiting for
  // a writer for ever; regular files do not block anyway, and the flag is taken off again below.
  const int accessMode = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
  descriptor_ = ::open(path.c_str(), accessMode | O_CLOEXEC | O_NONBLOCK);
  if (descriptor_ < 0) {
    const int error = errno;
    throw FileOpenError(path, std::strerror(error), error);
  }
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    const int error = errno;
    ::close(descriptor_);
    throw FileOpenError(path, std::strerror(error), error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor_);
    if (S_ISDIR(status.st_mode)) throw FileOpenError(path, "is a folder, not a file", EISDIR);
    throw FileOpenError(path, "is not a regular file");
  }
  // The status flags are the ones given to open (the access mode and O_CLOEXEC are not status flags).
  ::fcntl(descriptor_, F_SETFL, accessMode);
  size_ = static_cast<std::uint64_t>(status.st_size);
}

FileByteSource::~FileByteSource() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::size_t FileByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(descriptor_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool FileByteSource::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace kelvane
