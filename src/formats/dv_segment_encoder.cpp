// DV intra coding of one video segment: 8x8 DCT, weighting, per-macroblock quantization chosen to
// fit the segment, AC codes spread over the segment's blocks as decoders gather them back.
#include "formats/dv_segment_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "formats/dv_ac_codes.h"
#include "formats/dv_video_segments.h"
#include "formats/vector_clones.h"

#if defined(KELVANE_HAVE_AVX2_LOOPS) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kelvane {
namespace {

constexpr int kBlocksPerMacroblock = 6;  // Y0 to Y3, Cr, Cb
constexpr int kLumaBlockBits = 14 * 8;
constexpr int kChromaBlockBits = 10 * 8;
constexpr int kBlockHeaderBits = 12;  // DC, DCT mode, class
constexpr int kMacroblockHeaderBytes = 4;  // ID, then status and quantization number
constexpr int kSegmentAcBits =
    kMacroblocksPerSegment * (4 * (kLumaBlockBits - kBlockHeaderBits) + 2 * (kChromaBlockBits - kBlockHeaderBits));
constexpr int kLargestQuantizationNumber = 15;

// Quantization steps (powers of two) of the four areas of a block, by quantization number plus
// the class's offset; class 3 halves once more.
constexpr std::array<std::array<std::uint8_t, 4>, 22> kAreaShifts{{
    {3, 3, 4, 4}, {3, 3, 4, 4}, {2, 3, 3, 4}, {2, 3, 3, 4}, {2, 2, 3, 3}, {2, 2, 3, 3}, {1, 2, 2, 3}, {1, 2, 2, 3},
    {1, 1, 2, 2}, {1, 1, 2, 2}, {0, 1, 1, 2}, {0, 1, 1, 2}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
}};
constexpr std::array<int, 4> kClassOffset{6, 3, 0, 1};
constexpr int kLumaClass = 0;    // luma finer than chroma at the same quantization number
constexpr int kChromaClass = 2;
constexpr int kLargeCoefficientClass = 3;

constexpr int AreaOf(int position) { return position < 6 ? 0 : position < 21 ? 1 : position < 43 ? 2 : 3; }

struct Tables {
  std::array<int, 64> zigzag{};                 // natural index (row * 8 + column) of each scan position
  // Orthonormal DCT: basis[sample][frequency], frequencies side by side for the loops over them.
  std::array<std::array<float, 8>, 8> basis{};
  std::array<float, 64> weight{};               // by scan position
  // 1 / quantization step, by row of kAreaShifts and scan position.
  std::array<std::array<float, 64>, kAreaShifts.size()> inverseSteps{};
};

Tables BuildTables() {
  Tables tables;
  int position = 0;
  for (int diagonal = 0; diagonal < 15; ++diagonal) {
    const int first = std::max(0, diagonal - 7);
    const int last = std::min(diagonal, 7);
    for (int step = 0; step <= last - first; ++step) {
      const int row = diagonal % 2 == 0 ? last - step : first + step;
      tables.zigzag[static_cast<std::size_t>(position++)] = row * 8 + diagonal - row;
    }
  }
  const double pi = std::numbers::pi;
  for (int frequency = 0; frequency < 8; ++frequency)
    for (int sample = 0; sample < 8; ++sample)
      tables.basis[static_cast<std::size_t>(sample)][static_cast<std::size_t>(frequency)] = static_cast<float>(
          (frequency == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * sample + 1) * frequency * pi / 16));
  // The weighting of the coefficients before quantization, per frequency along each side.
  auto cs = [pi](int m) { return std::cos(m * pi / 16); };
  const std::array<double, 8> sideWeight{1.0,
                                         cs(4) / (4 * cs(7) * cs(2)),
                                         cs(4) / (2 * cs(6)),
                                         1 / (2 * cs(5)),
                                         7.0 / 8,
                                         cs(4) / cs(3),
                                         cs(4) / cs(2),
                                         cs(4) / cs(1)};
  for (std::size_t scan = 0; scan < 64; ++scan) {
    const int natural = tables.zigzag[scan];
    tables.weight[scan] = static_cast<float>(
        sideWeight[static_cast<std::size_t>(natural / 8)] * sideWeight[static_cast<std::size_t>(natural % 8)] / 2);
  }
  for (std::size_t row = 0; row < kAreaShifts.size(); ++row)
    for (std::size_t scan = 1; scan < 64; ++scan)
      tables.inverseSteps[row][scan] =
          1.0f / static_cast<float>(1 << kAreaShifts[row][static_cast<std::size_t>(AreaOf(static_cast<int>(scan)))]);
  return tables;
}

