// BT.601 studio-range RGB to YUV in 15-bit fixed point, on colour planes the compiler turns into vector code.
#include "formats/rgb_to_yuv.h"

#include <algorithm>
#include <array>

#include "formats/avx2_rows.h"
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

// Pixels `from` to `count` of the chunk (the hand-written loops leave the last few to these).
KELVANE_ROW_LOOP_BODY void SplitColoursFromBody(const std::uint8_t* bgr, int from, int count, ColourPlanes& planes) {
  for (int x = from; x < count; ++x) {
    planes.blue[x] = bgr[3 * x];
    planes.green[x] = bgr[3 * x + 1];
    planes.red[x] = bgr[3 * x + 2];
  }
}
KELVANE_ROW_LOOP(SplitColoursFrom, (const std::uint8_t* bgr, int from, int count, ColourPlanes& planes),
                 (bgr, from, count, planes))

void SplitColours(const std::uint8_t* bgr, int count, ColourPlanes& planes) { SplitColoursFrom(bgr, 0, count, planes); }

// The weighted sums are never negative and never reach 256 << shift: the results need no clamping.
KELVANE_ROW_LOOP_BODY void LumaFromBody(const ColourPlanes& planes, int from, int count, std::uint8_t* luma) {
  for (int x = from; x < count; ++x)
    luma[x] = static_cast<std::uint8_t>(
        (kLumaBase + kYRed * planes.red[x] + kYGreen * planes.green[x] + kYBlue * planes.blue[x]) >> kShift);
}
KELVANE_ROW_LOOP(LumaFrom, (const ColourPlanes& planes, int from, int count, std::uint8_t* luma),
                 (planes, from, count, luma))

void Luma(const ColourPlanes& planes, int count, std::uint8_t* luma) { LumaFrom(planes, 0, count, luma); }

KELVANE_ROW_LOOP_BODY void ChromaBody(const ColourPlanes& planes, int count, std::uint8_t* cb, std::uint8_t* cr) {
  for (int x = 0; x < count; ++x) {
    const int blue = planes.blue[x], green = planes.green[x], red = planes.red[x];
    cb[x] = static_cast<std::uint8_t>((kChromaBase + kCbRed * red + kCbGreen * green + kCbBlue * blue) >> kShift);
    cr[x] = static_cast<std::uint8_t>((kChromaBase + kCrRed * red + kCrGreen * green + kCrBlue * blue) >> kShift);
  }
}
KELVANE_ROW_LOOP(Chroma, (const ColourPlanes& planes, int count, std::uint8_t* cb, std::uint8_t* cr),
                 (planes, count, cb, cr))

// Two by two pixels of the upper and lower planes per sum, sums `from` to `sums`.
KELVANE_ROW_LOOP_BODY void SumSquaresFromBody(const ColourPlanes& upper, const ColourPlanes& lower, int from, int sums,
                                              ColourSums& out) {
  for (int x = from; x < sums; ++x) {
    out.blue[x] = static_cast<std::uint16_t>(upper.blue[2 * x] + upper.blue[2 * x + 1] + lower.blue[2 * x] +
                                             lower.blue[2 * x + 1]);
    out.green[x] = static_cast<std::uint16_t>(upper.green[2 * x] + upper.green[2 * x + 1] + lower.green[2 * x] +
                                              lower.green[2 * x + 1]);
    out.red[x] = static_cast<std::uint16_t>(upper.red[2 * x] + upper.red[2 * x + 1] + lower.red[2 * x] +
                                            lower.red[2 * x + 1]);
  }
}
KELVANE_ROW_LOOP(SumSquaresFrom,
                 (const ColourPlanes& upper, const ColourPlanes& lower, int from, int sums, ColourSums& out),
                 (upper, lower, from, sums, out))

void SumSquares(const ColourPlanes& upper, const ColourPlanes& lower, int sums, ColourSums& out) {
  SumSquaresFrom(upper, lower, 0, sums, out);
}

