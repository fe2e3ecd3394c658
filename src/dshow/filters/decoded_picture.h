// A DV frame's picture as the decoder made it: the frame, its YUV planes and the RGB picture delivered from them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dshow/filters/ffmpeg_support.h"

namespace kelvane::dshow {

// Travels with the RGB picture (and the pictures a filter makes from it), so that an encoder can
// tell which parts are still as decoded (their bytes equal `rgb`) and take the planes back there,
// or the frame's own coded video where a whole segment is.
struct DecodedPicture {
  std::vector<std::uint8_t> frame;  // the DV frame decoded
  FramePtr planes;                  // libavcodec's picture: 4:2:0 (625/50) or 4:1:1 (525/60) planes
  // The decoder's picture: bottom-up rows of blue, green, red, packed tight. It is the buffer of
  // the sample the decoder delivers, lent rather than copied: it can be read only while that
  // sample is being delivered (by the filters it reaches, and with the pictures they make from it
  // and pass on at once), and it is empty after. A filter that changes that very buffer (in place)
  // changes these bytes too: a reader compares them with a picture in another buffer only.
  std::span<const std::uint8_t> rgb;
};

}  // namespace kelvane::dshow
