// ConvertBgrToYuv against the BT.601 studio-range formulas in floating point: known colours, random
// pixels across a chunk boundary, the chroma of each block from its mean colour, the vector loops
// against the portable ones, and refused sizes.
#include "formats/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace kelvane {
namespace {

constexpr std::uint8_t kUntouched = 0xAA;
constexpr int kPadding = 5;  // bytes past each target row that must stay as they were

struct Exact {
  double y, cb, cr;
};

Exact ExactConversion(double blue, double green, double red) {
  return {16 + 219 * (0.299 * red + 0.587 * green + 0.114 * blue) / 255,
          128 + 224 * (-0.168736 * red - 0.331264 * green + 0.5 * blue) / 255,
          128 + 224 * (0.5 * red - 0.418688 * green - 0.081312 * blue) / 255};
}

int ChromaWidth(ChromaSubsampling subsampling, int width) {
  return subsampling == ChromaSubsampling::Yuv444 ? width : subsampling == ChromaSubsampling::Yuv420 ? width / 2 : width / 4;
}

int ChromaHeight(ChromaSubsampling subsampling, int height) {
  return subsampling == ChromaSubsampling::Yuv420 ? height / 2 : height;
}

// A picture kept bottom-up in its buffer, as the graph's RGB pictures are, seen from the top row.
struct BgrPicture {
  int width, height;
  std::vector<std::uint8_t> bytes;
  BgrPicture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3) {}
  std::uint8_t* at(int x, int y) {
    return bytes.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
  }
  ConstPictureView view() const {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    return {bytes.data() + stride * (height - 1), width, height, -stride};
  }
};

struct Planar {
  std::array<int, 3> widths{}, heights{};
  std::array<std::vector<std::uint8_t>, 3> planes;
  Planar(ChromaSubsampling subsampling, int width, int height) {
    widths = {width, ChromaWidth(subsampling, width), ChromaWidth(subsampling, width)};
    heights = {height, ChromaHeight(subsampling, height), ChromaHeight(subsampling, height)};
    for (int p = 0; p < 3; ++p)
      planes[p].assign(static_cast<std::size_t>(widths[p] + kPadding) * std::max(heights[p], 1), kUntouched);
  }
  YuvPlanes target() {
    YuvPlanes target;
    for (int p = 0; p < 3; ++p) {
      target.planes[p] = planes[p].data();
      target.strides[p] = widths[p] + kPadding;
    }
    return target;
  }
  int at(int plane, int x, int y) const { return planes[plane][static_cast<std::size_t>(y) * (widths[plane] + kPadding) + x]; }
  bool paddingUntouched() const {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < heights[p]; ++y)
        for (int x = widths[p]; x < widths[p] + kPadding; ++x)
          if (at(p, x, y) != kUntouched) return false;
    return true;
  }
};

const std::array<ChromaSubsampling, 3> kAllSubsamplings = {ChromaSubsampling::Yuv444, ChromaSubsampling::Yuv420,
                                                           ChromaSubsampling::Yuv411};

TEST(RgbToYuv, KnownColoursGiveTheirStudioRangeValues) {
  struct Case {
    std::array<std::uint8_t, 3> bgr;
    std::array<int, 3> yCbCr;
  };
  const Case cases[] = {{{0, 0, 0}, {16, 128, 128}},    {{255, 255, 255}, {235, 128, 128}},
                        {{128, 128, 128}, {126, 128, 128}}, {{0, 0, 255}, {81, 90, 240}},
                        {{0, 255, 0}, {145, 54, 34}},    {{255, 0, 0}, {41, 240, 110}}};
  for (ChromaSubsampling subsampling : kAllSubsamplings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "subsampling " << static_cast<int>(subsampling) << ", colour " << int{c.bgr[0]}
                                      << ' ' << int{c.bgr[1]} << ' ' << int{c.bgr[2]});
      BgrPicture picture(8, 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) std::copy(c.bgr.begin(), c.bgr.end(), picture.at(x, y));
      Planar planar(subsampling, 8, 4);
      ASSERT_TRUE(ConvertBgrToYuv(picture.view(), planar.target(), subsampling));
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < planar.heights[p]; ++y)
          for (int x = 0; x < planar.widths[p]; ++x) ASSERT_EQ(planar.at(p, x, y), c.yCbCr[p]) << "plane " << p;
      EXPECT_TRUE(planar.paddingUntouched());
    }
  }
}

