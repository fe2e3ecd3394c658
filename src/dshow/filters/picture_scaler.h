// Colour conversion and scaling with libswscale, each picture split between threads.
#pragma once

#include <cstdint>

#include "dshow/filters/ffmpeg_support.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kelvane::dshow {

// One libswscale context made for a pair of picture layouts, which cuts every picture into bands
// converted side by side on all cores (except into 4:2:0 formats, where the bands would show); the
// result is the one of a single thread. The pictures are the caller's planes, walked with the
// caller's strides (negative for bottom-up rows, doubled for one field of an interlaced picture);
// nothing is copied.
class PictureScaler {
 public:
  struct Layout {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool operator==(const Layout&) const = default;
  };

  // Makes the context unless it is already made for these layouts, flags and threads; false when
  // libswscale refuses them (nothing is then usable until a later call succeeds). `threads` caps
  // the bands each picture is cut into (0: one per processor).
  bool Prepare(const Layout& source, const Layout& destination, int flags, int threads = 0);
  // Converts the whole source picture into the destination planes; false on failure.
  bool Scale(const std::uint8_t* const source[4], const int sourceStrides[4], std::uint8_t* const destination[4],
             const int destinationStrides[4]);
  void Reset();

  // Whether pictures converted into `destination` are cut into bands for all cores (false: one
  // thread does the whole picture, so that the caller may run several conversions side by side).
  static bool SplitsBetweenThreads(AVPixelFormat destination);

 private:
  ScaleContextPtr context_;
  Layout source_;
  Layout destination_;
  int flags_ = 0;
  int threads_ = 0;
  FramePtr sourceFrame_;
  FramePtr destinationFrame_;
};

}  // namespace kelvane::dshow
