// Conversion of planar YUV pictures from the DV decoder to 24-bit pictures (blue, green, red bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/picture_view.h"
#include "formats/rgb_to_yuv.h"

namespace kelvane {

// The planes of a planar YUV picture the caller owns, read only.
struct ConstYuvPlanes {
  const std::uint8_t* planes[3] = {};
  std::ptrdiff_t strides[3] = {};
};

// BT.601 in studio range back to full-range RGB, clamped; each chroma sample serves every pixel of
// its block (4:2:0 two by two, 4:1:1 four side by side). The target's size is the picture's. False
// (nothing written) when the picture is empty or does not divide into whole chroma blocks.
// `loops` chooses the row loops (the same bytes either way).
bool ConvertYuvToBgr(const ConstYuvPlanes& source, PictureView target, ChromaSubsampling subsampling,
                     RowLoops loops = RowLoops::Fastest);

}  // namespace kelvane