// Four pixels side by side per sum, sums `from` to `sums`.
KELVANE_ROW_LOOP_BODY void SumRunsFromBody(const ColourPlanes& planes, int from, int sums, ColourSums& out) {
  for (int x = from; x < sums; ++x) {
    out.blue[x] = static_cast<std::uint16_t>(planes.blue[4 * x] + planes.blue[4 * x + 1] + planes.blue[4 * x + 2] +
                                             planes.blue[4 * x + 3]);
    out.green[x] = static_cast<std::uint16_t>(planes.green[4 * x] + planes.green[4 * x + 1] +
                                              planes.green[4 * x + 2] + planes.green[4 * x + 3]);
    out.red[x] = static_cast<std::uint16_t>(planes.red[4 * x] + planes.red[4 * x + 1] + planes.red[4 * x + 2] +
                                            planes.red[4 * x + 3]);
  }
}
KELVANE_ROW_LOOP(SumRunsFrom, (const ColourPlanes& planes, int from, int sums, ColourSums& out),
                 (planes, from, sums, out))

void SumRuns(const ColourPlanes& planes, int sums, ColourSums& out) { SumRunsFrom(planes, 0, sums, out); }

// The chroma of the mean colour of four pixels, from their sums: the weights applied to the sum,
// rounded once. Sums `from` to `count`.
KELVANE_ROW_LOOP_BODY void ChromaOfFourFromBody(const ColourSums& sums, int from, int count, std::uint8_t* cb,
                                                std::uint8_t* cr) {
  for (int x = from; x < count; ++x) {
    const int blue = sums.blue[x], green = sums.green[x], red = sums.red[x];
    cb[x] = static_cast<std::uint8_t>((kChromaOfFourBase + kCbRed * red + kCbGreen * green + kCbBlue * blue) >>
                                      (kShift + 2));
    cr[x] = static_cast<std::uint8_t>((kChromaOfFourBase + kCrRed * red + kCrGreen * green + kCrBlue * blue) >>
                                      (kShift + 2));
  }
}
KELVANE_ROW_LOOP(ChromaOfFourFrom, (const ColourSums& sums, int from, int count, std::uint8_t* cb, std::uint8_t* cr),
                 (sums, from, count, cb, cr))

void ChromaOfFour(const ColourSums& sums, int count, std::uint8_t* cb, std::uint8_t* cr) {
  ChromaOfFourFrom(sums, 0, count, cb, cr);
}

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The same loops with AVX2 (colour split, luma, chroma sums and weighing), giving the same bytes: the
// sums are exact integers. What is left after the last full vector goes through the portable loops.


KELVANE_AVX2_LOOP __m256i LoadLanes(const std::uint8_t* lower, const std::uint8_t* upper) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper)), 1);
}

// The lower lane holds pixels 0-15 and the upper lane pixels 16-31, so each lane is split alone.
KELVANE_AVX2_LOOP void SplitColoursAvx2(const std::uint8_t* bgr, int count, ColourPlanes& planes) {
  std::uint8_t* const targets[3] = {planes.blue, planes.green, planes.red};
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    const std::uint8_t* p = bgr + 3 * x;
    const __m256i parts[3] = {LoadLanes(p, p + 48), LoadLanes(p + 16, p + 64), LoadLanes(p + 32, p + 80)};
    for (int colour = 0; colour < 3; ++colour) {
      __m256i plane = _mm256_setzero_si256();
      for (int part = 0; part < 3; ++part) {
        const auto* mask = reinterpret_cast<const __m256i*>(avx2::kSplitMasks.masks[colour][part].data());
        plane = _mm256_or_si256(plane, _mm256_shuffle_epi8(parts[part], _mm256_load_si256(mask)));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(targets[colour] + x), plane);
    }
  }
  SplitColoursFrom(bgr, x, count, planes);
}

// Red and green as 16-bit pairs and blue paired with zero, each pair weighed by one multiply-add.
KELVANE_AVX2_LOOP __m256i WeighLuma(__m256i redGreen, __m256i blueZero) {
  const __m256i sum =
      _mm256_add_epi32(_mm256_madd_epi16(redGreen, avx2::PairWeights(kYRed, kYGreen)),
                       _mm256_add_epi32(_mm256_madd_epi16(blueZero, _mm256_set1_epi32(kYBlue)),
                                        _mm256_set1_epi32(kLumaBase)));
  return _mm256_srai_epi32(sum, kShift);
}

