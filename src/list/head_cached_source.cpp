// A file read through one cached block of its first bytes and its latest small read.
#include "list/head_cached_source.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

HeadCachedByteSource::HeadCachedByteSource(const std::string& path, std::size_t headSize) : file_(path) {
  head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(headSize, file_.size())));
  head_.resize(file_.readAt(0, head_));
}

std::size_t HeadCachedByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset < head_.size()) {
    const std::size_t cached = std::min(out.size(), head_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), head_.data() + offset, cached);
    if (cached == out.size()) return cached;
    return cached + file_.readAt(head_.size(), out.subspan(cached));
  }
  if (out.empty()) return 0;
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
