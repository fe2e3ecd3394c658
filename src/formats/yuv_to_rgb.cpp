// BT.601 studio-range YUV to RGB in 14-bit fixed point, on colour planes the compiler turns into vector code.
#include "formats/yuv_to_rgb.h"

#include <algorithm>
#include <array>

#include "formats/avx2_rows.h"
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
KELVANE_ROW_LOOP_BODY void SpreadInPairsBody(const std::uint8_t* chroma, int samples, std::int16_t* spread) {
  for (int c = 0; c < samples; ++c) {
    const auto value = static_cast<std::int16_t>(chroma[c] - 128);
    spread[2 * c] = value;
    spread[2 * c + 1] = value;
  }
}
KELVANE_ROW_LOOP(SpreadInPairs, (const std::uint8_t* chroma, int samples, std::int16_t* spread),
                 (chroma, samples, spread))

KELVANE_ROW_LOOP_BODY void SpreadInFoursBody(const std::uint8_t* chroma, int samples, std::int16_t* spread) {
  for (int c = 0; c < samples; ++c) {
    const auto value = static_cast<std::int16_t>(chroma[c] - 128);
    spread[4 * c] = value;
    spread[4 * c + 1] = value;
    spread[4 * c + 2] = value;
    spread[4 * c + 3] = value;
  }
}
KELVANE_ROW_LOOP(SpreadInFours, (const std::uint8_t* chroma, int samples, std::int16_t* spread),
                 (chroma, samples, spread))

KELVANE_ROW_LOOP_BODY void SpreadAloneBody(const std::uint8_t* chroma, int samples, std::int16_t* spread) {
  for (int c = 0; c < samples; ++c) spread[c] = static_cast<std::int16_t>(chroma[c] - 128);
}
KELVANE_ROW_LOOP(SpreadAlone, (const std::uint8_t* chroma, int samples, std::int16_t* spread),
                 (chroma, samples, spread))

void SpreadChroma(const std::uint8_t* chroma, int pixels, int blockWidth, std::int16_t* spread) {
  if (blockWidth == 4)
    SpreadInFours(chroma, pixels / 4, spread);
  else if (blockWidth == 2)
    SpreadInPairs(chroma, pixels / 2, spread);
  else
    SpreadAlone(chroma, pixels, spread);
}

std::uint8_t Clamped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Pixels `from` to `pixels` of the chunk (the hand-written loops leave the last few to these).
KELVANE_ROW_LOOP_BODY void ColoursFromBody(const std::uint8_t* luma, int from, int pixels, ChunkPlanes& chunk) {
  for (int x = from; x < pixels; ++x) {
    const int y = kLuma * (luma[x] - 16) + kRounding;
    const int cb = chunk.cb[x];
    const int cr = chunk.cr[x];
    chunk.red[x] = Clamped((y + kRedFromCr * cr) >> kShift);
    chunk.green[x] = Clamped((y + kGreenFromCb * cb + kGreenFromCr * cr) >> kShift);
    chunk.blue[x] = Clamped((y + kBlueFromCb * cb) >> kShift);
  }
}
KELVANE_ROW_LOOP(ColoursFrom, (const std::uint8_t* luma, int from, int pixels, ChunkPlanes& chunk),
                 (luma, from, pixels, chunk))

void Colours(const std::uint8_t* luma, int pixels, ChunkPlanes& chunk) { ColoursFrom(luma, 0, pixels, chunk); }

KELVANE_ROW_LOOP_BODY void InterleaveFromBody(const ChunkPlanes& chunk, int from, int pixels, std::uint8_t* bgr) {
  for (int x = from; x < pixels; ++x) {
    bgr[3 * x] = chunk.blue[x];
    bgr[3 * x + 1] = chunk.green[x];
    bgr[3 * x + 2] = chunk.red[x];
  }
}
KELVANE_ROW_LOOP(InterleaveFrom, (const ChunkPlanes& chunk, int from, int pixels, std::uint8_t* bgr),
                 (chunk, from, pixels, bgr))

void Interleave(const ChunkPlanes& chunk, int pixels, std::uint8_t* bgr) { InterleaveFrom(chunk, 0, pixels, bgr); }

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The same colours and interleaving with AVX2, giving the same bytes (the sums are exact integers);
// the pixels after the last 16 (colours) or 32 (interleaving) go through the portable loops.

// One colour of 8 + 8 pixels from one or two multiply-adds, shifted; packing saturates as Clamped does.
KELVANE_AVX2_LOOP __m256i Weigh(__m256i pairs, __m256i weights) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), _mm256_set1_epi32(kRounding)), kShift);
}

KELVANE_AVX2_LOOP __m256i Weigh(__m256i firstPairs, __m256i firstWeights, __m256i secondPairs, __m256i secondWeights) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(firstPairs, firstWeights),
                                       _mm256_add_epi32(_mm256_madd_epi16(secondPairs, secondWeights),
                                                        _mm256_set1_epi32(kRounding)));
  return _mm256_srai_epi32(sum, kShift);
}

// Blue from chroma needs a weight past 16 bits: it is weighed twice by half of it.
static_assert(kBlueFromCb % 2 == 0 && kBlueFromCb / 2 < 32768);

