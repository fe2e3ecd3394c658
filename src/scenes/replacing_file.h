// A file written whole into a temporary beside it and put in place only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "formats/temporary_files.h"

namespace kelvane {

// The file the user had at the destination stays as it was until Finish succeeds, and nothing is
// left behind when the writing fails or is abandoned. As for WriteFileAtomically, a destination that
// is a folder, or a file its owner made read-only, is refused; a file replaced keeps its permissions.
class ReplacingFile {
 public:
  // Creates the temporary; the reason when it cannot be (the folder cannot be written ...).
  std::error_code Begin(const std::filesystem::path& destination);
  // Appends; after a failure nothing more is written and the first failure is kept.
  void Append(std::span<const std::uint8_t> bytes);
  void Append(std::string_view bytes);
  // Puts the file in place. The first failure of the whole writing, if any: then the temporary is
  // removed and the destination left as it was.
  std::error_code Finish();
  // Removes the temporary; the destination is left as it was.
  void Abandon();

  bool isOpen() const { return temporary_.isOpen(); }
  // The first failure so far.
  std::error_code error() const { return error_; }
  // The temporary being written (empty when none), for writers that write by name.
  const std::filesystem::path& temporaryPath() const { return temporary_.path(); }

 private:
  TemporaryBeside temporary_;
  std::error_code error_;
};

}  // namespace kelvane
