// ConvertYuvToBgr against the BT.601 studio-range inverse in floating point, on random planes across a
// chunk boundary for every chroma layout; the round trip through ConvertBgrToYuv; the vector loops against
// the portable ones; refused sizes.
#include "formats/yuv_to_rgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace kelvane {
namespace {

// Chroma block of each layout in pixels: one chroma sample per pixel for 4:4:4, per 2 x 2 square
// for 4:2:0, and per 4 x 1 strip for 4:1:1.
struct Layout {
  ChromaSubsampling subsampling;
  int blockWidth, blockHeight;
};
const Layout kLayouts[] = {{ChromaSubsampling::Yuv444, 1, 1}, {ChromaSubsampling::Yuv420, 2, 2},
                           {ChromaSubsampling::Yuv411, 4, 1}};

struct Planes {
  int width, height, blockWidth, blockHeight;
  std::array<std::vector<std::uint8_t>, 3> bytes;
  // Chroma planes hold one sample per block, (width / blockWidth) x (height / blockHeight), so 520
  // x 4 in 4:2:0 gives 260 x 2. Integer division drops any partial block.
  Planes(int w, int h, const Layout& layout)
      : width(w), height(h), blockWidth(layout.blockWidth), blockHeight(layout.blockHeight) {
    bytes[0].resize(static_cast<std::size_t>(w) * h);
    for (int p = 1; p < 3; ++p) bytes[p].resize(static_cast<std::size_t>(chromaWidth()) * (h / blockHeight));
  }
  int chromaWidth() const { return width / blockWidth; }
  std::uint8_t& luma(int x, int y) { return bytes[0][static_cast<std::size_t>(y) * width + x]; }
  // Every pixel of a block maps to the same chroma sample, which is how the expected colour of
  // each pixel is found for subsampled layouts.
  std::uint8_t& chroma(int plane, int x, int y) {
    return bytes[plane][static_cast<std::size_t>(y / blockHeight) * chromaWidth() + x / blockWidth];
  }
  // source and target view the same three buffers, each plane's stride equal to its width, so one
  // conversion can write an object and the next can read it.
  ConstYuvPlanes source() const {
    return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}, {width, chromaWidth(), chromaWidth()}};
  }
  YuvPlanes target() { return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}, {width, chromaWidth(), chromaWidth()}}; }
};

// Bottom-up in its buffer, as the graph's RGB pictures are, seen from the top row.
struct BgrPicture {
  int width, height;
  std::vector<std::uint8_t> bytes;
  BgrPicture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3, 0xAA) {}
  // Mirrors y so that row 0 is the last row of the buffer, matching view().
  std::uint8_t* at(int x, int y) { return bytes.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3; }
  // Starts at the buffer's last row with a negative stride, so the top picture row lands at the
  // end of a bottom-up buffer. The 0xAA fill shows any byte left unwritten.
  PictureView view() {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    return {bytes.data() + stride * (height - 1), width, height, -stride};
  }
  ConstPictureView constView() {
    const PictureView v = view();
    return {v.rows, v.width, v.height, v.stride};
  }
};

std::array<double, 3> ExactBgr(int y, int cb, int cr) {
  const double luma = 255.0 / 219 * (y - 16);
  const double u = 255.0 / 224 * (cb - 128);
  const double v = 255.0 / 224 * (cr - 128);
  auto clamp = [](double value) { return std::clamp(value, 0.0, 255.0); };
  return {clamp(luma + 1.772 * u), clamp(luma - 0.344136 * u - 0.714136 * v), clamp(luma + 1.402 * v)};
}

TEST(YuvToRgb, EveryPixelIsTheRoundedExactConversionOfItsBlocksChroma) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  constexpr int kWidth = 520, kHeight = 4;
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << "subsampling " << static_cast<int>(layout.subsampling));
    Planes planes(kWidth, kHeight, layout);
    for (auto& plane : planes.bytes)
      for (std::uint8_t& value : plane) value = static_cast<std::uint8_t>(byte(random));
    BgrPicture picture(kWidth, kHeight);
    ASSERT_TRUE(ConvertYuvToBgr(planes.source(), picture.view(), layout.subsampling));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto exact = ExactBgr(planes.luma(x, y), planes.chroma(1, x, y), planes.chroma(2, x, y));
        // 0.52 allows the half step of rounding to the nearest byte, plus a little slack for the
        // converter's own arithmetic.
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(picture.at(x, y)[c], exact[c], 0.52) << x << ',' << y << " colour " << c;
      }
  }
}

