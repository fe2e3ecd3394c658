// Writing a file beside its destination and renaming it into place.
#include "scenes/replacing_file.h"

namespace kelvane {

std::error_code ReplacingFile::Begin(const std::filesystem::path& destination) {
  Abandon();
  error_ = temporary_.CreateReplacing(destination);
  return error_;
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
  error_ = temporary_.CommitReplacing();
  return error_;
}

void ReplacingFile::Abandon() { temporary_.Discard(); }

}  // namespace kelvane
