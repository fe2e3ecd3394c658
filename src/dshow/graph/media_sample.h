// One buffer of media flowing through a graph, with its times and flags.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dshow/graph/media_type.h"

namespace kelvane {
struct SourceHeaderBlocks;
}

namespace kelvane::dshow {

struct DecodedPicture;

class MediaSample {
 public:
  MediaSample() = default;
  explicit MediaSample(std::size_t capacity) : buffer_(capacity) {}

  // The whole buffer (GetPointer) and the part that holds data (actual length).
  std::uint8_t* pointer() { return buffer_.data(); }
  std::span<std::uint8_t> buffer() { return buffer_; }
  std::span<const std::uint8_t> data() const { return {buffer_.data(), actualLength_}; }
  std::span<std::uint8_t> data() { return {buffer_.data(), actualLength_}; }
  std::size_t capacity() const { return buffer_.size(); }
  std::size_t actualLength() const { return actualLength_; }
  // Lengths beyond the capacity are refused (false).
  bool setActualLength(std::size_t length);
  // Grows the buffer when needed (never shrinks it).
  void reserve(std::size_t capacity);
  // Copies `bytes` in, growing the buffer when needed.
  void assign(std::span<const std::uint8_t> bytes);

  struct Times {
    std::int64_t start = 0;
    std::int64_t stop = 0;
  };
  const std::optional<Times>& time() const { return time_; }
  void setTime(std::optional<Times> times) { time_ = times; }
  const std::optional<Times>& mediaTime() const { return mediaTime_; }
  void setMediaTime(std::optional<Times> times) { mediaTime_ = times; }

  bool isSyncPoint() const { return syncPoint_; }
  void setSyncPoint(bool on) { syncPoint_ = on; }
  bool isPreroll() const { return preroll_; }
  void setPreroll(bool on) { preroll_ = on; }
  bool isDiscontinuity() const { return discontinuity_; }
  void setDiscontinuity(bool on) { discontinuity_ = on; }

  // A media type attached when the stream's type changes with this sample.
  const std::optional<MediaType>& mediaType() const { return mediaType_; }
  void setMediaType(std::optional<MediaType> type) { mediaType_ = std::move(type); }

  // The header blocks the scene detector kept when the DV frame this sample comes from passed it.
  // They travel with the sample and the samples made from it, so that the header rewriter puts
  // back the packs of the very frame a re-encoded frame shows, however late it gets there.
  const std::shared_ptr<const SourceHeaderBlocks>& sourceHeaderBlocks() const { return sourceHeaderBlocks_; }
  void setSourceHeaderBlocks(std::shared_ptr<const SourceHeaderBlocks> blocks) { sourceHeaderBlocks_ = std::move(blocks); }

  // The decoded frame an RGB picture comes from, when its decoder keeps them. It travels with the
  // samples made from the picture; whoever reads it compares the bytes, it is no promise that the
  // picture is still the one decoded.
  const std::shared_ptr<const DecodedPicture>& decodedPicture() const { return decodedPicture_; }
  void setDecodedPicture(std::shared_ptr<const DecodedPicture> picture) { decodedPicture_ = std::move(picture); }

  // Copies every property but the buffer and length (for transforms that make a new sample).
  void copyPropertiesFrom(const MediaSample& other);
  // Clears times, flags and attached type, keeping the buffer for reuse.
  void resetProperties();

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t actualLength_ = 0;
  std::optional<Times> time_;
  std::optional<Times> mediaTime_;
  bool syncPoint_ = false;
  bool preroll_ = false;
  bool discontinuity_ = false;
  std::optional<MediaType> mediaType_;
  std::shared_ptr<const SourceHeaderBlocks> sourceHeaderBlocks_;
  std::shared_ptr<const DecodedPicture> decodedPicture_;
};

}  // namespace kelvane::dshow