// Each luma sample is its pixel's; each chroma sample is the conversion of the mean colour of its
// block (one pixel, two by two, or four side by side), rounded once. Wider than one pass of the
// converter, so that the chunks join where they should.
TEST(RgbToYuv, EverySampleIsTheRoundedExactConversion) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  constexpr int kWidth = 520, kHeight = 6;
  BgrPicture picture(kWidth, kHeight);
  for (std::uint8_t& value : picture.bytes) value = static_cast<std::uint8_t>(byte(random));
  // Fixed-point weights stay within 0.02 of the exact ones over a whole sum.
  constexpr double kRounding = 0.52;

  for (ChromaSubsampling subsampling : kAllSubsamplings) {
    SCOPED_TRACE(testing::Message() << "subsampling " << static_cast<int>(subsampling));
    Planar planar(subsampling, kWidth, kHeight);
    ASSERT_TRUE(ConvertBgrToYuv(picture.view(), planar.target(), subsampling));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* pixel = picture.at(x, y);
        ASSERT_NEAR(planar.at(0, x, y), ExactConversion(pixel[0], pixel[1], pixel[2]).y, kRounding) << x << ',' << y;
      }
    const int blockWidth = kWidth / planar.widths[1];
    const int blockHeight = kHeight / planar.heights[1];
    for (int cy = 0; cy < planar.heights[1]; ++cy)
      for (int cx = 0; cx < planar.widths[1]; ++cx) {
        double sums[3] = {};
        for (int y = cy * blockHeight; y < (cy + 1) * blockHeight; ++y)
          for (int x = cx * blockWidth; x < (cx + 1) * blockWidth; ++x)
            for (int c = 0; c < 3; ++c) sums[c] += picture.at(x, y)[c];
        const double pixels = blockWidth * blockHeight;
        const Exact exact = ExactConversion(sums[0] / pixels, sums[1] / pixels, sums[2] / pixels);
        ASSERT_NEAR(planar.at(1, cx, cy), exact.cb, kRounding) << cx << ',' << cy;
        ASSERT_NEAR(planar.at(2, cx, cy), exact.cr, kRounding) << cx << ',' << cy;
      }
    EXPECT_TRUE(planar.paddingUntouched());
  }
}

// The vector loops (32 pixels at a time, the rest after them, each chunk of a row) give the
// portable loops' bytes, for widths around their steps.
TEST(RgbToYuv, FastestLoopsGiveThePortableBytes) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const int width : {4, 16, 32, 36, 252, 256, 260, 724}) {
    BgrPicture picture(width, 4);
    for (std::uint8_t& value : picture.bytes) value = static_cast<std::uint8_t>(byte(random));
    for (ChromaSubsampling subsampling : kAllSubsamplings) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", subsampling " << static_cast<int>(subsampling));
      Planar fastest(subsampling, width, 4), portable(subsampling, width, 4);
      ASSERT_TRUE(ConvertBgrToYuv(picture.view(), fastest.target(), subsampling, RowLoops::Fastest));
      ASSERT_TRUE(ConvertBgrToYuv(picture.view(), portable.target(), subsampling, RowLoops::Portable));
      EXPECT_EQ(fastest.planes, portable.planes);
    }
  }
}

TEST(RgbToYuv, RefusesSizesThatDoNotDivideIntoBlocks) {
  struct Case {
    ChromaSubsampling subsampling;
    int width, height;
  };
  const Case cases[] = {{ChromaSubsampling::Yuv420, 7, 4}, {ChromaSubsampling::Yuv420, 8, 3},
                        {ChromaSubsampling::Yuv411, 6, 2}, {ChromaSubsampling::Yuv444, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << 'x' << c.height);
    BgrPicture picture(std::max(c.width, 1), c.height);
    ConstPictureView view = picture.view();
    view.width = c.width;
    Planar planar(c.subsampling, std::max(c.width, 1), c.height);
    EXPECT_FALSE(ConvertBgrToYuv(view, planar.target(), c.subsampling));
    for (const auto& plane : planar.planes)
      EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](std::uint8_t b) { return b == kUntouched; }));
  }
}

}  // namespace
}  // namespace kelvane
