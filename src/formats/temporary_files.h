// Temporary files beside a destination: hidden names of ours, locked while their process lives, renamed into place when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace kelvane {

// The hidden name of a temporary beside a file named `destinationName`: "." + that name (cut so that
// the whole stays within the file system's name limit) + ".kelvane-" + six random characters.
std::string TemporaryNameFor(const std::string& destinationName);
// True for names made by TemporaryNameFor.
bool IsTemporaryName(std::string_view fileName);

// One temporary file beside its destination. From creation to the end it holds an exclusive lock on
// the file, so that a later run can tell a temporary whose process died (a kill that could not be
// caught) from one still being written; the temporary is also known to the signal clean-up below.
// A temporary that is not committed is removed when the object goes away.
class TemporaryBeside {
 public:
  TemporaryBeside() = default;
  ~TemporaryBeside();
  TemporaryBeside(TemporaryBeside&& other) noexcept;
  TemporaryBeside& operator=(TemporaryBeside&& other) noexcept;
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;

  // Creates the temporary in the destination's folder. A destination that is a symbolic link is
  // written through: the temporary goes beside the file the link names, which it will replace.
  std::error_code Create(const std::filesystem::path& destination);
  // Creates the temporary that will replace whatever the destination holds, as every writer of a
  // whole file does: a folder is refused (is_a_directory), and so is a file its owner made
  // read-only or that this process may not write (permission_denied); a file replaced passes its
  // permissions on to the temporary, and CommitReplacing then makes the replacement durable.
  std::error_code CreateReplacing(const std::filesystem::path& destination);
  // Whether the temporary made by CreateReplacing replaces a file that was there.
  bool replacesExisting() const { return replacesExisting_; }
  bool isOpen() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  const std::filesystem::path& path() const { return path_; }
  // The file the temporary will become (the target of a link, when the destination given was one).
  const std::filesystem::path& destination() const { return destination_; }

  // Appends all the bytes (short writes are continued).
  std::error_code Write(std::span<const std::uint8_t> bytes);
  std::error_code Write(std::string_view bytes);

  // Closes the temporary and renames it over the destination. `durable`: the bytes reach the disk
  // before the rename and the rename after it (a file the user had is being replaced). On failure the
  // temporary is removed and an existing destination stays as it was.
  std::error_code Commit(bool durable);
  // Commit, durable exactly when a file the user had is being replaced: a new file is left to the
  // system's write-back.
  std::error_code CommitReplacing() { return Commit(replacesExisting_); }
  // Closes and removes the temporary.
  void Discard();

 private:
  void Forget();

  int descriptor_ = -1;
  int registrySlot_ = -1;
  std::filesystem::path path_;
  std::filesystem::path destination_;
  bool replacesExisting_ = false;
};

// Whether a file that is there (`status`, from stat) may be replaced by this process: not when its
// owner made it read-only behind their back, nor when this process may not write it.
bool MayReplaceExistingFile(const std::filesystem::path& path, const struct stat& status);

// Writes `bytes` as the whole of `destination` through a temporary beside it. A file already there is
// replaced only once the new one is complete and on the disk, and keeps its permissions; a file its
// owner made read-only is not replaced (permission denied). Nothing is left behind on failure.
std::error_code WriteFileAtomically(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes);
std::error_code WriteFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

// Removes the temporaries of ours in `folder` that no living process holds (left by a run that was
// killed); gives how many were removed.
int SweepAbandonedTemporaries(const std::filesystem::path& folder);

// Removes every temporary this process holds. Only calls that are safe in a signal handler.
void RemoveLiveTemporariesFromSignalHandler();

}  // namespace kelvane
