// DeinterlaceFrame on small built pictures: teeth, isolated teeth, channel weights, untouched rows; both
// forms against the algorithm written out pixel by pixel on larger random pictures.
#include "formats/deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// Packed rows with 3 bytes per pixel, top row first and no padding (stride width × 3). set()
// writes blue, green and red in that byte order.
struct Picture {
  int width;
  int height;
  std::vector<std::uint8_t> bytes;
  Picture(int w, int h, std::uint8_t grey) : width(w), height(h), bytes(static_cast<std::size_t>(w * h * 3), grey) {}
  std::uint8_t* at(int x, int y) { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  const std::uint8_t* at(int x, int y) const { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  void set(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    at(x, y)[0] = b;
    at(x, y)[1] = g;
    at(x, y)[2] = r;
  }
  // The const overload yields a read-only view. std::as_const is used below to pick it for a
  // source.
  ConstPictureView view() const { return {bytes.data(), width, height, static_cast<std::ptrdiff_t>(width) * 3}; }
  PictureView view() { return {bytes.data(), width, height, static_cast<std::ptrdiff_t>(width) * 3}; }
};

// Runs the out-of-place form with two work planes sized by DeinterlaceWorkSize. On failure the
// test is marked failed but the all-zero result is still returned.
Picture Deinterlaced(const Picture& source) {
  Picture result(source.width, source.height, 0);
  std::vector<std::uint8_t> work1(DeinterlaceWorkSize(source.width, source.height));
  std::vector<std::uint8_t> work2(work1.size());
  EXPECT_TRUE(DeinterlaceFrame(source.view(), result.view(), work1, work2));
  return result;
}

// Neighbouring rows change in steady steps, so above and below a row differ from it in opposite
// directions. For example, green gives (−20)(+20) < 0, and no pixel is marked.
TEST(Deinterlace, StillPictureIsUnchanged) {
  Picture source(16, 9, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) source.set(x, y, static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 20), 7);
  EXPECT_EQ(Deinterlaced(source).bytes, source.bytes);
}

// For each channel, (100 − 250)(110 − 250) = 21000, and the weights 3 + 6 + 1 make 210000, far
// above 3000. So x = 3, 4 and 9 are all marked. Only 3 and 4 have a marked neighbour; each becomes
// (100 + 110) / 2 = 105. Pixel 9 keeps 250.
TEST(Deinterlace, AdjacentTeethAreInterpolatedAndIsolatedOnesKept) {
  Picture source(12, 10, 100);
  // Row 4 and row 6 differ so that averages are visible; row 5 has two adjacent teeth and one isolated.
  for (int x = 0; x < 12; ++x) {
    source.set(x, 4, 100, 100, 100);
    source.set(x, 6, 110, 110, 110);
  }
  source.set(3, 5, 250, 250, 250);
  source.set(4, 5, 250, 250, 250);
  source.set(9, 5, 250, 250, 250);
  const Picture result = Deinterlaced(source);
  Picture expected = source;
  expected.set(3, 5, 105, 105, 105);
  expected.set(4, 5, 105, 105, 105);
  EXPECT_EQ(result.bytes, expected.bytes);
}

TEST(Deinterlace, ChannelsWeighRedThreeGreenSixBlueOne) {
  struct Case {
    int channel;  // 0 blue, 1 green, 2 red
    int difference;
    bool interpolated;
  };
  // A tooth of difference d in one channel gives weight x d^2: blue needs d^2 > 3000 (d = 55),
  // green d^2 > 500 (d = 23), red d^2 > 1000 (d = 32).
  const Case cases[] = {{0, 54, false}, {0, 55, true}, {1, 22, false}, {1, 23, true}, {2, 31, false}, {2, 32, true}};
  for (const Case& c : cases) {
    Picture source(6, 4, 100);
    // Two adjacent teeth, because a marked pixel without a marked neighbour is never interpolated.
    for (int x = 1; x <= 2; ++x) source.at(x, 1)[c.channel] = static_cast<std::uint8_t>(100 + c.difference);
    const Picture result = Deinterlaced(source);
    EXPECT_EQ(result.at(1, 1)[c.channel] == 100, c.interpolated) << c.channel << " " << c.difference;
  }
}

// Only odd rows with a row below are examined. With height 6, rows 1 and 3 are averaged from rows
// of 0, while row 5 keeps its 255.
TEST(Deinterlace, EvenRowsAndTheLastRowAreNeverChanged) {
  Picture source(8, 6, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t v = (y % 2) ? 255 : 0;  // teeth everywhere
      source.set(x, y, v, v, v);
    }
  const Picture result = Deinterlaced(source);
  for (int y : {0, 2, 4, 5})
    for (int x = 0; x < 8; ++x) EXPECT_EQ(result.at(x, y)[1], source.at(x, y)[1]) << x << "," << y;
  for (int y : {1, 3})
    for (int x = 0; x < 8; ++x) EXPECT_EQ(result.at(x, y)[1], 0) << x << "," << y;
}

TEST(Deinterlace, BottomUpBuffersAndSharedPlanes) {
  // The same teeth seen through a bottom-up buffer, with the shared work planes.
  const int width = 4;
  const int height = 4;
  // In a bottom-up buffer, top row y is buffer row height − 1 − y. Green 200 against 50 gives 6 ×
  // 150² = 135000, so the whole row is marked and averaged back to 50. This overload needs no work
  // planes.
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width * height * 3), 50);
  // Top row 1 is buffer row height - 2.
  for (int x = 0; x < width; ++x) source[(static_cast<std::size_t>(height - 2) * width + x) * 3 + 1] = 200;
  std::vector<std::uint8_t> result(source.size(), 0);
  ASSERT_TRUE(DeinterlaceFrame(BottomUpPicture(std::span<const std::uint8_t>(source), width, height),
                               BottomUpPicture(std::span<std::uint8_t>(result), width, height)));
  for (int x = 0; x < width; ++x) EXPECT_EQ(result[(static_cast<std::size_t>(height - 2) * width + x) * 3 + 1], 50);
  // Mismatched sizes and short work planes are refused.
  Picture small(2, 2, 0);
  Picture other(3, 2, 0);
  std::vector<std::uint8_t> tiny(1);
  EXPECT_FALSE(DeinterlaceFrame(std::as_const(small).view(), other.view()));
  EXPECT_FALSE(DeinterlaceFrame(std::as_const(small).view(), other.view(), tiny, tiny));
  Picture sameSize(2, 2, 0);
  EXPECT_FALSE(DeinterlaceFrame(std::as_const(small).view(), sameSize.view(), tiny, tiny));
  // A buffer too small for 4 × 4 pixels gives a view whose rows converts to false.
  EXPECT_FALSE(BottomUpPicture(std::span<std::uint8_t>(tiny), 4, 4).rows);
}

