// Cubic resampling of plane rows: a table of weights per target row, then vectorised weighted sums of rows.
#include "formats/vertical_resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/avx2_rows.h"
#include "formats/vector_clones.h"

namespace kelvane {
namespace {

constexpr int kLargestRows = 8192;
constexpr double kCubicParameter = -0.6;

// The cubic convolution kernel, zero from a distance of 2.
double Cubic(double x) {
  const double a = kCubicParameter;
  x = std::abs(x);
  if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

// One target row from `taps` source rows: the sums stay in registers across the taps.
template <std::size_t taps>
KELVANE_ROW_LOOP_BODY void WeighFewRows(const std::uint8_t* const* rows, const std::int32_t* weights, int count,
                                        std::uint8_t* __restrict target) {
  const std::uint8_t* __restrict row[taps];
  std::int32_t weight[taps];
  for (std::size_t t = 0; t < taps; ++t) {
    row[t] = rows[t];
    weight[t] = weights[t];
  }
  for (int x = 0; x < count; ++x) {
    std::int32_t sum = 1 << (VerticalResampler::kWeightBits - 1);
    for (std::size_t t = 0; t < taps; ++t) sum += weight[t] * row[t][x];
    target[x] = static_cast<std::uint8_t>(std::clamp(sum >> VerticalResampler::kWeightBits, 0, 255));
  }
}

// Any number of taps: the sums go through memory after each one.
KELVANE_ROW_LOOP_BODY void AddWeightedRowBody(const std::uint8_t* row, std::int32_t weight, int count,
                                              std::int32_t* sums) {
  for (int x = 0; x < count; ++x) sums[x] += weight * row[x];
}
KELVANE_ROW_LOOP(AddWeightedRow, (const std::uint8_t* row, std::int32_t weight, int count, std::int32_t* sums),
                 (row, weight, count, sums))

KELVANE_ROW_LOOP_BODY void StoreSumsBody(const std::int32_t* sums, int count, std::uint8_t* target) {
  for (int x = 0; x < count; ++x)
    target[x] = static_cast<std::uint8_t>(std::clamp(sums[x] >> VerticalResampler::kWeightBits, 0, 255));
}
KELVANE_ROW_LOOP(StoreSums, (const std::int32_t* sums, int count, std::uint8_t* target), (sums, count, target))

// Columns per pass of the general case: the sums fit on the stack.
constexpr int kChunkColumns = 256;

void WeighManyRows(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int count,
                   std::uint8_t* target) {
  std::int32_t sums[kChunkColumns];
  for (int column = 0; column < count; column += kChunkColumns) {
    const int chunk = std::min(kChunkColumns, count - column);
    std::fill_n(sums, chunk, 1 << (VerticalResampler::kWeightBits - 1));
    for (int t = 0; t < taps; ++t) AddWeightedRow(rows[t] + column, weights[t], chunk, sums);
    StoreSums(sums, chunk, target + column);
  }
}

// Up to 8 taps (taking away up to a third of the rows) the sums stay in registers.
KELVANE_ROW_LOOP_BODY void WeighRowsBody(const std::uint8_t* const* rows, const std::int32_t* weights, int taps,
                                         int count, std::uint8_t* target) {
  switch (taps) {
    case 1: return WeighFewRows<1>(rows, weights, count, target);
    case 2: return WeighFewRows<2>(rows, weights, count, target);
    case 3: return WeighFewRows<3>(rows, weights, count, target);
    case 4: return WeighFewRows<4>(rows, weights, count, target);
    case 5: return WeighFewRows<5>(rows, weights, count, target);
    case 6: return WeighFewRows<6>(rows, weights, count, target);
    case 7: return WeighFewRows<7>(rows, weights, count, target);
    case 8: return WeighFewRows<8>(rows, weights, count, target);
    default: return WeighManyRows(rows, weights, taps, count, target);
  }
}
KELVANE_ROW_LOOP(WeighRows,
                 (const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int count,
                  std::uint8_t* target),
                 (rows, weights, taps, count, target))

#ifdef KELVANE_HAVE_AVX2_LOOPS
// The same sums with AVX2, 16 columns at a time: the pixels of two rows interleaved as 16-bit pairs
// and multiplied by their two weights with one multiply-add, so a 32-bit product per tap and column
// is never made alone. The sums are exact integers, so the bytes are the portable loops' bytes.
// Weights must fit in 16 bits. The columns left after the last 16 are done with the last 16 again
// (the same bytes again: the target is no source row); rows under 16 go through the portable loops.
KELVANE_AVX2_LOOP void WeighRowsAvx2(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int count,
                                     std::uint8_t* target) {
  constexpr int kMostTaps = 16;
  const int pairs = (taps + 1) / 2;
  __m256i pairWeights[kMostTaps / 2];
  const std::uint8_t* pairRows[kMostTaps];
  for (int p = 0; p < pairs; ++p) {
    const int first = 2 * p, second = std::min(2 * p + 1, taps - 1);
    const std::int32_t secondWeight = 2 * p + 1 < taps ? weights[second] : 0;
    pairWeights[p] = avx2::PairWeights(weights[first], secondWeight);
    pairRows[2 * p] = rows[first];
    pairRows[2 * p + 1] = rows[second];
  }
  const __m256i half = _mm256_set1_epi32(1 << (VerticalResampler::kWeightBits - 1));
  int x = 0;
  for (; count >= 16 && x < count; x += 16) {
    if (x + 16 > count) x = count - 16;
    __m256i low = half, high = half;  // columns 0-3 and 8-11, and 4-7 and 12-15
    for (int p = 0; p < pairs; ++p) {
      const __m256i a = avx2::WidenSixteen(pairRows[2 * p] + x);
      const __m256i b = avx2::WidenSixteen(pairRows[2 * p + 1] + x);
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairWeights[p]));
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairWeights[p]));
    }
    avx2::StoreSixteenBytes(_mm256_srai_epi32(low, VerticalResampler::kWeightBits),
                            _mm256_srai_epi32(high, VerticalResampler::kWeightBits), target + x);
  }
  if (x >= count) return;
  const std::uint8_t* rest[kMostTaps];
  for (int t = 0; t < taps; ++t) rest[t] = rows[t] + x;
  WeighRows(rest, weights, taps, count - x, target + x);
}
#endif

}  // namespace