// 16 pixels at a time.
KELVANE_AVX2_LOOP void LumaAvx2(const ColourPlanes& planes, int count, std::uint8_t* luma) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i red = avx2::WidenSixteen(planes.red + x), green = avx2::WidenSixteen(planes.green + x),
                  blue = avx2::WidenSixteen(planes.blue + x);
    avx2::StoreSixteenBytes(WeighLuma(_mm256_unpacklo_epi16(red, green), _mm256_unpacklo_epi16(blue, zero)),
                            WeighLuma(_mm256_unpackhi_epi16(red, green), _mm256_unpackhi_epi16(blue, zero)), luma + x);
  }
  LumaFrom(planes, x, count, luma);
}

// 16 sums of four at a time: byte pairs summed by a multiply-add with ones, then neighbouring pairs
// by a horizontal add, which works within each 128-bit lane (the 64-bit quarters are put back in order).
KELVANE_AVX2_LOOP void SumRunsAvx2(const ColourPlanes& planes, int sums, ColourSums& out) {
  const __m256i ones = _mm256_set1_epi8(1);
  const std::uint8_t* const sources[3] = {planes.blue, planes.green, planes.red};
  std::uint16_t* const targets[3] = {out.blue, out.green, out.red};
  int x = 0;
  for (; x + 16 <= sums; x += 16)
    for (int colour = 0; colour < 3; ++colour) {
      const auto* pixels = reinterpret_cast<const __m256i*>(sources[colour] + 4 * x);
      const __m256i firstPairs = _mm256_maddubs_epi16(_mm256_loadu_si256(pixels), ones);
      const __m256i secondPairs = _mm256_maddubs_epi16(_mm256_loadu_si256(pixels + 1), ones);
      const __m256i fours = _mm256_permute4x64_epi64(_mm256_hadd_epi16(firstPairs, secondPairs), 0b11011000);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(targets[colour] + x), fours);
    }
  SumRunsFrom(planes, x, sums, out);
}

// 16 sums of two by two at a time: the byte pairs of each row summed by a multiply-add with ones.
KELVANE_AVX2_LOOP void SumSquaresAvx2(const ColourPlanes& upper, const ColourPlanes& lower, int sums,
                                      ColourSums& out) {
  const __m256i ones = _mm256_set1_epi8(1);
  const std::uint8_t* const uppers[3] = {upper.blue, upper.green, upper.red};
  const std::uint8_t* const lowers[3] = {lower.blue, lower.green, lower.red};
  std::uint16_t* const targets[3] = {out.blue, out.green, out.red};
  int x = 0;
  for (; x + 16 <= sums; x += 16)
    for (int colour = 0; colour < 3; ++colour) {
      const __m256i above =
          _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uppers[colour] + 2 * x)), ones);
      const __m256i below =
          _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lowers[colour] + 2 * x)), ones);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(targets[colour] + x), _mm256_add_epi16(above, below));
    }
  SumSquaresFrom(upper, lower, x, sums, out);
}

// The chroma of four pixels' sums (at most 1020: 16-bit pairs for the multiply-adds), 16 at a time.
KELVANE_AVX2_LOOP __m256i WeighChromaOfFour(__m256i redGreen, __m256i blueZero, __m256i redGreenWeights,
                                            __m256i blueWeight) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(redGreen, redGreenWeights),
                                       _mm256_add_epi32(_mm256_madd_epi16(blueZero, blueWeight),
                                                        _mm256_set1_epi32(kChromaOfFourBase)));
  return _mm256_srai_epi32(sum, kShift + 2);
}

