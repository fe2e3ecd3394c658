// VerticalResampler: weights of every row, columns kept apart, a band kept in its place, one field of an
// interlaced plane written alone, the vector loops against the portable ones, refused planes.
#include "formats/vertical_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kelvane {
namespace {

struct RowCounts {
  int source, target;
};
// PAL and NTSC fields both ways (luma and 4:2:0 chroma), more taps than the register path takes,
// odd ratios, and a single row either side.
const RowCounts kRowCounts[] = {{288, 240}, {240, 288}, {144, 120}, {120, 144}, {540, 240},
                                {100, 37},  {37, 100},  {1, 5},     {5, 1}};

std::string Name(const RowCounts& c) { return std::to_string(c.source) + " -> " + std::to_string(c.target); }

TEST(VerticalResampler, WeightsOfEveryRowSumToOneAndComeFromRowsOfTheSource) {
  for (const RowCounts& c : kRowCounts) {
    SCOPED_TRACE(Name(c));
    const VerticalResampler resampler(c.source, c.target);
    ASSERT_FALSE(resampler.empty());
    for (int row = 0; row < c.target; ++row) {
      const std::vector<VerticalResampler::Tap> taps = resampler.TapsOf(row);
      ASSERT_FALSE(taps.empty());
      int sum = 0;
      for (const VerticalResampler::Tap& tap : taps) {
        EXPECT_GE(tap.sourceRow, 0);
        EXPECT_LT(tap.sourceRow, c.source);
        sum += tap.weight;
      }
      EXPECT_EQ(sum, 1 << VerticalResampler::kWeightBits) << "row " << row;
    }
  }
}

// The target's rows are every other row of a buffer (one field), its rows padded: what lies between
// and beside them must stay as it was.
constexpr std::uint8_t kUntouched = 0x5A;

struct FieldTarget {
  int width, rows;
  std::ptrdiff_t paddedWidth;
  std::vector<std::uint8_t> bytes;
  FieldTarget(int w, int r)
      : width(w), rows(r), paddedWidth(w + 7), bytes(static_cast<std::size_t>(paddedWidth) * 2 * r, kUntouched) {}
  PlaneView view() { return {bytes.data() + paddedWidth, width, rows, 2 * paddedWidth}; }  // the second field
  std::uint8_t at(int x, int row) const { return bytes[static_cast<std::size_t>((2 * row + 1) * paddedWidth + x)]; }
  bool OnlyTheFieldWasWritten() const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto line = static_cast<std::ptrdiff_t>(i) / paddedWidth;
      const auto x = static_cast<std::ptrdiff_t>(i) % paddedWidth;
      if ((line % 2 == 0 || x >= width) && bytes[i] != kUntouched) return false;
    }
    return true;
  }
};

// Each column keeps its own value through the resampling, exactly (the weights sum to one); widths
// that are no multiple of a vector, and wider than the chunk of the many-tap path.
TEST(VerticalResampler, ColumnsOfConstantValueKeepTheirValues) {
  for (const RowCounts& c : kRowCounts) {
    for (const int width : {1, 723}) {
      SCOPED_TRACE(Name(c) + ", width " + std::to_string(width));
      const VerticalResampler resampler(c.source, c.target);
      std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * c.source);
      for (int row = 0; row < c.source; ++row)
        for (int x = 0; x < width; ++x) source[static_cast<std::size_t>(row) * width + x] = static_cast<std::uint8_t>(x * 37);
      FieldTarget target(width, c.target);
      ASSERT_TRUE(resampler.Resample({source.data(), width, c.source, width}, target.view()));
      for (int row = 0; row < c.target; ++row)
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(target.at(x, row), static_cast<std::uint8_t>(x * 37)) << "column " << x << ", row " << row;
      EXPECT_TRUE(target.OnlyTheFieldWasWritten());
    }
  }
}

