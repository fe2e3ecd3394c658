// A file read through one cached block of its first bytes and its latest small read.
#include "list/head_cached_source.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

HeadCachedByteSource::HeadCachedByteSource(const std::string& path, std::size_t headSize) : file_(path) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(headSize, file_.size()));
  head_ = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
  headSize_ = file_.readAt(0, std::span(head_.get(), wanted));
}

std::size_t HeadCachedByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (out.empty()) return 0;  // an empty view may have no address to copy to
  if (offset < headSize_) {
    const std::size_t cached = std::min(out.size(), headSize_ - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), head_.get() + offset, cached);
    if (cached == out.size()) return cached;
    return cached + file_.readAt(headSize_, out.subspan(cached));
  }
  if (out.size() == keptReadSize_ && offset == keptReadOffset_) {
    std::memcpy(out.data(), keptRead_.data(), out.size());
    return out.size();
  }
  const std::size_t got = file_.readAt(offset, out);
  if (out.size() <= kKeptReadSize && got == out.size()) {
    std::memcpy(keptRead_.data(), out.data(), got);
    keptReadOffset_ = offset;
    keptReadSize_ = got;
  }
  return got;
}

}  // namespace kelvane
