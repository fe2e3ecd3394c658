// DeinterlaceFrame on small built pictures: teeth, isolated teeth, channel weights, untouched rows.
#include "formats/deinterlace.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvane {
namespace {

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
  ConstPictureView view() const { return {bytes.data(), width, height, static_cast<std::ptrdiff_t>(width) * 3}; }
  PictureView view() { return {bytes.data(), width, height, static_cast<std::ptrdiff_t>(width) * 3}; }
};

Picture Deinterlaced(const Picture& source) {
  Picture result(source.width, source.height, 0);
  std::vector<std::uint8_t> work1(DeinterlaceWorkSize(source.width, source.height));
  std::vector<std::uint8_t> work2(work1.size());
  EXPECT_TRUE(DeinterlaceFrame(source.view(), result.view(), work1, work2));
  return result;
}

TEST(Deinterlace, StillPictureIsUnchanged) {
  Picture source(16, 9, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) source.set(x, y, static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 20), 7);
  EXPECT_EQ(Deinterlaced(source).bytes, source.bytes);
}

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
    for (int x = 1; x <= 2; ++x) source.at(x, 1)[c.channel] = static_cast<std::uint8_t>(100 + c.difference);
    const Picture result = Deinterlaced(source);
    EXPECT_EQ(result.at(1, 1)[c.channel] == 100, c.interpolated) << c.channel << " " << c.difference;
  }
}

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
  EXPECT_FALSE(BottomUpPicture(std::span<std::uint8_t>(tiny), 4, 4).rows);
}

}  // namespace
}  // namespace kelvane