KELVANE_AVX2_LOOP void ColoursAvx2(const std::uint8_t* luma, int pixels, ChunkPlanes& chunk) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lumaRed = avx2::PairWeights(kLuma, kRedFromCr);
  const __m256i lumaGreen = avx2::PairWeights(kLuma, kGreenFromCb);
  const __m256i greenFromCr = avx2::PairWeights(kGreenFromCr, 0);
  const __m256i lumaBlue = avx2::PairWeights(kLuma, kBlueFromCb / 2);
  const __m256i blueFromCb = avx2::PairWeights(kBlueFromCb / 2, 0);
  int x = 0;
  for (; x + 16 <= pixels; x += 16) {
    const __m256i y = _mm256_sub_epi16(avx2::WidenSixteen(luma + x), _mm256_set1_epi16(16));
    const __m256i cb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.cb + x));
    const __m256i cr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.cr + x));
    const __m256i lumaCbLow = _mm256_unpacklo_epi16(y, cb), lumaCbHigh = _mm256_unpackhi_epi16(y, cb);
    avx2::StoreSixteenBytes(Weigh(_mm256_unpacklo_epi16(y, cr), lumaRed), Weigh(_mm256_unpackhi_epi16(y, cr), lumaRed),
                            chunk.red + x);
    avx2::StoreSixteenBytes(Weigh(lumaCbLow, lumaGreen, _mm256_unpacklo_epi16(cr, zero), greenFromCr),
                            Weigh(lumaCbHigh, lumaGreen, _mm256_unpackhi_epi16(cr, zero), greenFromCr),
                            chunk.green + x);
    avx2::StoreSixteenBytes(Weigh(lumaCbLow, lumaBlue, _mm256_unpacklo_epi16(cb, zero), blueFromCb),
                            Weigh(lumaCbHigh, lumaBlue, _mm256_unpackhi_epi16(cb, zero), blueFromCb), chunk.blue + x);
  }
  ColoursFrom(luma, x, pixels, chunk);
}

// For 16 pixels written as three 16-byte parts (48 bytes): which byte of the plane of `colour`
// (0 blue, 1 green, 2 red) becomes byte i of part `part`, or -128 (a zero) when another colour's.
constexpr std::array<char, 32> InterleaveMask(int colour, int part) {
  std::array<char, 32> mask{};
  for (int i = 0; i < 16; ++i) {
    const int byte = 16 * part + i;
    const char chosen = byte % 3 == colour ? static_cast<char>(byte / 3) : static_cast<char>(-128);
    mask[static_cast<std::size_t>(i)] = chosen;
    mask[static_cast<std::size_t>(i + 16)] = chosen;  // the same in the upper lane
  }
  return mask;
}

struct InterleaveMasks {
  alignas(32) std::array<std::array<std::array<char, 32>, 3>, 3> masks;  // [part][colour]
};
constexpr InterleaveMasks kInterleaveMasks{{{{InterleaveMask(0, 0), InterleaveMask(1, 0), InterleaveMask(2, 0)},
                                             {InterleaveMask(0, 1), InterleaveMask(1, 1), InterleaveMask(2, 1)},
                                             {InterleaveMask(0, 2), InterleaveMask(1, 2), InterleaveMask(2, 2)}}}};

// 32 pixels at a time: the lower lane makes the bytes of pixels 0-15, the upper lane those of 16-31.
KELVANE_AVX2_LOOP void InterleaveAvx2(const ChunkPlanes& chunk, int pixels, std::uint8_t* bgr) {
  int x = 0;
  for (; x + 32 <= pixels; x += 32) {
    const __m256i colours[3] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.blue + x)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.green + x)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk.red + x))};
    std::uint8_t* out = bgr + 3 * x;
    for (int part = 0; part < 3; ++part) {
      __m256i bytes = _mm256_setzero_si256();
      for (int colour = 0; colour < 3; ++colour) {
        const auto* mask = reinterpret_cast<const __m256i*>(kInterleaveMasks.masks[part][colour].data());
        bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(colours[colour], _mm256_load_si256(mask)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), _mm256_castsi256_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 + 16 * part), _mm256_extracti128_si256(bytes, 1));
    }
  }
  InterleaveFrom(chunk, x, pixels, bgr);
}
#endif

// The loops a conversion runs.
struct Loops {
  void (*colours)(const std::uint8_t*, int, ChunkPlanes&) = &Colours;
  void (*interleave)(const ChunkPlanes&, int, std::uint8_t*) = &Interleave;
};

Loops LoopsFor(RowLoops loops) {
#ifdef KELVANE_HAVE_AVX2_LOOPS
  if (UseAvx2Loops(loops)) return {&ColoursAvx2, &InterleaveAvx2};
#endif
  static_cast<void>(loops);
  return {};
}

}  // namespace

bool ConvertYuvToBgr(const ConstYuvPlanes& source, PictureView target, ChromaSubsampling subsampling,
                     RowLoops rowLoops) {
  const int width = target.width;
  const int height = target.height;
  if (!target.rows || width <= 0 || height <= 0) return false;
  for (const std::uint8_t* plane : source.planes)
    if (!plane) return false;
  const ChromaBlock block = BlockOf(subsampling);
  if (width % block.width != 0 || height % block.height != 0) return false;

  const Loops loops = LoopsFor(rowLoops);
  ChunkPlanes chunk;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* luma = source.planes[0] + source.strides[0] * y;
    const std::uint8_t* cb = source.planes[1] + source.strides[1] * (y / block.height);
    const std::uint8_t* cr = source.planes[2] + source.strides[2] * (y / block.height);
    for (int first = 0; first < width; first += kChunkPixels) {
      const int count = std::min(kChunkPixels, width - first);
      SpreadChroma(cb + first / block.width, count, block.width, chunk.cb);
      SpreadChroma(cr + first / block.width, count, block.width, chunk.cr);
      loops.colours(luma + first, count, chunk);
      loops.interleave(chunk, count, target.row(y) + 3 * first);
    }
  }
  return true;
}

}  // namespace kelvane
