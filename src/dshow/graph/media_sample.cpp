// Media sample buffer management.
#include "dshow/graph/media_sample.h"

#include <algorithm>

namespace kelvane::dshow {

// A length equal to the capacity is accepted. On refusal the old length stays.
bool MediaSample::setActualLength(std::size_t length) {
  if (length > buffer_.size()) return false;
  actualLength_ = length;
  return true;
}

// vector::resize keeps the existing bytes and zero-fills the new ones. A smaller capacity is
// ignored.
void MediaSample::reserve(std::size_t capacity) {
  if (capacity > buffer_.size()) buffer_.resize(capacity);
}

// Reserving first makes room for the copy. Bytes past the new length keep whatever a longer
// earlier content left there.
void MediaSample::assign(std::span<const std::uint8_t> bytes) {
  reserve(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer_.begin());
  actualLength_ = bytes.size();
}

// After this, the shared_ptr members point at the same header blocks and picture as `other`.
void MediaSample::copyPropertiesFrom(const MediaSample& other) {
  time_ = other.time_;
  mediaTime_ = other.mediaTime_;
  syncPoint_ = other.syncPoint_;
  preroll_ = other.preroll_;
  discontinuity_ = other.discontinuity_;
  mediaType_ = other.mediaType_;
  sourceHeaderBlocks_ = other.sourceHeaderBlocks_;
  decodedPicture_ = other.decodedPicture_;
}

void MediaSample::resetProperties() {
  time_.reset();
  mediaTime_.reset();
  syncPoint_ = false;
  preroll_ = false;
  discontinuity_ = false;
  mediaType_.reset();
  sourceHeaderBlocks_.reset();
  decodedPicture_.reset();
}

}  // namespace kelvane::dshow
