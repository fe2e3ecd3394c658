// Comb detection, noise removal and interpolation on the odd rows of a picture, in integers.
#include "deinterlace.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "formats/avx2_rows.h"
#include "formats/vector_clones.h"

namespace kelvane {
namespace {

constexpr int kCombThreshold = 3000;

// The row loops are built for AVX2 too: they are most of the time of a conversion that deinterlaces.

// Pixels per pass of the comb detection: its products fit on the stack.
constexpr int kCombChunkPixels = 256;

// Marks 1 where the pixel of `here` lies above or below both of its vertical neighbours, weighting red 3,
// green 6 and blue 1 as the eye does, by more than the threshold: a comb tooth. In integers; the
// products are made byte by byte first, a loop the compiler turns into vector code.
KELVANE_ROW_LOOP_BODY void MarkTeethFromBody(const std::uint8_t* above, const std::uint8_t* here,
                                             const std::uint8_t* below, int start, int width, std::uint8_t* marks) {
  std::int32_t products[3 * kCombChunkPixels];
  for (int first = start; first < width; first += kCombChunkPixels) {
    const int count = std::min(kCombChunkPixels, width - first);
    const std::uint8_t* a = above + 3 * first;
    const std::uint8_t* c = here + 3 * first;
    const std::uint8_t* b = below + 3 * first;
    for (int i = 0; i < 3 * count; ++i) products[i] = (a[i] - c[i]) * (b[i] - c[i]);
    for (int x = 0; x < count; ++x) {
      const std::int32_t comb = products[3 * x] + 6 * products[3 * x + 1] + 3 * products[3 * x + 2];  // B, G, R
      marks[first + x] = comb > kCombThreshold ? 1 : 0;
    }
  }
}
KELVANE_ROW_LOOP(MarkTeethFrom,
                 (const std::uint8_t* above, const std::uint8_t* here, const std::uint8_t* below, int start, int width,
                  std::uint8_t* marks),
                 (above, here, below, start, width, marks))

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The same, 16 pixels at a time: each row's colours split into planes of 16-bit differences, the
// weighted products summed by multiply-adds (blue with green, red with zero).
KELVANE_AVX2_LOOP void MarkTeethAvx2(const std::uint8_t* above, const std::uint8_t* here, const std::uint8_t* below,
                                     int width, std::uint8_t* marks) {
  const __m256i threshold = _mm256_set1_epi32(kCombThreshold);
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const auto load = [x](const std::uint8_t* row, __m128i (&parts)[3]) {
      const auto* bytes = reinterpret_cast<const __m128i*>(row + 3 * x);
      parts[0] = _mm_loadu_si128(bytes);
      parts[1] = _mm_loadu_si128(bytes + 1);
      parts[2] = _mm_loadu_si128(bytes + 2);
    };
    __m128i a[3], c[3], b[3];
    load(above, a);
    load(here, c);
    load(below, b);
    __m256i toAbove[3], toBelow[3];  // per colour: above − here, below − here
    for (int colour = 0; colour < 3; ++colour) {
      const __m256i middle = _mm256_cvtepu8_epi16(avx2::SplitSixteen(c, colour));
      toAbove[colour] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(avx2::SplitSixteen(a, colour)), middle);
      toBelow[colour] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(avx2::SplitSixteen(b, colour)), middle);
    }
    const __m256i green = _mm256_mullo_epi16(toAbove[1], _mm256_set1_epi16(6));
    const __m256i red = _mm256_mullo_epi16(toAbove[2], _mm256_set1_epi16(3));
    const __m256i low = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi16(toAbove[0], green), _mm256_unpacklo_epi16(toBelow[0], toBelow[1])),
        _mm256_madd_epi16(_mm256_unpacklo_epi16(red, zero), _mm256_unpacklo_epi16(toBelow[2], zero)));
    const __m256i high = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi16(toAbove[0], green), _mm256_unpackhi_epi16(toBelow[0], toBelow[1])),
        _mm256_madd_epi16(_mm256_unpackhi_epi16(red, zero), _mm256_unpackhi_epi16(toBelow[2], zero)));
    avx2::StoreSixteenBytes(_mm256_srli_epi32(_mm256_cmpgt_epi32(low, threshold), 31),
                            _mm256_srli_epi32(_mm256_cmpgt_epi32(high, threshold), 31), marks + x);
  }
  MarkTeethFrom(above, here, below, x, width, marks);
}
#endif

void MarkTeeth(const std::uint8_t* above, const std::uint8_t* here, const std::uint8_t* below, int width,
               std::uint8_t* marks) {
#ifdef KELVANE_HAVE_AVX2_LOOPS
  if (UseAvx2Loops(RowLoops::Fastest)) return MarkTeethAvx2(above, here, below, width, marks);
#endif
  MarkTeethFrom(above, here, below, 0, width, marks);
}

