// A file read through one cached block of its first bytes, where an AVI file keeps its RIFF headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/byte_source.h"

namespace kelvane {

// The header walks read a few bytes at a time; with the first block of the file read once, those reads
// cost no system call. Reads that go past the block are read from the file as they come.
class HeadCachedByteSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultHeadSize = 64 * 1024;

  // Opens the file for reading; raises FileOpenError as FileByteSource does.
  explicit HeadCachedByteSource(const std::string& path, std::size_t headSize = kDefaultHeadSize);

  std::uint64_t size() const override { return file_.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileByteSource file_;
  std::vector<std::uint8_t> head_;
};

}  // namespace kelvane
