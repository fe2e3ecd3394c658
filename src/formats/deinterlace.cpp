// Comb detection, noise removal and interpolation on the odd rows of a picture, in integers.
#include "deinterlace.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace kelvane {
namespace {

constexpr int kCombThreshold = 3000;

// How strongly the pixel at c lies above or below both of its vertical neighbours a and b,
// weighting red 3, green 6 and blue 1 as the eye does.
inline int Comb(const std::uint8_t* a, const std::uint8_t* c, const std::uint8_t* b) {
  const int blue = (a[0] - c[0]) * (b[0] - c[0]);
  const int green = (a[1] - c[1]) * (b[1] - c[1]);
  const int red = (a[2] - c[2]) * (b[2] - c[2]);
  return 3 * red + 6 * green + blue;
}

std::mutex gSharedPlanesMutex;
std::vector<std::uint8_t> gSharedWork1;
std::vector<std::uint8_t> gSharedWork2;

}  // namespace

PictureView BottomUpPicture(std::span<std::uint8_t> buffer, int width, int height) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
  if (width <= 0 || height <= 0 || buffer.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
    return {};
  return {buffer.data() + stride * (height - 1), width, height, -stride};
}

ConstPictureView BottomUpPicture(std::span<const std::uint8_t> buffer, int width, int height) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
  if (width <= 0 || height <= 0 || buffer.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
    return {};
  return {buffer.data() + stride * (height - 1), width, height, -stride};
}

std::size_t DeinterlaceWorkSize(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

bool DeinterlaceFrame(ConstPictureView source, PictureView result, std::span<std::uint8_t> work1,
                      std::span<std::uint8_t> work2) {
  const int width = source.width;
  const int height = source.height;
  if (!source.rows || !result.rows || width <= 0 || height <= 0 || result.width != width || result.height != height)
    return false;
  const std::size_t planeSize = DeinterlaceWorkSize(width, height);
  if (work1.size() < planeSize || work2.size() < planeSize) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;

  // 1. The result starts as the source.
  for (int y = 0; y < height; ++y) std::memcpy(result.row(y), source.row(y), rowBytes);

  // 2. Comb detection on the odd rows that have a row below them.
  for (int y = 1; y < height - 1; y += 2) {
    const std::uint8_t* above = source.row(y - 1);
    const std::uint8_t* here = source.row(y);
    const std::uint8_t* below = source.row(y + 1);
    std::uint8_t* marks = work1.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x)
      marks[x] = Comb(above + 3 * x, here + 3 * x, below + 3 * x) > kCombThreshold ? 1 : 0;
  }
  if (height % 2 == 0)  // the last row is odd and has no row below: never marked
    std::memset(work1.data() + static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(width), 0,
                static_cast<std::size_t>(width));

  // 3. Noise removal: a tooth counts only with a marked horizontal neighbour.
  for (int y = 1; y < height; y += 2) {
    const std::uint8_t* marks = work1.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* kept = work2.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      const bool left = x > 0 && marks[x - 1];
      const bool right = x < width - 1 && marks[x + 1];
      kept[x] = marks[x] && (left || right) ? 1 : 0;
    }
  }

  // 4. Interpolation of the kept teeth from the source's rows above and below.
  for (int y = 1; y < height - 1; y += 2) {
    const std::uint8_t* kept = work2.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::uint8_t* above = source.row(y - 1);
    const std::uint8_t* below = source.row(y + 1);
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < width; ++x) {
      if (!kept[x]) continue;
      for (int c = 0; c < 3; ++c)
        out[3 * x + c] = static_cast<std::uint8_t>((above[3 * x + c] + below[3 * x + c]) / 2);
    }
  }
  return true;
}

bool DeinterlaceFrame(ConstPictureView source, PictureView result) {
  std::lock_guard lock(gSharedPlanesMutex);
  const std::size_t planeSize = DeinterlaceWorkSize(source.width, source.height);
  if (gSharedWork1.size() < planeSize) gSharedWork1.resize(planeSize);
  if (gSharedWork2.size() < planeSize) gSharedWork2.resize(planeSize);
  return DeinterlaceFrame(source, result, gSharedWork1, gSharedWork2);
}

}  // namespace kelvane