VerticalResampler::VerticalResampler(int sourceRows, int targetRows) {
  if (sourceRows < 1 || targetRows < 1 || sourceRows > kLargestRows || targetRows > kLargestRows) return;
  const double ratio = static_cast<double>(sourceRows) / targetRows;
  // Taking rows away widens the kernel by the ratio; adding rows keeps it at its own width.
  const double widening = std::max(1.0, ratio);
  const double reach = 2 * widening;
  tapsPerRow_ = static_cast<int>(std::ceil(2 * reach)) + 1;
  taps_.reserve(static_cast<std::size_t>(tapsPerRow_) * static_cast<std::size_t>(targetRows));
  std::vector<double> weights(static_cast<std::size_t>(tapsPerRow_));
  for (int row = 0; row < targetRows; ++row) {
    const double centre = (row + 0.5) * ratio - 0.5;
    const int first = static_cast<int>(std::floor(centre - reach)) + 1;
    double total = 0;
    for (int t = 0; t < tapsPerRow_; ++t) {
      weights[static_cast<std::size_t>(t)] = Cubic((first + t - centre) / widening);
      total += weights[static_cast<std::size_t>(t)];
    }
    // Rounded weights that sum to exactly one: what rounding leaves over goes to the largest weight.
    int sum = 0;
    std::size_t largest = 0;
    const std::size_t rowStart = taps_.size();
    for (int t = 0; t < tapsPerRow_; ++t) {
      const double weight = weights[static_cast<std::size_t>(t)] / total;
      const int fixed = static_cast<int>(std::lround(weight * (1 << kWeightBits)));
      sum += fixed;
      if (std::abs(weight) > std::abs(weights[largest] / total)) largest = static_cast<std::size_t>(t);
      taps_.push_back({std::clamp(first + t, 0, sourceRows - 1), fixed});
    }
    taps_[rowStart + largest].weight += (1 << kWeightBits) - sum;
  }
  DropTrailingZeroTaps();
  weightsFitSixteenBits_ = tapsPerRow_ <= kMostTapsForVectors &&
                           std::all_of(taps_.begin(), taps_.end(), [](const Tap& tap) {
                             return tap.weight >= std::numeric_limits<std::int16_t>::min() &&
                                    tap.weight <= std::numeric_limits<std::int16_t>::max();
                           });
  sourceRows_ = sourceRows;
  targetRows_ = targetRows;
}

// The window is as wide as the kernel could reach; the last taps of it may have no weight in any
// row (the kernel reaches fewer rows), and they are not worth a pass over the row.
void VerticalResampler::DropTrailingZeroTaps() {
  int used = 1;
  for (std::size_t i = 0; i < taps_.size(); ++i)
    if (taps_[i].weight != 0) used = std::max(used, static_cast<int>(i % static_cast<std::size_t>(tapsPerRow_)) + 1);
  if (used == tapsPerRow_) return;
  std::vector<Tap> kept;
  kept.reserve(static_cast<std::size_t>(used) * taps_.size() / static_cast<std::size_t>(tapsPerRow_));
  for (std::size_t i = 0; i < taps_.size(); ++i)
    if (static_cast<int>(i % static_cast<std::size_t>(tapsPerRow_)) < used) kept.push_back(taps_[i]);
  taps_ = std::move(kept);
  tapsPerRow_ = used;
}

std::vector<VerticalResampler::Tap> VerticalResampler::TapsOf(int row) const {
  if (row < 0 || row >= targetRows_) return {};
  const auto begin = taps_.begin() + static_cast<std::ptrdiff_t>(row) * tapsPerRow_;
  return {begin, begin + tapsPerRow_};
}

bool VerticalResampler::Resample(ConstPlaneView source, PlaneView target, RowLoops loops) const {
  if (empty() || source.rows != sourceRows_ || target.rows != targetRows_ || source.width < 1 ||
      source.width != target.width || !source.topRow || !target.topRow)
    return false;
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(tapsPerRow_));
  std::vector<std::int32_t> weights(static_cast<std::size_t>(tapsPerRow_));
  const bool useAvx2 = weightsFitSixteenBits_ && UseAvx2Loops(loops);
  for (int row = 0; row < targetRows_; ++row) {
    const Tap* taps = taps_.data() + static_cast<std::ptrdiff_t>(row) * tapsPerRow_;
    for (std::size_t t = 0; t < rows.size(); ++t) {
      rows[t] = source.topRow + source.stride * taps[t].sourceRow;
      weights[t] = taps[t].weight;
    }
    std::uint8_t* targetRow = target.topRow + target.stride * row;
#ifdef KELVANE_HAVE_AVX2_LOOPS
    if (useAvx2) {
      WeighRowsAvx2(rows.data(), weights.data(), tapsPerRow_, source.width, targetRow);
      continue;
    }
#else
    static_cast<void>(useAvx2);
#endif
    WeighRows(rows.data(), weights.data(), tapsPerRow_, source.width, targetRow);
  }
  return true;
}

}  // namespace kelvane
