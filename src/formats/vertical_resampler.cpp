// Cubic resampling of plane rows: a table of weights per target row, then vectorised weighted sums of rows.
#include "formats/vertical_resampler.h"

#include <algorithm>
#include <cmath>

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
template <int taps>
KELVANE_VECTOR_CLONES void WeighRows(const std::uint8_t* const* rows, const std::int32_t* weights, int count,
                                     std::uint8_t* __restrict target) {
  const std::uint8_t* __restrict row[taps];
  std::int32_t weight[taps];
  for (int t = 0; t < taps; ++t) {
    row[t] = rows[t];
    weight[t] = weights[t];
  }
  for (int x = 0; x < count; ++x) {
    std::int32_t sum = 1 << (VerticalResampler::kWeightBits - 1);
    for (int t = 0; t < taps; ++t) sum += weight[t] * row[t][x];
    target[x] = static_cast<std::uint8_t>(std::clamp(sum >> VerticalResampler::kWeightBits, 0, 255));
  }
}

// Any number of taps: the sums go through memory after each one.
KELVANE_VECTOR_CLONES void AddWeightedRow(const std::uint8_t* row, std::int32_t weight, int count, std::int32_t* sums) {
  for (int x = 0; x < count; ++x) sums[x] += weight * row[x];
}

KELVANE_VECTOR_CLONES void StoreSums(const std::int32_t* sums, int count, std::uint8_t* target) {
  for (int x = 0; x < count; ++x)
    target[x] = static_cast<std::uint8_t>(std::clamp(sums[x] >> VerticalResampler::kWeightBits, 0, 255));
}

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
void WeighRows(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int count,
               std::uint8_t* target) {
  switch (taps) {
    case 1: return WeighRows<1>(rows, weights, count, target);
    case 2: return WeighRows<2>(rows, weights, count, target);
    case 3: return WeighRows<3>(rows, weights, count, target);
    case 4: return WeighRows<4>(rows, weights, count, target);
    case 5: return WeighRows<5>(rows, weights, count, target);
    case 6: return WeighRows<6>(rows, weights, count, target);
    case 7: return WeighRows<7>(rows, weights, count, target);
    case 8: return WeighRows<8>(rows, weights, count, target);
    default: return WeighManyRows(rows, weights, taps, count, target);
  }
}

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

bool VerticalResampler::Resample(ConstPlaneView source, PlaneView target) const {
  if (empty() || source.rows != sourceRows_ || target.rows != targetRows_ || source.width < 1 ||
      source.width != target.width || !source.topRow || !target.topRow)
    return false;
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(tapsPerRow_));
  std::vector<std::int32_t> weights(static_cast<std::size_t>(tapsPerRow_));
  for (int row = 0; row < targetRows_; ++row) {
    const Tap* taps = taps_.data() + static_cast<std::ptrdiff_t>(row) * tapsPerRow_;
    for (std::size_t t = 0; t < rows.size(); ++t) {
      rows[t] = source.topRow + source.stride * taps[t].sourceRow;
      weights[t] = taps[t].weight;
    }
    WeighRows(rows.data(), weights.data(), tapsPerRow_, source.width, target.topRow + target.stride * row);
  }
  return true;
}

}  // namespace kelvane
