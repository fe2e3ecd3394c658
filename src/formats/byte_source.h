// Random-access byte sources (a file on disk or a buffer in memory) and the typed file errors.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace kelvane {

// Raised when a file cannot be opened, read or written; carries the path and the system's reason
// (in words, and its error number when the system gave one).
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, const std::string& what, int systemError = 0);
  const std::string& path() const { return path_; }
  int systemError() const { return systemError_; }

 private:
  std::string path_;
  int systemError_ = 0;
};

class FileOpenError : public FileError {
 public:
  using FileError::FileError;
};

// Reads bytes at absolute offsets. readAt returns how many bytes arrived (fewer at the end).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

  // True only when every byte of `out` could be read.
  bool readExact(std::uint64_t offset, std::span<std::uint8_t> out) { return readAt(offset, out) == out.size(); }
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

enum class FileAccess { Read, ReadWrite };

// A file opened for reading, or for reading and writing in place; other readers and writers may
// share it. The size is taken at opening.
class FileByteSource final : public ByteSource {
 public:
  // Throws FileOpenError when the path cannot be opened so or is not a regular file.
  explicit FileByteSource(const std::string& path, FileAccess access = FileAccess::Read);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t size() const override { return size_; }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  const std::string& path() const { return path_; }

  // Writes every byte of `bytes` at `offset`; false on any error (only for FileAccess::ReadWrite).
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

 private:
  std::string path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace kelvane
