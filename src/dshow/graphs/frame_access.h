// Frame-by-frame access to a video: the packs of a frame and its picture (the preview gives it, or a file reader without a graph).
#pragma once

#include <QImage>
#include <cstdint>

#include "formats/dv_scenedetect.h"

namespace kelvane::dshow {

class FrameAccess {
 public:
  virtual ~FrameAccess() = default;
  virtual std::uint32_t FrameCount() const = 0;
  virtual double FramesPerSecond() const = 0;
  // False when the frame is beyond the end or cannot be read; the current frame then stays.
  virtual bool SeekToFrame(std::uint32_t frame) = 0;
  // The detector's record of the current frame.
  virtual FrameInfo CurrentFrameInfo() const = 0;
  // The current frame's picture, full size, 24-bit RGB; null when it cannot be decoded.
  virtual QImage CurrentPicture() = 0;
};

}  // namespace kelvane::dshow
