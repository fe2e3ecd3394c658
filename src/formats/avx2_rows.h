// Small AVX2 steps the hand-written row loops share: widening, weight pairs for multiply-adds, packing back to bytes.
#pragma once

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

}  // namespace kelvane::avx2
#endif
