// Changing the number of rows of an 8-bit picture plane with a cubic filter, columns left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/vector_clones.h"

namespace kelvane {

// One 8-bit plane the caller owns, walked from its top row with `stride` bytes between rows (twice
// the picture's stride for one field of an interlaced picture).
struct ConstPlaneView {
  const std::uint8_t* topRow = nullptr;
  int width = 0;
  int rows = 0;
  std::ptrdiff_t stride = 0;
};

struct PlaneView {
  std::uint8_t* topRow = nullptr;
  int width = 0;
  int rows = 0;
  std::ptrdiff_t stride = 0;
};

// Resamples planes of `sourceRows` rows to `targetRows` rows of the same width: each target row is
// a weighted sum of the source rows around its centre (row centres aligned at both edges), with
// the cubic kernel of parameter -0.6 that libswscale's bicubic scaling uses, widened by the ratio
// when rows are taken away so that fine horizontal lines do not alias. Rows past the edges repeat
// the edge rows. Made once for a pair of row counts; resampling is const and may run on several
// threads at once.
//
// PAL ↔ NTSC changes only the rows (720 columns both ways), and a general scaler spends most of
// its time on the unchanged columns.
class VerticalResampler {
 public:
  // An empty resampler resamples nothing.
  VerticalResampler() = default;
  // Both counts from 1 to 8192.
  VerticalResampler(int sourceRows, int targetRows);

  int sourceRows() const { return sourceRows_; }
  int targetRows() const { return targetRows_; }
  bool empty() const { return targetRows_ == 0; }

  // False (nothing written) unless the source has `sourceRows` rows, the target `targetRows`, and
  // both the same width of at least one sample. The target shares no bytes with the source.
  bool Resample(ConstPlaneView source, PlaneView target, RowLoops loops = RowLoops::Fastest) const;

  // Weights are in units of 2^-kWeightBits and sum to exactly 1 for every target row.
  static constexpr int kWeightBits = 14;
  struct Tap {
    int sourceRow = 0;
    int weight = 0;
  };
  // The taps that make target row `row`.
  std::vector<Tap> TapsOf(int row) const;

 private:
  void DropTrailingZeroTaps();

  int sourceRows_ = 0;
  int targetRows_ = 0;
  int tapsPerRow_ = 0;
  // The AVX2 loops take up to 16 taps, each weight in 16 bits.
  static constexpr int kMostTapsForVectors = 16;
  bool weightsFitSixteenBits_ = false;
  std::vector<Tap> taps_;  // tapsPerRow_ per target row
};

}  // namespace kelvane