// The four steps as they are stated, one pixel at a time: the oracle for the row loops.
Picture ReferenceDeinterlaced(const Picture& source) {
  Picture result = source;
  const int width = source.width;
  const int height = source.height;
  // One mark per pixel. Only odd rows are written. comb is computed in int, so the products may be
  // negative.
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(width * height), 0);
  auto mark = [&](int x, int y) -> std::uint8_t& { return marks[static_cast<std::size_t>(y * width + x)]; };
  for (int y = 1; y < height - 1; y += 2)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* a = source.at(x, y - 1);
      const std::uint8_t* c = source.at(x, y);
      const std::uint8_t* b = source.at(x, y + 1);
      const int comb = 3 * (a[2] - c[2]) * (b[2] - c[2]) + 6 * (a[1] - c[1]) * (b[1] - c[1]) + (a[0] - c[0]) * (b[0] - c[0]);
      mark(x, y) = comb > 3000 ? 1 : 0;
    }
  // Interpolation starts only after every mark is set, and it reads the source. A pixel's result
  // never feeds another pixel's comb. The integer division truncates, so (100 + 111) / 2 gives
  // 105.
  for (int y = 1; y < height - 1; y += 2)
    for (int x = 0; x < width; ++x) {
      const bool neighbour = (x > 0 && mark(x - 1, y)) || (x < width - 1 && mark(x + 1, y));
      if (!mark(x, y) || !neighbour) continue;
      for (int c = 0; c < 3; ++c)
        result.at(x, y)[c] = static_cast<std::uint8_t>((source.at(x, y - 1)[c] + source.at(x, y + 1)[c]) / 2);
    }
  return result;
}

// The sizes include width 1, where no pixel has a neighbour, and height 1 or 2, where no row has
// rows on both sides. They also include odd and wide widths. stillHalf leaves the right half
// without teeth, so marked and unmarked regions meet in one row.
TEST(Deinterlace, BothFormsFollowTheStatedStepsOnRandomPictures) {
  std::mt19937 random(11);
  const struct {
    int width;
    int height;
    bool stillHalf;  // the right half of every row the same grey: no teeth there
  } cases[] = {{1, 1, false}, {1, 5, false}, {2, 2, false}, {3, 4, false},   {5, 3, false},
               {257, 7, false}, {513, 6, true}, {720, 9, false}, {720, 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Picture source(c.width, c.height, 0);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int channel = 0; channel < 3; ++channel)
          source.at(x, y)[channel] = c.stillHalf && x >= c.width / 2 ? 90 : static_cast<std::uint8_t>(random());
    const Picture expected = ReferenceDeinterlaced(source);
    EXPECT_EQ(Deinterlaced(source).bytes, expected.bytes);

    // In place, in a bottom-up buffer as the filter holds it.
    std::vector<std::uint8_t> bottomUp(source.bytes.size());
    // Copies the picture upside down into one buffer, so the in-place form is checked on the
    // layout it is given in use.
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 3;
    for (int y = 0; y < c.height; ++y)
      std::copy_n(source.at(0, y), rowBytes, bottomUp.begin() + static_cast<std::ptrdiff_t>((c.height - 1 - y) * rowBytes));
    // The in-place form needs 2 × width bytes of work. One byte fewer is refused below.
    std::vector<std::uint8_t> rows(2 * static_cast<std::size_t>(c.width));
    ASSERT_TRUE(DeinterlaceFrameInPlace(BottomUpPicture(std::span<std::uint8_t>(bottomUp), c.width, c.height), rows));
    for (int y = 0; y < c.height; ++y)
      EXPECT_TRUE(std::equal(expected.at(0, y), expected.at(0, y) + rowBytes,
                             bottomUp.begin() + static_cast<std::ptrdiff_t>((c.height - 1 - y) * rowBytes)))
          << "row " << y;
    std::vector<std::uint8_t> shortWork(2 * static_cast<std::size_t>(c.width) - 1);
    EXPECT_FALSE(DeinterlaceFrameInPlace(source.view(), shortWork));
  }
}

}  // namespace
}  // namespace kelvane
