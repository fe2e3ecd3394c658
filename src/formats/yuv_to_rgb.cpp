// BT.601 studio-range YUV to RGB in 14-bit fixed point, on colour planes the compiler turns into vector code.
#include "formats/yuv_to_rgb.h"

#include <algorithm>

#include "formats/vector_clones.h"

namespace kelvane {
namespace {

// 255/219 for luma; the chroma weights of the inverse matrix scaled by 255/224; in units of 2^-14.
constexpr int kShift = 14;
constexpr int kLuma = 19077;         // 1.164384
constexpr int kRedFromCr = 26149;    // 1.596027
constexpr int kGreenFromCb = -6419;  // -0.391762
constexpr int kGreenFromCr = -13320; // -0.812968
constexpr int kBlueFromCb = 33050;   // 2.017232
constexpr int kRounding = 1 << (kShift - 1);

constexpr int kChunkPixels = 256;

struct ChunkPlanes {
  std::int16_t cb[kChunkPixels];  // chroma - 128, one per pixel
  std::int16_t cr[kChunkPixels];
  std::uint8_t blue[kChunkPixels];
  std::uint8_t green[kChunkPixels];
  std::uint8_t red[kChunkPixels];
};

// Each chroma sample of a row minus 128, written for each of the `blockWidth` pixels it serves.
KELVANE_VECTOR_CLONES void SpreadInPairs(const std::uint8_t* chroma, int samples, std::int16_t* spread) {
  for (int c = 0; c < samples; ++c) {
    const auto value = static_cast<std::int16_t>(chroma[c] - 128);
    spread[2 * c] = value;
    spread[2 * c + 1] = value;
  }
}

KELVANE_VECTOR_CLONES void SpreadInFours(const std::uint8_t* chroma, int samples, std::int16_t* spread) {
  for (int c = 0; c < samples; ++c) {
    const auto value = static_cast<std::int16_t>(chroma[c] - 128);
    spread[4 * c] = value;
    spread[4 * c + 1] = value;
    spread[4 * c + 2] = value;
    spread[4 * c + 3] = value;
  }
}

KELVANE_VECTOR_CLONES void SpreadAlone(const std::uint8_t* chroma, int samples, std::int16_t* spread) {
  for (int c = 0; c < samples; ++c) spread[c] = static_cast<std::int16_t>(chroma[c] - 128);
}

void SpreadChroma(const std::uint8_t* chroma, int pixels, int blockWidth, std::int16_t* spread) {
  if (blockWidth == 4)
    SpreadInFours(chroma, pixels / 4, spread);
  else if (blockWidth == 2)
    SpreadInPairs(chroma, pixels / 2, spread);
  else
    SpreadAlone(chroma, pixels, spread);
}

std::uint8_t Clamped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

KELVANE_VECTOR_CLONES void Colours(const std::uint8_t* luma, int pixels, ChunkPlanes& chunk) {
  for (int x = 0; x < pixels; ++x) {
    const int y = kLuma * (luma[x] - 16) + kRounding;
    const int cb = chunk.cb[x];
    const int cr = chunk.cr[x];
    chunk.red[x] = Clamped((y + kRedFromCr * cr) >> kShift);
    chunk.green[x] = Clamped((y + kGreenFromCb * cb + kGreenFromCr * cr) >> kShift);
    chunk.blue[x] = Clamped((y + kBlueFromCb * cb) >> kShift);
  }
}

KELVANE_VECTOR_CLONES void Interleave(const ChunkPlanes& chunk, int pixels, std::uint8_t* bgr) {
  for (int x = 0; x < pixels; ++x) {
    bgr[3 * x] = chunk.blue[x];
    bgr[3 * x + 1] = chunk.green[x];
    bgr[3 * x + 2] = chunk.red[x];
  }
}

}  // namespace

bool ConvertYuvToBgr(const ConstYuvPlanes& source, PictureView target, ChromaSubsampling subsampling) {
  const int width = target.width;
  const int height = target.height;
  if (!target.rows || width <= 0 || height <= 0) return false;
  for (const std::uint8_t* plane : source.planes)
    if (!plane) return false;
  const ChromaBlock block = BlockOf(subsampling);
  if (width % block.width != 0 || height % block.height != 0) return false;

  ChunkPlanes chunk;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* luma = source.planes[0] + source.strides[0] * y;
    const std::uint8_t* cb = source.planes[1] + source.strides[1] * (y / block.height);
    const std::uint8_t* cr = source.planes[2] + source.strides[2] * (y / block.height);
    for (int first = 0; first < width; first += kChunkPixels) {
      const int count = std::min(kChunkPixels, width - first);
      SpreadChroma(cb + first / block.width, count, block.width, chunk.cb);
      SpreadChroma(cr + first / block.width, count, block.width, chunk.cr);
      Colours(luma + first, count, chunk);
      Interleave(chunk, count, target.row(y) + 3 * first);
    }
  }
  return true;
}

}  // namespace kelvane
