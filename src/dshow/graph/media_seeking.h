// Positions of a graph's source: duration, current position and new start/stop positions.
#pragma once

#include <cstdint>
#include <optional>

#include "dshow/graph/hresult.h"

namespace kelvane::dshow {

enum class TimeFormat { MediaTime, Frame };

// Positions are media times (100 ns units) or frame numbers, by the time format in effect.
class MediaSeeking {
 public:
  virtual ~MediaSeeking() = default;
  virtual HRESULT SetTimeFormat(TimeFormat format) = 0;
  virtual TimeFormat GetTimeFormat() const = 0;
  virtual std::int64_t GetDuration() const = 0;
  // Where the stream is: the start of the last sample delivered, or the start position before any.
  virtual std::int64_t GetCurrentPosition() const = 0;
  virtual std::int64_t GetStopPosition() const = 0;
  // Absolute positions; a missing value keeps the one in effect. Out-of-range values are clamped.
  virtual HRESULT SetPositions(std::optional<std::int64_t> current, std::optional<std::int64_t> stop) = 0;
};

}  // namespace kelvane::dshow