// A light band across a dark plane comes out where the row ratio puts it: rows well inside it
// light, rows well away from it dark, and every value in range (the cubic's overshoot clamped).
TEST(VerticalResampler, ABandKeepsItsPlace) {
  for (const RowCounts& c : kRowCounts) {
    if (c.source < 37 || c.target < 37) continue;
    SCOPED_TRACE(Name(c));
    const int width = 40;
    const int bandStart = c.source / 4, bandEnd = c.source / 2;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * c.source);
    for (int row = 0; row < c.source; ++row)
      for (int x = 0; x < width; ++x)
        source[static_cast<std::size_t>(row) * width + x] = row >= bandStart && row < bandEnd ? 255 : 0;
    const VerticalResampler resampler(c.source, c.target);
    FieldTarget target(width, c.target);
    ASSERT_TRUE(resampler.Resample({source.data(), width, c.source, width}, target.view()));
    const double ratio = static_cast<double>(c.source) / c.target;
    const double reach = 2 * std::max(1.0, ratio) + 0.5;  // the kernel's reach in source rows
    int inside = 0, outside = 0;
    for (int row = 0; row < c.target; ++row) {
      const double centre = (row + 0.5) * ratio - 0.5;  // in source rows
      const std::uint8_t value = target.at(width / 2, row);
      if (centre > bandStart + reach && centre < bandEnd - 1 - reach) {
        EXPECT_EQ(value, 255) << "row " << row;
        ++inside;
      } else if (centre < bandStart - 1 - reach || centre > bandEnd + reach) {
        EXPECT_EQ(value, 0) << "row " << row;
        ++outside;
      }
    }
    EXPECT_GT(inside, 3);
    EXPECT_GT(outside, 3);
    // The edges of the band fall where the ratio puts them: the row whose centre is nearest to the
    // source's first band row is half-way up.
    const int edgeRow = static_cast<int>(std::lround(bandStart / ratio - 0.5));
    EXPECT_GT(target.at(0, edgeRow + 1), 127);
    EXPECT_LT(target.at(0, edgeRow - 1), 128);
    EXPECT_TRUE(target.OnlyTheFieldWasWritten());
  }
}

// The vector loops (16 columns at a time, the last 16 again for the rest) give the portable loops' bytes on
// random planes, the cubic's overshoot clamped the same way.
TEST(VerticalResampler, FastestLoopsGiveThePortableBytes) {
  std::mt19937 random(5);
  for (const RowCounts& c : kRowCounts) {
    for (const int width : {1, 15, 16, 17, 723}) {
      SCOPED_TRACE(Name(c) + ", width " + std::to_string(width));
      const VerticalResampler resampler(c.source, c.target);
      std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * c.source);
      for (std::uint8_t& byte : source) byte = random() % 3 == 0 ? 255 : static_cast<std::uint8_t>(random() % 64);
      const ConstPlaneView view{source.data(), width, c.source, width};
      FieldTarget fastest(width, c.target), portable(width, c.target);
      ASSERT_TRUE(resampler.Resample(view, fastest.view(), RowLoops::Fastest));
      ASSERT_TRUE(resampler.Resample(view, portable.view(), RowLoops::Portable));
      ASSERT_EQ(fastest.bytes, portable.bytes);
    }
  }
}

TEST(VerticalResampler, RefusesPlanesOfOtherSizesAndWritesNothing) {
  const VerticalResampler resampler(288, 240);
  std::vector<std::uint8_t> source(720u * 288, 100);
  const ConstPlaneView good{source.data(), 720, 288, 720};
  struct Case {
    const char* name;
    ConstPlaneView source;
    int targetWidth, targetRows;
  };
  for (const Case& c : {Case{"source rows", {source.data(), 720, 287, 720}, 720, 240},
                        Case{"target rows", good, 720, 241},
                        Case{"widths differ", good, 719, 240},
                        Case{"no columns", {source.data(), 0, 288, 720}, 0, 240},
                        Case{"no source", {nullptr, 720, 288, 720}, 720, 240}}) {
    SCOPED_TRACE(c.name);
    FieldTarget target(std::max(c.targetWidth, 1), c.targetRows);
    PlaneView view = target.view();
    view.width = c.targetWidth;
    EXPECT_FALSE(resampler.Resample(c.source, view));
    EXPECT_TRUE(target.OnlyTheFieldWasWritten());
    for (int row = 0; row < c.targetRows; ++row) ASSERT_EQ(target.at(0, row), kUntouched);
  }
  for (const RowCounts& c : {RowCounts{0, 240}, RowCounts{288, 0}, RowCounts{8193, 240}, RowCounts{-1, -1}}) {
    SCOPED_TRACE(Name(c));
    const VerticalResampler empty(c.source, c.target);
    EXPECT_TRUE(empty.empty());
    FieldTarget target(720, 240);
    EXPECT_FALSE(empty.Resample(good, target.view()));
  }
  FieldTarget target(720, 240);
  EXPECT_FALSE(VerticalResampler().Resample(good, target.view()));
}

}  // namespace
}  // namespace kelvane