const Tables& SharedTables() {
  static const Tables tables = BuildTables();
  return tables;
}

using Samples = std::array<float, 64>;

// One block transformed: its DC, and its weighted AC coefficients in scan order as magnitudes and signs.
struct TransformedBlock {
  int dc = 0;
  std::array<float, 64> magnitudes{};
  std::uint64_t negative = 0;  // bit n: coefficient n is negative
};

// The 8x8 DCT of a block, row by row then column by column, each sum taken in the same order by
// every loop (and without fused multiply-add), so that they all code the same bytes.
void ForwardDct(const Samples& samples, const Tables& tables, std::array<float, 64>& coefficients) {
  std::array<float, 64> rows;  // each row transformed along its columns
  for (std::size_t row = 0; row < 8; ++row) {
    std::array<float, 8> sums{};
    for (std::size_t x = 0; x < 8; ++x)
      for (std::size_t u = 0; u < 8; ++u) sums[u] += tables.basis[x][u] * samples[row * 8 + x];
    for (std::size_t u = 0; u < 8; ++u) rows[row * 8 + u] = sums[u];
  }
  for (std::size_t v = 0; v < 8; ++v) {
    std::array<float, 8> sums{};
    for (std::size_t y = 0; y < 8; ++y)
      for (std::size_t u = 0; u < 8; ++u) sums[u] += tables.basis[y][v] * rows[y * 8 + u];
    for (std::size_t u = 0; u < 8; ++u) coefficients[v * 8 + u] = sums[u];
  }
}

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The same, the eight frequencies of a row side by side in one vector.
KELVANE_AVX2_LOOP void ForwardDctAvx2(const Samples& samples, const Tables& tables,
                                      std::array<float, 64>& coefficients) {
  __m256 rows[8];  // each row transformed along its columns
  for (std::size_t row = 0; row < 8; ++row) {
    __m256 sums = _mm256_setzero_ps();
    for (std::size_t x = 0; x < 8; ++x)
      sums = _mm256_add_ps(sums, _mm256_mul_ps(_mm256_loadu_ps(tables.basis[x].data()),
                                               _mm256_set1_ps(samples[row * 8 + x])));
    rows[row] = sums;
  }
  for (std::size_t v = 0; v < 8; ++v) {
    __m256 sums = _mm256_setzero_ps();
    for (std::size_t y = 0; y < 8; ++y)
      sums = _mm256_add_ps(sums, _mm256_mul_ps(_mm256_set1_ps(tables.basis[y][v]), rows[y]));
    _mm256_storeu_ps(coefficients.data() + v * 8, sums);
  }
}
#endif

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The AC coefficients weighted in scan order, eight positions at a time: magnitudes and signs as
// the portable loop makes them (position 0, the DC, has neither).
KELVANE_AVX2_LOOP void WeighAcAvx2(const std::array<float, 64>& coefficients, const Tables& tables,
                                   TransformedBlock& block) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  std::uint64_t negative = 0;
  for (std::size_t at = 0; at < 64; at += 8) {
    const __m256i natural = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.zigzag.data() + at));
    const __m256 weighted = _mm256_mul_ps(_mm256_i32gather_ps(coefficients.data(), natural, 4),
                                          _mm256_loadu_ps(tables.weight.data() + at));
    _mm256_storeu_ps(block.magnitudes.data() + at, _mm256_andnot_ps(signBit, weighted));
    const auto below = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(weighted, zero, _CMP_LT_OQ)));
    negative |= std::uint64_t{below} << at;
  }
  block.magnitudes[0] = 0;
  block.negative = negative & ~std::uint64_t{1};
}
#endif

