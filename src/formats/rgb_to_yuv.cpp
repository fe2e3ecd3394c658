// BT.601 studio-range RGB to YUV in 15-bit fixed point, on colour planes the compiler turns into vector code.
#include "formats/rgb_to_yuv.h"

#include <algorithm>

#include "formats/vector_clones.h"

namespace kelvane {
namespace {

// The BT.601 weights scaled to studio range (219/255 for luma, 224/255 for chroma), in units of
// 2^-15. Each chroma row sums to zero, so that grey stays at 128.
constexpr int kShift = 15;
constexpr int kYRed = 8414, kYGreen = 16519, kYBlue = 3208;
constexpr int kCbRed = -4857, kCbGreen = -9535, kCbBlue = 14392;
constexpr int kCrRed = 14392, kCrGreen = -12051, kCrBlue = -2341;
static_assert(kCbRed + kCbGreen + kCbBlue == 0 && kCrRed + kCrGreen + kCrBlue == 0);

// Offset and rounding half for the weighted sum of one pixel's colour, or of four pixels' colours.
constexpr int kLumaBase = (16 << kShift) + (1 << (kShift - 1));
constexpr int kChromaBase = (128 << kShift) + (1 << (kShift - 1));
constexpr int kChromaOfFourBase = (128 << (kShift + 2)) + (1 << (kShift + 1));

// Pixels per pass: their colour planes fit on the stack.
constexpr int kChunkPixels = 256;

struct ColourPlanes {
  std::uint8_t blue[kChunkPixels];
  std::uint8_t green[kChunkPixels];
  std::uint8_t red[kChunkPixels];
};

// Sums of the colours of four pixels each.
struct ColourSums {
  std::uint16_t blue[kChunkPixels / 2];
  std::uint16_t green[kChunkPixels / 2];
  std::uint16_t red[kChunkPixels / 2];
};

KELVANE_VECTOR_CLONES void SplitColours(const std::uint8_t* bgr, int count, ColourPlanes& planes) {
  for (int x = 0; x < count; ++x) {
    planes.blue[x] = bgr[3 * x];
    planes.green[x] = bgr[3 * x + 1];
    planes.red[x] = bgr[3 * x + 2];
  }
}

// The weighted sums are never negative and never reach 256 << shift: the results need no clamping.
KELVANE_VECTOR_CLONES void Luma(const ColourPlanes& planes, int count, std::uint8_t* luma) {
  for (int x = 0; x < count; ++x)
    luma[x] = static_cast<std::uint8_t>(
        (kLumaBase + kYRed * planes.red[x] + kYGreen * planes.green[x] + kYBlue * planes.blue[x]) >> kShift);
}

KELVANE_VECTOR_CLONES void Chroma(const ColourPlanes& planes, int count, std::uint8_t* cb, std::uint8_t* cr) {
  for (int x = 0; x < count; ++x) {
    const int blue = planes.blue[x], green = planes.green[x], red = planes.red[x];
    cb[x] = static_cast<std::uint8_t>((kChromaBase + kCbRed * red + kCbGreen * green + kCbBlue * blue) >> kShift);
    cr[x] = static_cast<std::uint8_t>((kChromaBase + kCrRed * red + kCrGreen * green + kCrBlue * blue) >> kShift);
  }
}

// Two by two pixels of the upper and lower planes per sum.
KELVANE_VECTOR_CLONES void SumSquares(const ColourPlanes& upper, const ColourPlanes& lower, int sums,
                                      ColourSums& out) {
  for (int x = 0; x < sums; ++x) {
    out.blue[x] = static_cast<std::uint16_t>(upper.blue[2 * x] + upper.blue[2 * x + 1] + lower.blue[2 * x] +
                                             lower.blue[2 * x + 1]);
    out.green[x] = static_cast<std::uint16_t>(upper.green[2 * x] + upper.green[2 * x + 1] + lower.green[2 * x] +
                                              lower.green[2 * x + 1]);
    out.red[x] = static_cast<std::uint16_t>(upper.red[2 * x] + upper.red[2 * x + 1] + lower.red[2 * x] +
                                            lower.red[2 * x + 1]);
  }
}

// Four pixels side by side per sum.
KELVANE_VECTOR_CLONES void SumRuns(const ColourPlanes& planes, int sums, ColourSums& out) {
  for (int x = 0; x < sums; ++x) {
    out.blue[x] = static_cast<std::uint16_t>(planes.blue[4 * x] + planes.blue[4 * x + 1] + planes.blue[4 * x + 2] +
                                             planes.blue[4 * x + 3]);
    out.green[x] = static_cast<std::uint16_t>(planes.green[4 * x] + planes.green[4 * x + 1] +
                                              planes.green[4 * x + 2] + planes.green[4 * x + 3]);
    out.red[x] = static_cast<std::uint16_t>(planes.red[4 * x] + planes.red[4 * x + 1] + planes.red[4 * x + 2] +
                                            planes.red[4 * x + 3]);
  }
}

// The chroma of the mean colour of four pixels, from their sums: the weights applied to the sum,
// rounded once.
KELVANE_VECTOR_CLONES void ChromaOfFour(const ColourSums& sums, int count, std::uint8_t* cb, std::uint8_t* cr) {
  for (int x = 0; x < count; ++x) {
    const int blue = sums.blue[x], green = sums.green[x], red = sums.red[x];
    cb[x] = static_cast<std::uint8_t>((kChromaOfFourBase + kCbRed * red + kCbGreen * green + kCbBlue * blue) >>
                                      (kShift + 2));
    cr[x] = static_cast<std::uint8_t>((kChromaOfFourBase + kCrRed * red + kCrGreen * green + kCrBlue * blue) >>
                                      (kShift + 2));
  }
}

}  // namespace

bool ConvertBgrToYuv(ConstPictureView source, const YuvPlanes& target, ChromaSubsampling subsampling) {
  const int width = source.width;
  const int height = source.height;
  if (!source.rows || width <= 0 || height <= 0) return false;
  for (std::uint8_t* plane : target.planes)
    if (!plane) return false;
  const ChromaBlock block = BlockOf(subsampling);
  if (width % block.width != 0 || height % block.height != 0) return false;

  auto planeRow = [&](int plane, int y) { return target.planes[plane] + target.strides[plane] * y; };
  ColourPlanes upper;
  ColourPlanes lower;
  ColourSums sums;
  // Rows one at a time, or two at a time for 4:2:0, in chunks whose length divides into chroma blocks.
  for (int y = 0; y < height; y += block.height) {
    for (int first = 0; first < width; first += kChunkPixels) {
      const int count = std::min(kChunkPixels, width - first);
      SplitColours(source.row(y) + 3 * first, count, upper);
      Luma(upper, count, planeRow(0, y) + first);
      switch (subsampling) {
        case ChromaSubsampling::Yuv444:
          Chroma(upper, count, planeRow(1, y) + first, planeRow(2, y) + first);
          break;
        case ChromaSubsampling::Yuv420:
          SplitColours(source.row(y + 1) + 3 * first, count, lower);
          Luma(lower, count, planeRow(0, y + 1) + first);
          SumSquares(upper, lower, count / 2, sums);
          ChromaOfFour(sums, count / 2, planeRow(1, y / 2) + first / 2, planeRow(2, y / 2) + first / 2);
          break;
        case ChromaSubsampling::Yuv411:
          SumRuns(upper, count / 4, sums);
          ChromaOfFour(sums, count / 4, planeRow(1, y) + first / 4, planeRow(2, y) + first / 4);
          break;
      }
    }
  }
  return true;
}

}  // namespace kelvane
