// Writing a file beside its destination and renaming it into place.
#include "scenes/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

std::error_code ReplacingFile::Begin(const std::filesystem::path& destination) {
  Abandon();
  error_.clear();
  struct stat existing {};
  replacing_ = ::stat(destination.c_str(), &existing) == 0;
  if (replacing_) {
    if (S_ISDIR(existing.st_mode)) error_ = std::make_error_code(std::errc::is_a_directory);
    // A file its owner made read-only is not replaced behind their back.
    else if ((existing.st_mode & 0222) == 0 || ::access(destination.c_str(), W_OK) != 0)
      error_ = std::make_error_code(std::errc::permission_denied);
    if (error_) return error_;
  }
  error_ = temporary_.Create(destination);
  if (error_) return error_;
  if (replacing_) {
    [[maybe_unused]] const int kept = ::fchmod(temporary_.descriptor(), existing.st_mode & 07777);
  }
  return {};
}

void ReplacingFile::Append(std::span<const std::uint8_t> bytes) {
  if (error_) return;
  if (!temporary_.isOpen()) {
    error_ = std::make_error_code(std::errc::bad_file_descriptor);
    return;
  }
  error_ = temporary_.Write(bytes);
}

void ReplacingFile::Append(std::string_view bytes) {
  Append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::error_code ReplacingFile::Finish() {
  if (!error_ && !temporary_.isOpen()) error_ = std::make_error_code(std::errc::bad_file_descriptor);
  if (error_) {
    temporary_.Discard();
    return error_;
  }
  // The bytes reach the disk before the rename when a file the user had is replaced.
  error_ = temporary_.Commit(replacing_);
  return error_;
}

void ReplacingFile::Abandon() { temporary_.Discard(); }

}  // namespace kelvane