TransformedBlock Transform(const Samples& samples, RowLoops loops) {
  const Tables& tables = SharedTables();
  std::array<float, 64> coefficients;
#ifdef KELVANE_HAVE_AVX2_LOOPS
  if (UseAvx2Loops(loops))
    ForwardDctAvx2(samples, tables, coefficients);
  else
#endif
    ForwardDct(samples, tables, coefficients);
  TransformedBlock block;
  // The DC is coded as (8 x mean - 1024) / 4, on 9 bits.
  block.dc = std::clamp(static_cast<int>(std::lround((coefficients[0] - 1024) / 4)), -256, 255);
#ifdef KELVANE_HAVE_AVX2_LOOPS
  if (UseAvx2Loops(loops)) {
    WeighAcAvx2(coefficients, tables, block);
    return block;
  }
#endif
  for (std::size_t scan = 1; scan < 64; ++scan) {
    const float weighted = coefficients[static_cast<std::size_t>(tables.zigzag[scan])] * tables.weight[scan];
    block.magnitudes[scan] = std::abs(weighted);
    block.negative |= static_cast<std::uint64_t>(weighted < 0) << scan;
  }
  return block;
}

// A block quantized: its class and its levels (magnitudes) in scan order.
struct QuantizedBlock {
  int blockClass = kChromaClass;
  std::array<std::uint8_t, 64> levels{};
  int bits = 0;  // of its AC codes, end of block included
};

// Bit n set: the AC level at scan position n is not zero (most are, once quantized).
std::uint64_t NonZeroLevels(const std::array<std::uint8_t, 64>& levels) {
  std::uint64_t zeros = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels.data() + 16 * part));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero)));
    zeros |= std::uint64_t{mask} << (16 * part);
  }
#else
  for (std::size_t scan = 0; scan < 64; ++scan) zeros |= static_cast<std::uint64_t>(levels[scan] == 0) << scan;
#endif
  return ~zeros & ~std::uint64_t{1};  // position 0 is the DC, coded apart
}

// Calls `code(zeros, scan)` for each AC level not zero, in scan order, with the zeros before it.
template <typename CodeFunction>
void ForEachLevel(const std::array<std::uint8_t, 64>& levels, CodeFunction code) {
  int previous = 0;
  for (std::uint64_t left = NonZeroLevels(levels); left != 0; left &= left - 1) {
    const int scan = std::countr_zero(left);
    code(scan - previous - 1, scan);
    previous = scan;
  }
}

int CountBits(const std::array<std::uint8_t, 64>& levels) {
  const DvAcCodeLengths& lengths = DvCoefficientCodeLengths();
  int bits = kDvEndOfBlock.length;
  ForEachLevel(levels, [&](int zeros, int scan) {
    bits += lengths[static_cast<std::size_t>(zeros)][levels[static_cast<std::size_t>(scan)]];
  });
  return bits;
}