// Noise removal: a tooth counts only with a marked horizontal neighbour.
KELVANE_ROW_LOOP_BODY void KeepTeethWithNeighboursBody(const std::uint8_t* marks, int width, std::uint8_t* kept) {
  if (width == 1) {
    kept[0] = 0;
    return;
  }
  kept[0] = marks[0] & marks[1];
  for (int x = 1; x < width - 1; ++x) kept[x] = marks[x] & (marks[x - 1] | marks[x + 1]);
  kept[width - 1] = marks[width - 1] & marks[width - 2];
}
KELVANE_ROW_LOOP(KeepTeethWithNeighbours, (const std::uint8_t* marks, int width, std::uint8_t* kept),
                 (marks, width, kept))

// Each kept pixel of `out` becomes the mean of the pixels above and below it. Without a branch per
// pixel: the kept flags are spread over the pixels' three bytes, and every byte takes the mean or
// keeps its value through that mask.
KELVANE_ROW_LOOP_BODY void InterpolateKeptBody(const std::uint8_t* above, const std::uint8_t* below,
                                               const std::uint8_t* kept, int width, std::uint8_t* out) {
  std::uint8_t byteMask[3 * kCombChunkPixels];
  for (int first = 0; first < width; first += kCombChunkPixels) {
    const int count = std::min(kCombChunkPixels, width - first);
    // Most of a still picture has no teeth: such a run is left as it is.
    std::uint8_t anyKept = 0;
    for (int x = 0; x < count; ++x) anyKept |= kept[first + x];
    if (!anyKept) continue;
    for (int x = 0; x < count; ++x) {
      const auto mask = static_cast<std::uint8_t>(kept[first + x] ? 0xFF : 0x00);
      byteMask[3 * x] = mask;
      byteMask[3 * x + 1] = mask;
      byteMask[3 * x + 2] = mask;
    }
    const std::uint8_t* a = above + 3 * first;
    const std::uint8_t* b = below + 3 * first;
    std::uint8_t* o = out + 3 * first;
    for (int i = 0; i < 3 * count; ++i) {
      const auto mean = static_cast<std::uint8_t>((a[i] + b[i]) / 2);
      o[i] = static_cast<std::uint8_t>((mean & byteMask[i]) | (o[i] & ~byteMask[i]));
    }
  }
}
KELVANE_ROW_LOOP(InterpolateKept,
                 (const std::uint8_t* above, const std::uint8_t* below, const std::uint8_t* kept, int width,
                  std::uint8_t* out),
                 (above, below, kept, width, out))

std::mutex gSharedPlanesMutex;
std::vector<std::uint8_t> gSharedWork1;
std::vector<std::uint8_t> gSharedWork2;

std::uint8_t* PlaneRow(std::span<std::uint8_t> plane, int y, int width) {
  return plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
}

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

  // The result starts as the source: the even rows and every pixel that is no comb tooth stay.
  for (int y = 0; y < height; ++y) std::memcpy(result.row(y), source.row(y), rowBytes);

  // The teeth of the odd rows, where the picture moved between the two fields; only a row with a
  // row below it can be judged.
  for (int y = 1; y < height - 1; y += 2)
    MarkTeeth(source.row(y - 1), source.row(y), source.row(y + 1), width, PlaneRow(work1, y, width));
  if (height % 2 == 0)  // the last row is odd and has no row below: never marked
    std::memset(PlaneRow(work1, height - 1, width), 0, static_cast<std::size_t>(width));

  // A lone mark is noise rather than a comb: only the teeth with a marked neighbour are kept.
  for (int y = 1; y < height; y += 2)
    KeepTeethWithNeighbours(PlaneRow(work1, y, width), width, PlaneRow(work2, y, width));

  // Each kept tooth becomes the mean of the source's rows above and below it.
  for (int y = 1; y < height - 1; y += 2)
    InterpolateKept(source.row(y - 1), source.row(y + 1), PlaneRow(work2, y, width), width, result.row(y));
  return true;
}

bool DeinterlaceFrame(ConstPictureView source, PictureView result) {
  std::lock_guard lock(gSharedPlanesMutex);
  const std::size_t planeSize = DeinterlaceWorkSize(source.width, source.height);
  if (gSharedWork1.size() < planeSize) gSharedWork1.resize(planeSize);
  if (gSharedWork2.size() < planeSize) gSharedWork2.resize(planeSize);
  return DeinterlaceFrame(source, result, gSharedWork1, gSharedWork2);
}

bool DeinterlaceFrameInPlace(PictureView picture, std::span<std::uint8_t> rowWork) {
  const int width = picture.width;
  const int height = picture.height;
  if (!picture.rows || width <= 0 || height <= 0) return false;
  const auto rowSize = static_cast<std::size_t>(width);
  if (rowWork.size() < 2 * rowSize) return false;
  std::uint8_t* marks = rowWork.data();
  std::uint8_t* kept = rowWork.data() + rowSize;
  // An odd row is changed only after its own marks are made, from the even rows around it, which
  // are never changed: the result is the one of the form with a separate source.
  for (int y = 1; y < height - 1; y += 2) {
    MarkTeeth(picture.row(y - 1), picture.row(y), picture.row(y + 1), width, marks);
    KeepTeethWithNeighbours(marks, width, kept);
    InterpolateKept(picture.row(y - 1), picture.row(y + 1), kept, width, picture.row(y));
  }
  return true;
}

}  // namespace kelvane