// Encoded, decoded and encoded again, a picture whose chroma blocks are each of one colour gives the
// same planes twice: the superimposer's round trip leaves the parts without text as they were.
TEST(YuvToRgb, RoundTripThroughRgbGivesThePlanesBack) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  constexpr int kWidth = 264, kHeight = 4;
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << "subsampling " << static_cast<int>(layout.subsampling));
    BgrPicture picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; y += layout.blockHeight)
      for (int x = 0; x < kWidth; x += layout.blockWidth) {
        const std::array<std::uint8_t, 3> colour{static_cast<std::uint8_t>(byte(random)),
                                                 static_cast<std::uint8_t>(byte(random)),
                                                 static_cast<std::uint8_t>(byte(random))};
        for (int dy = 0; dy < layout.blockHeight; ++dy)
          for (int dx = 0; dx < layout.blockWidth; ++dx) std::copy(colour.begin(), colour.end(), picture.at(x + dx, y + dy));
      }
    Planes planes(kWidth, kHeight, layout);
    ASSERT_TRUE(ConvertBgrToYuv(picture.constView(), planes.target(), layout.subsampling));
    BgrPicture decoded(kWidth, kHeight);
    ASSERT_TRUE(ConvertYuvToBgr(planes.source(), decoded.view(), layout.subsampling));
    Planes again(kWidth, kHeight, layout);
    ASSERT_TRUE(ConvertBgrToYuv(decoded.constView(), again.target(), layout.subsampling));
    for (int p = 0; p < 3; ++p)
      for (std::size_t i = 0; i < planes.bytes[p].size(); ++i)
        ASSERT_NEAR(again.bytes[p][i], planes.bytes[p][i], 1) << "plane " << p << " sample " << i;
  }
}

// The vector loops give the portable loops' bytes, clamping included (random planes reach past
// both ends of the colours), for widths around their steps of 16 and 32 pixels.
TEST(YuvToRgb, FastestLoopsGiveThePortableBytes) {
  std::mt19937 random(13);
  std::uniform_int_distribution<int> byte(0, 255);
  // Widths below, at and just past 16 and 32, and around 256, so both the vector steps and the
  // leftover pixels are compared. Each chroma layout divides all of these widths.
  for (const int width : {4, 16, 32, 36, 252, 256, 260, 724}) {
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", subsampling " << static_cast<int>(layout.subsampling));
      Planes planes(width, 2, layout);
      for (auto& plane : planes.bytes)
        for (std::uint8_t& value : plane) value = static_cast<std::uint8_t>(byte(random));
      BgrPicture fastest(width, 2), portable(width, 2);
      ASSERT_TRUE(ConvertYuvToBgr(planes.source(), fastest.view(), layout.subsampling, RowLoops::Fastest));
      ASSERT_TRUE(ConvertYuvToBgr(planes.source(), portable.view(), layout.subsampling, RowLoops::Portable));
      EXPECT_EQ(fastest.bytes, portable.bytes);
    }
  }
}

// Each case breaks one rule: a height of 3 is not a whole number of 4:2:0 blocks, a width of 6 is
// not a whole number of 4:1:1 strips, and width zero has no pixels. Whatever the planes hold, the
// picture must keep its 0xAA fill.
TEST(YuvToRgb, RefusesSizesThatDoNotDivideIntoBlocks) {
  struct Case {
    Layout layout;
    int width, height;
  };
  const Case cases[] = {{kLayouts[1], 6, 3}, {kLayouts[2], 6, 2}, {kLayouts[0], 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << 'x' << c.height);
    Planes planes(8, 4, c.layout);
    // At least one column is allocated so the buffer exists even when the view claims zero width.
    BgrPicture picture(std::max(c.width, 1), c.height);
    PictureView view = picture.view();
    view.width = c.width;
    EXPECT_FALSE(ConvertYuvToBgr(planes.source(), view, c.layout.subsampling));
    EXPECT_TRUE(std::all_of(picture.bytes.begin(), picture.bytes.end(), [](std::uint8_t b) { return b == 0xAA; }));
  }
}

}  // namespace
}  // namespace kelvane
