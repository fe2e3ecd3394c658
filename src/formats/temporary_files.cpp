// Temporaries beside a destination: O_TMPFILE made, locked before they get a name, a signal-safe table of the live ones.
#include "formats/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "formats/file_durability.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = ".kelvane-";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 100;

std::error_code LastError() { return {errno, std::generic_category()}; }

// The temporaries this process holds, for the signal clean-up: fixed storage, each slot's path
// complete before the slot is marked in use, so that a handler reading it mid-change sees either
// nothing or a whole path.
constexpr std::size_t kRegistrySlots = 64;
struct RegistrySlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
std::array<RegistrySlot, kRegistrySlots> gRegistry;
std::mutex gRegistryMutex;

int Register(const fs::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return -1;
  std::lock_guard lock(gRegistryMutex);
  for (std::size_t i = 0; i < gRegistry.size(); ++i) {
    RegistrySlot& slot = gRegistry[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.used.store(true, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;  // a full table: the temporary is still removed by its owner and by a later sweep
}

void Unregister(int slot) {
  if (slot < 0) return;
  std::lock_guard lock(gRegistryMutex);
  gRegistry[static_cast<std::size_t>(slot)].used.store(false, std::memory_order_release);
}

std::string RandomSuffix() {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kCharacters) - 2);
  std::string suffix;
  for (std::size_t i = 0; i < kRandomLength; ++i) suffix += kCharacters[pick(generator)];
  return suffix;
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A file made without a name and locked, then linked under a free hidden name: no other run ever
// sees the name without the lock. Where the file system cannot make unnamed files, the name is made
// first and locked at once.
int CreateLocked(const fs::path& folder, const std::string& destinationName, fs::path& created, std::error_code& error) {
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    if (::flock(unnamed, LOCK_EX | LOCK_NB) != 0) {
      error = LastError();
      ::close(unnamed);
      return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const fs::path candidate = folder / TemporaryNameFor(destinationName);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        created = candidate;
        return unnamed;
      }
      if (errno != EEXIST) break;
    }
    const int failure = errno;
    ::close(unnamed);
    // Without /proc, or on a file system that cannot link an unnamed file: the named way below.
    if (failure != ENOENT && failure != EPERM && failure != EOPNOTSUPP && failure != EXDEV) {
      error = {failure, std::generic_category()};
      return -1;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = LastError();
    return -1;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path candidate = folder / TemporaryNameFor(destinationName);
    const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      error = LastError();
      return -1;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      error = LastError();
      ::close(descriptor);
      ::unlink(candidate.c_str());
      return -1;
    }
    created = candidate;
    return descriptor;
  }
  error = std::make_error_code(std::errc::file_exists);
  return -1;
}

}  // namespace

std::string TemporaryNameFor(const std::string& destinationName) {
  const std::size_t fixed = 1 + kMarker.size() + kRandomLength;
  const std::size_t kept = std::min(destinationName.size(), static_cast<std::size_t>(NAME_MAX) - fixed);
  std::string name(1, '.');
  name.append(destinationName, 0, kept);
  name += kMarker;
  name += RandomSuffix();
  return name;
}

bool IsTemporaryName(std::string_view fileName) {
  if (fileName.size() < 1 + kMarker.size() + kRandomLength || fileName.front() != '.') return false;
  const std::string_view suffix = fileName.substr(fileName.size() - kRandomLength);
  for (const char c : suffix)
    if (!IsNameCharacter(c)) return false;
  return fileName.substr(fileName.size() - kRandomLength - kMarker.size(), kMarker.size()) == kMarker;
}

TemporaryBeside::~TemporaryBeside() { Discard(); }

TemporaryBeside::TemporaryBeside(TemporaryBeside&& other) noexcept
    : descriptor_(other.descriptor_),
      registrySlot_(other.registrySlot_),
      path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      replacesExisting_(other.replacesExisting_) {
  other.descriptor_ = -1;
  other.registrySlot_ = -1;
  other.path_.clear();
}