// Levels of the weighted magnitudes at the steps given, times `extra`, rounded and held to the
// largest amplitude; returns the largest before holding. Position 0 (the DC) is left alone.
int QuantizeLevels(const std::array<float, 64>& magnitudes, const std::array<float, 64>& inverseSteps, float extra,
                   std::array<std::uint8_t, 64>& levels) {
  int largest = 0;
  for (std::size_t scan = 1; scan < 64; ++scan) {
    const int level = static_cast<int>(magnitudes[scan] * inverseSteps[scan] * extra + 0.5f);
    largest = std::max(largest, level);
    levels[scan] = static_cast<std::uint8_t>(std::min(level, kDvLargestAmplitude));
  }
  return largest;
}

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The same, eight positions at a time; position 0, whose magnitude and step are 0, gets level 0.
KELVANE_AVX2_LOOP int QuantizeLevelsAvx2(const std::array<float, 64>& magnitudes,
                                         const std::array<float, 64>& inverseSteps, float extra,
                                         std::array<std::uint8_t, 64>& levels) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 extras = _mm256_set1_ps(extra);
  // The bytes of four vectors packed in turn come out in this order of their 32-bit groups.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i largest = _mm256_setzero_si256();
  for (std::size_t quarter = 0; quarter < 2; ++quarter) {
    __m256i rounded[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t at = quarter * 32 + i * 8;
      const __m256 steps =
          _mm256_mul_ps(_mm256_loadu_ps(magnitudes.data() + at), _mm256_loadu_ps(inverseSteps.data() + at));
      rounded[i] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(steps, extras), half));
      largest = _mm256_max_epi32(largest, rounded[i]);
    }
    // Packing with saturation holds each level to 255.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(rounded[0], rounded[1]),
                                              _mm256_packs_epi32(rounded[2], rounded[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels.data() + quarter * 32),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  __m128i most = _mm_max_epi32(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
  most = _mm_max_epi32(most, _mm_shuffle_epi32(most, 0x4e));
  most = _mm_max_epi32(most, _mm_shuffle_epi32(most, 0xb1));
  return _mm_cvtsi128_si32(most);
}
#endif

QuantizedBlock Quantize(const TransformedBlock& block, int quantizationNumber, bool luma, RowLoops loops) {
  const Tables& tables = SharedTables();
  QuantizedBlock quantized;
  auto quantizeAs = [&](int blockClass) {
    const auto row = static_cast<std::size_t>(quantizationNumber + kClassOffset[static_cast<std::size_t>(blockClass)]);
    const std::array<float, 64>& inverse = tables.inverseSteps[row];
    const float extra = blockClass == kLargeCoefficientClass ? 0.5f : 1.0f;
    int largest = 0;
#ifdef KELVANE_HAVE_AVX2_LOOPS
    if (UseAvx2Loops(loops))
      largest = QuantizeLevelsAvx2(block.magnitudes, inverse, extra, quantized.levels);
    else
#endif
      largest = QuantizeLevels(block.magnitudes, inverse, extra, quantized.levels);
    quantized.blockClass = blockClass;
    return largest <= kDvLargestAmplitude;
  };
  if (!quantizeAs(luma ? kLumaClass : kChromaClass)) quantizeAs(kLargeCoefficientClass);
  quantized.bits = CountBits(quantized.levels);
  return quantized;
}

// Puts `length` (at most 24) bits, most significant first, at a bit position of a zeroed buffer:
// with the position's offset in its byte, they span at most four bytes.
void PutBits(std::uint8_t* bytes, std::size_t position, std::uint32_t bits, int length) {
  if (length <= 0) return;
  const int offset = static_cast<int>(position % 8);
  const std::uint32_t window = (bits << (32 - length)) >> offset;
  std::uint8_t* at = bytes + position / 8;
  const int touched = (offset + length + 7) / 8;
  for (int i = 0; i < touched; ++i) at[i] |= static_cast<std::uint8_t>(window >> (24 - 8 * i));
}

// A block's AC codes packed most significant bit first, and how many of them are written out.
struct BlockStream {
  static constexpr std::size_t kCapacityBits = kSegmentAcBits + 32;  // what fits in a segment, with room to read ahead
  // Written as the codes come (not cleared beforehand: 30 streams a segment), then up to 4 bytes on at Close.
  std::array<std::uint8_t, kCapacityBits / 8 + 4> bytes;
  std::size_t length = 0;
  std::size_t written = 0;
  std::uint64_t pending = 0;  // bits not yet in `bytes`, the last pendingBits of them
  int pendingBits = 0;
  std::size_t flushed = 0;  // bytes complete
  bool finished() const { return written == length; }
  void Append(DvAcCode code) {
    if (length + static_cast<std::size_t>(code.length) > kCapacityBits) return;  // cannot be: the rate fits a segment
    // Whole bytes go out of the accumulator as soon as they are complete.
    pending = (pending << code.length) | code.bits;
    pendingBits += code.length;
    length += static_cast<std::size_t>(code.length);
    while (pendingBits >= 8) {
      pendingBits -= 8;
      bytes[flushed++] = static_cast<std::uint8_t>(pending >> pendingBits);
    }
  }
  // Puts out the last bits, if any, and clears the bytes after them that Read takes in; no Append after.
  void Close() {
    std::memset(bytes.data() + flushed, 0, 4);
    if (pendingBits > 0) bytes[flushed] = static_cast<std::uint8_t>(pending << (8 - pendingBits));
  }
  // Up to 24 bits from `position` on.
  std::uint32_t Read(std::size_t position, int count) const {
    const std::uint8_t* at = bytes.data() + position / 8;
    const std::uint32_t word = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                               (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
    return (word << (position % 8)) >> (32 - count);
  }
};

void MakeStream(const QuantizedBlock& block, std::uint64_t negative, BlockStream& stream) {
  ForEachLevel(block.levels, [&](int zeros, int scan) {
    const bool negativeLevel = ((negative >> scan) & 1u) != 0;
    stream.Append(DvCoefficientCode(zeros, block.levels[static_cast<std::size_t>(scan)], negativeLevel));
  });
  stream.Append(kDvEndOfBlock);
  stream.Close();
}

// Free bits of the segment, in the order they are filled.
struct Span {
  std::size_t start = 0;
  std::size_t length = 0;
};

// At most one span per block of the segment; the ones before `first` are full.
struct SpanList {
  std::array<Span, kMacroblocksPerSegment * kBlocksPerMacroblock> items;
  std::size_t count = 0;
  std::size_t first = 0;
  void Add(Span span) { items[count++] = span; }
};

// Writes what is left of `stream` into the spans from the front, consuming them.
void Fill(std::uint8_t* segment, BlockStream& stream, SpanList& spans) {
  while (!stream.finished() && spans.first < spans.count) {
    Span& span = spans.items[spans.first];
    const std::size_t count = std::min(span.length, stream.length - stream.written);
    for (std::size_t done = 0; done < count;) {
      const int part = static_cast<int>(std::min<std::size_t>(24, count - done));
      PutBits(segment, span.start + done, stream.Read(stream.written + done, part), part);
      done += static_cast<std::size_t>(part);
    }
    stream.written += count;
    span.start += count;
    span.length -= count;
    if (span.length == 0) ++spans.first;
  }
}

// The samples of block `index` of a macroblock.
Samples GatherBlock(const ConstYuvPlanes& planes, DvSystem system, const DvMacroblock& macroblock, int index) {
  Samples samples{};
  // Eight samples of a row of a plane, from (x, y) on, into row `row` of the block from column `column`.
  auto take = [&](int plane, int x, int y, std::size_t row, std::size_t column, std::size_t count) {
    const std::uint8_t* from = planes.planes[plane] + planes.strides[plane] * y + x;
    for (std::size_t i = 0; i < count; ++i) samples[row * 8 + column + i] = static_cast<float>(from[i]);
  };
  if (index < 4) {
    // Luma: 2x2 blocks in square macroblocks, four side by side in the wide ones.
    const bool square = macroblock.width == 16;
    const int left = macroblock.x + (square ? (index % 2) * 8 : index * 8);
    const int top = macroblock.y + (square ? (index / 2) * 8 : 0);
    for (std::size_t y = 0; y < 8; ++y) take(0, left, top + static_cast<int>(y), y, 0, 8);
    return samples;
  }
  const int plane = index == 4 ? 2 : 1;  // Cr, then Cb
  if (system == DvSystem::System625_50) {
    for (std::size_t y = 0; y < 8; ++y) take(plane, macroblock.x / 2, macroblock.y / 2 + static_cast<int>(y), y, 0, 8);
  } else if (macroblock.width == 32) {
    for (std::size_t y = 0; y < 8; ++y) take(plane, macroblock.x / 4, macroblock.y + static_cast<int>(y), y, 0, 8);
  } else {
    // The right column's chroma, 4 wide and 16 high: its upper half on the left of the block.
    for (std::size_t y = 0; y < 8; ++y) {
      take(plane, macroblock.x / 4, macroblock.y + static_cast<int>(y), y, 0, 4);
      take(plane, macroblock.x / 4, macroblock.y + 8 + static_cast<int>(y), y, 4, 4);
    }
  }
  return samples;
}

// Removes the last coefficient of the block with the most bits; false when no block has one.
bool DropOneCoefficient(std::array<std::array<QuantizedBlock, kBlocksPerMacroblock>, kMacroblocksPerSegment>& blocks) {
  QuantizedBlock* largest = nullptr;
  for (auto& macroblock : blocks)
    for (QuantizedBlock& block : macroblock)
      if (block.bits > kDvEndOfBlock.length && (!largest || block.bits > largest->bits)) largest = &block;
  if (!largest) return false;
  for (std::size_t scan = 63; scan >= 1; --scan) {
    if (largest->levels[scan] != 0) {
      largest->levels[scan] = 0;
      break;
    }
  }
  largest->bits = CountBits(largest->levels);
  return true;
}

}  // namespace

void EncodeVideoSegment(const ConstYuvPlanes& planes, DvSystem system, int sequence, int segment,
                        std::uint8_t* blocks, RowLoops loops) {
  std::array<std::array<TransformedBlock, kBlocksPerMacroblock>, kMacroblocksPerSegment> transformed;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    const DvMacroblock macroblock = MacroblockOf(system, sequence, segment, m);
    for (int b = 0; b < kBlocksPerMacroblock; ++b)
      transformed[static_cast<std::size_t>(m)][static_cast<std::size_t>(b)] =
          Transform(GatherBlock(planes, system, macroblock, b), loops);
  }

  // The finest quantization that fits: the macroblock spending most goes one step coarser at a time.
  std::array<int, kMacroblocksPerSegment> quantization{};
  std::array<std::array<QuantizedBlock, kBlocksPerMacroblock>, kMacroblocksPerSegment> quantized;
  std::array<int, kMacroblocksPerSegment> macroblockBits{};
  auto quantizeMacroblock = [&](std::size_t m) {
    macroblockBits[m] = 0;
    for (std::size_t b = 0; b < kBlocksPerMacroblock; ++b) {
      quantized[m][b] = Quantize(transformed[m][b], quantization[m], b < 4, loops);
      macroblockBits[m] += quantized[m][b].bits;
    }
  };
  for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m) {
    quantization[m] = kLargestQuantizationNumber;
    quantizeMacroblock(m);
  }
  auto totalBits = [&] {
    int total = 0;
    for (const int bits : macroblockBits) total += bits;
    return total;
  };
  while (totalBits() > kSegmentAcBits) {
    std::size_t coarsened = kMacroblocksPerSegment;
    for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m)
      if (quantization[m] > 0 && (coarsened == kMacroblocksPerSegment || macroblockBits[m] > macroblockBits[coarsened]))
        coarsened = m;
    if (coarsened == kMacroblocksPerSegment) break;
    --quantization[coarsened];
    quantizeMacroblock(coarsened);
  }
  // Still too much at the coarsest: the last coefficients of the largest blocks go.
  for (;;) {
    int total = 0;
    for (const auto& macroblock : quantized)
      for (const QuantizedBlock& block : macroblock) total += block.bits;
    if (total <= kSegmentAcBits || !DropOneCoefficient(quantized)) break;
  }

  // Headers, then each block's codes in its own area; what does not fit goes first into the
  // space its macroblock's other blocks leave, then into what the segment's macroblocks leave.
  std::array<std::array<BlockStream, kBlocksPerMacroblock>, kMacroblocksPerSegment> streams;
  std::array<SpanList, kMacroblocksPerSegment> macroblockSpace;
  for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m) {
    std::uint8_t* dif = blocks + m * kDifBlockSize;
    std::memset(dif + kMacroblockHeaderBytes - 1, 0, kDifBlockSize - kMacroblockHeaderBytes + 1);
    dif[kMacroblockHeaderBytes - 1] = static_cast<std::uint8_t>(quantization[m]);  // status 0: no error
    std::size_t areaStart = (m * kDifBlockSize + kMacroblockHeaderBytes) * 8;
    for (std::size_t b = 0; b < kBlocksPerMacroblock; ++b) {
      const auto areaBits = static_cast<std::size_t>(b < 4 ? kLumaBlockBits : kChromaBlockBits);
      const QuantizedBlock& block = quantized[m][b];
      // DC, 8x8 DCT (0), class.
      const auto header = ((static_cast<std::uint32_t>(transformed[m][b].dc) & 0x1ffu) << 3) |
                          static_cast<std::uint32_t>(block.blockClass);
      PutBits(blocks, areaStart, header, kBlockHeaderBits);
      MakeStream(block, transformed[m][b].negative, streams[m][b]);
      SpanList own;
      own.Add({areaStart + kBlockHeaderBits, areaBits - kBlockHeaderBits});
      Fill(blocks, streams[m][b], own);
      if (streams[m][b].finished() && own.items[0].length > 0) macroblockSpace[m].Add(own.items[0]);
      areaStart += areaBits;
    }
  }
  SpanList segmentSpace;
  for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m) {
    SpanList& spaces = macroblockSpace[m];
    bool allFinished = true;
    for (BlockStream& stream : streams[m]) {
      Fill(blocks, stream, spaces);
      allFinished = allFinished && stream.finished();
    }
    if (allFinished)
      for (std::size_t i = spaces.first; i < spaces.count; ++i)
        if (spaces.items[i].length > 0) segmentSpace.Add(spaces.items[i]);
  }
  for (auto& macroblock : streams)
    for (BlockStream& stream : macroblock) Fill(blocks, stream, segmentSpace);
}

}  // namespace kelvane
