// Small AVX2 steps the hand-written row loops share: widening, weight pairs for multiply-adds, packing back to bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/vector_clones.h"

#ifdef KELVANE_HAVE_AVX2_LOOPS
#include <immintrin.h>

namespace kelvane::avx2 {

// 16 bytes as 16 unsigned 16-bit values, in order.
KELVANE_AVX2_LOOP inline __m256i WidenSixteen(const std::uint8_t* bytes) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Two 16-bit weights in every 32-bit slot, for `_mm256_madd_epi16` on pairs interleaved by
// `_mm256_unpacklo/hi_epi16(first, second)`: first × low + second × high.
KELVANE_AVX2_LOOP inline __m256i PairWeights(std::int32_t low, std::int32_t high) {
  return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(high) << 16) |
                                                     (static_cast<std::uint32_t>(low) & 0xFFFFu)));
}

// 16 32-bit results as `_mm256_unpacklo/hi_epi16` of 16 columns leave them (`low`: columns 0-3 and
// 8-11, `high`: 4-7 and 12-15) stored as 16 bytes in column order, clamped to 0-255. Packing works
// within each 128-bit lane, which puts the columns back in order.
KELVANE_AVX2_LOOP inline void StoreSixteenBytes(__m256i low, __m256i high, std::uint8_t* target) {
  const __m256i words = _mm256_packs_epi32(low, high);
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0b1000);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm256_castsi256_si128(bytes));
}

// For 16 pixels (48 bytes) seen as three 16-byte loads: which byte of load `part` becomes byte i of
// the plane of `colour` (0 blue, 1 green, 2 red), or -128 (a zero) when that byte is in another load.
constexpr std::array<char, 32> SplitMask(int colour, int part) {
  std::array<char, 32> mask{};
  for (int i = 0; i < 16; ++i) {
    const int byte = 3 * i + colour;
    const char chosen = byte / 16 == part ? static_cast<char>(byte % 16) : static_cast<char>(-128);
    mask[static_cast<std::size_t>(i)] = chosen;
    mask[static_cast<std::size_t>(i + 16)] = chosen;  // the same in the upper lane
  }
  return mask;
}

struct SplitMasks {
  alignas(32) std::array<std::array<std::array<char, 32>, 3>, 3> masks;  // [colour][part]
};
inline constexpr SplitMasks kSplitMasks{{{{SplitMask(0, 0), SplitMask(0, 1), SplitMask(0, 2)},
                                   {SplitMask(1, 0), SplitMask(1, 1), SplitMask(1, 2)},
                                   {SplitMask(2, 0), SplitMask(2, 1), SplitMask(2, 2)}}}};

// The plane of `colour` of 16 pixels given as their three 16-byte loads, one byte each.
KELVANE_AVX2_LOOP inline __m128i SplitSixteen(const __m128i (&parts)[3], int colour) {
  __m128i plane = _mm_setzero_si128();
  for (int part = 0; part < 3; ++part) {
    const auto* mask = reinterpret_cast<const __m128i*>(kSplitMasks.masks[static_cast<std::size_t>(colour)]
                                                                         [static_cast<std::size_t>(part)].data());
    plane = _mm_or_si128(plane, _mm_shuffle_epi8(parts[part], _mm_load_si128(mask)));
  }
  return plane;
}

}  // namespace kelvane::avx2
#endif