TemporaryBeside& TemporaryBeside::operator=(TemporaryBeside&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  descriptor_ = other.descriptor_;
  registrySlot_ = other.registrySlot_;
  path_ = std::move(other.path_);
  destination_ = std::move(other.destination_);
  replacesExisting_ = other.replacesExisting_;
  other.descriptor_ = -1;
  other.registrySlot_ = -1;
  other.path_.clear();
  return *this;
}

std::error_code TemporaryBeside::Create(const fs::path& destination) {
  Discard();
  std::error_code error;
  fs::path target = destination;
  // Written through a link: the link stays and names the new file.
  if (fs::is_symlink(fs::symlink_status(destination, error))) {
    target = fs::weakly_canonical(destination, error);
    if (error) return error;
  }
  error.clear();
  if (target.filename().empty()) return std::make_error_code(std::errc::is_a_directory);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path created;
  const int descriptor = CreateLocked(folder, target.filename().string(), created, error);
  if (descriptor < 0) return error;
  descriptor_ = descriptor;
  path_ = created;
  destination_ = target;
  registrySlot_ = Register(path_);
  return {};
}

std::error_code TemporaryBeside::Write(std::span<const std::uint8_t> bytes) {
  if (descriptor_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (count == 0) return std::make_error_code(std::errc::no_space_on_device);
    written += static_cast<std::size_t>(count);
  }
  return {};
}

std::error_code TemporaryBeside::Write(std::string_view bytes) {
  return Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::error_code TemporaryBeside::Commit(bool durable) {
  if (descriptor_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  std::error_code error;
  if (durable && ::fsync(descriptor_) != 0) error = LastError();
  // The name goes to its final place while the lock is still held, so that no sweep can take the
  // temporary for an abandoned one between the close and the rename.
  if (!error && ::rename(path_.c_str(), destination_.c_str()) != 0) error = LastError();
  if (error) {
    Discard();
    return error;
  }
  Forget();
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  // Errors of a close after the rename are those of write-back; they are not hidden.
  if (closed != 0) return LastError();
  if (durable) SyncFolderToDisk(destination_.parent_path().empty() ? fs::path(".") : destination_.parent_path());
  return {};
}

void TemporaryBeside::Discard() {
  if (descriptor_ >= 0) {
    if (!path_.empty()) ::unlink(path_.c_str());  // before the close: the lock guards the name until it is gone
    ::close(descriptor_);
  }
  descriptor_ = -1;
  Forget();
}

void TemporaryBeside::Forget() {
  replacesExisting_ = false;
  Unregister(registrySlot_);
  registrySlot_ = -1;
  path_.clear();
}

bool MayReplaceExistingFile(const fs::path& path, const struct stat& status) {
  // A file its owner made read-only is not replaced behind their back.
  return (status.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::error_code TemporaryBeside::CreateReplacing(const fs::path& destination) {
  Discard();
  struct stat existing {};
  const bool exists = ::stat(destination.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!MayReplaceExistingFile(destination, existing)) return std::make_error_code(std::errc::permission_denied);
  }
  if (std::error_code error = Create(destination)) return error;
  replacesExisting_ = exists;
  if (exists) {
    [[maybe_unused]] const int kept = ::fchmod(descriptor_, existing.st_mode & 07777);
  }
  return {};
}

std::error_code WriteFileAtomically(const fs::path& destination, std::span<const std::uint8_t> bytes) {
  TemporaryBeside temporary;
  if (std::error_code error = temporary.CreateReplacing(destination)) return error;
  if (std::error_code error = temporary.Write(bytes)) return error;
  return temporary.CommitReplacing();
}

std::error_code WriteFileAtomically(const fs::path& destination, std::string_view bytes) {
  return WriteFileAtomically(destination, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int SweepAbandonedTemporaries(const fs::path& folder) {
  DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!directory) return 0;
  const int folderDescriptor = ::dirfd(directory);
  int removed = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int descriptor = ::openat(folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Only a regular file whose lock no process holds, and still the file under that name.
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev && ::unlinkat(folderDescriptor, entry->d_name, 0) == 0)
      ++removed;
    ::close(descriptor);
  }
  ::closedir(directory);
  return removed;
}

void RemoveLiveTemporariesFromSignalHandler() {
  for (RegistrySlot& slot : gRegistry)
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
}

}  // namespace kelvane
