// Conversion of 24-bit pictures (blue, green, red bytes) to planar YUV for the DV encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/picture_view.h"
#include "formats/vector_clones.h"

namespace kelvane {

// How many pixels share one chroma sample: 4:4:4 none, 4:2:0 two by two (625/50 DV), 4:1:1 four
// side by side (525/60 DV).
enum class ChromaSubsampling { Yuv444, Yuv420, Yuv411 };

// The pixels that share one chroma sample: `width` side by side on each of `height` rows.
struct ChromaBlock {
  int width = 1;
  int height = 1;
};

constexpr ChromaBlock BlockOf(ChromaSubsampling subsampling) {
  switch (subsampling) {
    case ChromaSubsampling::Yuv420:
      return {2, 2};
    case ChromaSubsampling::Yuv411:
      return {4, 1};
    case ChromaSubsampling::Yuv444:
      break;
  }
  return {1, 1};
}

// The planes of a planar YUV picture the caller owns: luma at the picture's size, blue-difference
// and red-difference chroma at the subsampled size.
struct YuvPlanes {
  std::uint8_t* planes[3] = {};
  std::ptrdiff_t strides[3] = {};
};

// BT.601 in studio range (Y 16 to 235, Cb and Cr 16 to 240), the chroma of a block of pixels from
// the mean of their colours. False (nothing written) when the picture is empty or does not divide
// into whole chroma blocks.
// `loops` chooses the row loops (the same bytes either way).
bool ConvertBgrToYuv(ConstPictureView source, const YuvPlanes& target, ChromaSubsampling subsampling,
                     RowLoops loops = RowLoops::Fastest);

}  // namespace kelvane
