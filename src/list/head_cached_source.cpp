// A file read through one cached block of its first bytes.
#include "list/head_cached_source.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

HeadCachedByteSource::HeadCachedByteSource(const std::string& path, std::size_t headSize) : file_(path) {
  head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(headSize, file_.size())));
  head_.resize(file_.readAt(0, head_));
}

std::size_t HeadCachedByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset <= head_.size() && out.size() <= head_.size() - offset) {
    if (!out.empty()) std::memcpy(out.data(), head_.data() + offset, out.size());
    return out.size();
  }
  return file_.readAt(offset, out);
}

}  // namespace kelvane
