// A file read through one cached block of its first bytes, where an AVI file keeps its RIFF headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/byte_source.h"

namespace kelvane {

// The header walks read a few bytes at a time; with the first block of the file read once, those reads
// cost no system call. A read that goes past the block takes what the block holds of it and reads the
// rest from the file. Of the small reads past the block (chunk headers), the latest is kept, as the
// RIFF walk and the index reader both read the index's header in turn.
class HeadCachedByteSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultHeadSize = 32 * 1024;

  // Opens the file for reading; raises FileOpenError as FileByteSource does.
  explicit HeadCachedByteSource(const std::string& path, std::size_t headSize = kDefaultHeadSize);

  std::uint64_t size() const override { return file_.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  static constexpr std::size_t kKeptReadSize = 16;

  FileByteSource file_;
  std::unique_ptr<std::uint8_t[]> head_;  // filled by the read, never cleared before
  std::size_t headSize_ = 0;
  std::uint64_t keptReadOffset_ = 0;
  std::size_t keptReadSize_ = 0;  // 0: none kept
  std::array<std::uint8_t, kKeptReadSize> keptRead_{};
};

}  // namespace kelvane