KELVANE_AVX2_LOOP void ChromaOfFourAvx2(const ColourSums& sums, int count, std::uint8_t* cb, std::uint8_t* cr) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cbRedGreen = avx2::PairWeights(kCbRed, kCbGreen), cbBlue = _mm256_set1_epi32(kCbBlue);
  const __m256i crRedGreen = avx2::PairWeights(kCrRed, kCrGreen), crBlue = _mm256_set1_epi32(kCrBlue);
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i red = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums.red + x));
    const __m256i green = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums.green + x));
    const __m256i blue = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums.blue + x));
    const __m256i redGreenLow = _mm256_unpacklo_epi16(red, green), redGreenHigh = _mm256_unpackhi_epi16(red, green);
    const __m256i blueLow = _mm256_unpacklo_epi16(blue, zero), blueHigh = _mm256_unpackhi_epi16(blue, zero);
    avx2::StoreSixteenBytes(WeighChromaOfFour(redGreenLow, blueLow, cbRedGreen, cbBlue),
                            WeighChromaOfFour(redGreenHigh, blueHigh, cbRedGreen, cbBlue), cb + x);
    avx2::StoreSixteenBytes(WeighChromaOfFour(redGreenLow, blueLow, crRedGreen, crBlue),
                            WeighChromaOfFour(redGreenHigh, blueHigh, crRedGreen, crBlue), cr + x);
  }
  ChromaOfFourFrom(sums, x, count, cb, cr);
}
#endif

// The loops a conversion runs.
struct Loops {
  void (*splitColours)(const std::uint8_t*, int, ColourPlanes&) = &SplitColours;
  void (*luma)(const ColourPlanes&, int, std::uint8_t*) = &Luma;
  void (*sumRuns)(const ColourPlanes&, int, ColourSums&) = &SumRuns;
  void (*sumSquares)(const ColourPlanes&, const ColourPlanes&, int, ColourSums&) = &SumSquares;
  void (*chromaOfFour)(const ColourSums&, int, std::uint8_t*, std::uint8_t*) = &ChromaOfFour;
};

Loops LoopsFor(RowLoops loops) {
#ifdef KELVANE_HAVE_AVX2_LOOPS
  if (UseAvx2Loops(loops)) return {&SplitColoursAvx2, &LumaAvx2, &SumRunsAvx2, &SumSquaresAvx2, &ChromaOfFourAvx2};
#endif
  static_cast<void>(loops);
  return {};
}

}  // namespace

bool ConvertBgrToYuv(ConstPictureView source, const YuvPlanes& target, ChromaSubsampling subsampling,
                     RowLoops rowLoops) {
  const int width = source.width;
  const int height = source.height;
  if (!source.rows || width <= 0 || height <= 0) return false;
  for (std::uint8_t* plane : target.planes)
    if (!plane) return false;
  const ChromaBlock block = BlockOf(subsampling);
  if (width % block.width != 0 || height % block.height != 0) return false;

  const Loops loops = LoopsFor(rowLoops);
  auto planeRow = [&](int plane, int y) { return target.planes[plane] + target.strides[plane] * y; };
  ColourPlanes upper;
  ColourPlanes lower;
  ColourSums sums;
  // Rows one at a time, or two at a time for 4:2:0, in chunks whose length divides into chroma blocks.
  for (int y = 0; y < height; y += block.height) {
    for (int first = 0; first < width; first += kChunkPixels) {
      const int count = std::min(kChunkPixels, width - first);
      loops.splitColours(source.row(y) + 3 * first, count, upper);
      loops.luma(upper, count, planeRow(0, y) + first);
      switch (subsampling) {
        case ChromaSubsampling::Yuv444:
          Chroma(upper, count, planeRow(1, y) + first, planeRow(2, y) + first);
          break;
        case ChromaSubsampling::Yuv420:
          loops.splitColours(source.row(y + 1) + 3 * first, count, lower);
          loops.luma(lower, count, planeRow(0, y + 1) + first);
          loops.sumSquares(upper, lower, count / 2, sums);
          loops.chromaOfFour(sums, count / 2, planeRow(1, y / 2) + first / 2, planeRow(2, y / 2) + first / 2);
          break;
        case ChromaSubsampling::Yuv411:
          loops.sumRuns(upper, count / 4, sums);
          loops.chromaOfFour(sums, count / 4, planeRow(1, y) + first / 4, planeRow(2, y) + first / 4);
          break;
      }
    }
  }
  return true;
}

}  // namespace kelvane
