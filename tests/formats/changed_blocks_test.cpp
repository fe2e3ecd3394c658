// ConvertChangedBgrToYuv: tiles left as decoded give back the decoded samples (at once, or where
// CopyUnchangedTiles is asked), tiles drawn on give what the whole conversion gives, whatever the
// tiles' place against the drawing; refused sizes.
#include "formats/changed_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

namespace kelvane {
namespace {

// Planes of a picture with their own strides (rows a little longer than the picture).
struct Planes {
  std::array<std::vector<std::uint8_t>, 3> bytes;
  std::array<int, 3> widths{}, heights{};
  std::array<std::ptrdiff_t, 3> strides{};
  // Each row is 7 bytes longer than the plane, and the extra bytes keep the fill value. That lets
  // countWrong catch any write past a row.
  Planes(ChromaSubsampling subsampling, int width, int height, std::uint8_t fill) {
    const ChromaBlock block = BlockOf(subsampling);
    // Chroma planes are the picture divided by the chroma block's width and height.
    widths = {width, width / block.width, width / block.width};
    heights = {height, height / block.height, height / block.height};
    for (int p = 0; p < 3; ++p) {
      strides[p] = widths[p] + 7;
      bytes[p].assign(static_cast<std::size_t>(strides[p]) * static_cast<std::size_t>(heights[p]), fill);
    }
  }
  YuvPlanes target() {
    return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}, {strides[0], strides[1], strides[2]}};
  }
  ConstYuvPlanes source() const {
    return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}, {strides[0], strides[1], strides[2]}};
  }
  std::uint8_t at(int plane, int x, int y) const {
    return bytes[plane][static_cast<std::size_t>(strides[plane] * y + x)];
  }
};

// A bottom-up picture, as the graph holds them, seen from the top row.
struct Picture {
  int width, height;
  std::vector<std::uint8_t> bytes;
  Picture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3) {}
  std::ptrdiff_t stride() const { return static_cast<std::ptrdiff_t>(width) * 3; }
  // The view starts at the last stored row with a negative stride, so row(0) is the top row. For
  // width 32 and height 8, the stride is 96 and row 0 starts at byte 7 * 96 = 672.
  PictureView view() { return {bytes.data() + stride() * (height - 1), width, height, -stride()}; }
  ConstPictureView constView() const { return {bytes.data() + stride() * (height - 1), width, height, -stride()}; }
  std::uint8_t* at(int x, int y) { return view().row(y) + x * 3; }
};

struct Drawing {
  int x0, y0, x1, y1;  // a rectangle of new colours, [x0, x1) by [y0, y1)
};

struct ChangedCase {
  const char* name;
  ChromaSubsampling subsampling;
  int width, height;
  std::vector<Drawing> drawings;
};

// Lets the test framework name a failing case by its name instead of its bytes.
void PrintTo(const ChangedCase& c, std::ostream* out) { *out << c.name; }

class ConvertChangedTest : public ::testing::TestWithParam<ChangedCase> {};

// Random legal YUV is converted to BGR to give the original picture. A copy is then drawn on with
// random colours, and every drawn pixel is recorded. `whole` converts the drawn copy in full. The
// changed conversion must equal `whole` on changed tiles and `decoded` elsewhere.
TEST_P(ConvertChangedTest, TilesDrawnOnAreConvertedAndTheOthersKeepTheDecodedSamples) {
  const ChangedCase& c = GetParam();
  const ChromaBlock block = BlockOf(c.subsampling);
  // A fixed seed keeps every case the same from run to run.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240), any(0, 255);

  Planes decoded(c.subsampling, c.width, c.height, 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < decoded.heights[p]; ++y)
      for (int x = 0; x < decoded.widths[p]; ++x)
        decoded.bytes[p][static_cast<std::size_t>(decoded.strides[p] * y + x)] =
            static_cast<std::uint8_t>(p == 0 ? luma(random) : chroma(random));
  Picture original(c.width, c.height);
  ASSERT_TRUE(ConvertYuvToBgr(decoded.source(), original.view(), c.subsampling));
  Picture picture = original;
  std::vector<bool> drawn(static_cast<std::size_t>(c.width) * c.height, false);
  for (const Drawing& d : c.drawings)
    for (int y = d.y0; y < d.y1; ++y)
      for (int x = d.x0; x < d.x1; ++x) {
        for (int k = 0; k < 3; ++k) picture.at(x, y)[k] = static_cast<std::uint8_t>(any(random));
        drawn[static_cast<std::size_t>(y) * c.width + x] = true;
      }

  Planes whole(c.subsampling, c.width, c.height, 0x55);
  ASSERT_TRUE(ConvertBgrToYuv(picture.constView(), whole.target(), c.subsampling));
  // Never written to, so it stands for the fill that tiles left as they are must keep.
  const Planes untouched(c.subsampling, c.width, c.height, 0x55);
  // A tile is kChangedTileWidth pixels by one chroma block of rows: changed when a pixel in it was drawn on.
  auto tileChanged = [&](int tx, int ty) {
    // A tile spans one chroma block of rows. Its columns are cut at the picture edge, so the last
    // tile may be narrower.
    for (int y = ty; y < ty + block.height; ++y)
      for (int x = tx; x < std::min(tx + kChangedTileWidth, c.width); ++x)
        if (drawn[static_cast<std::size_t>(y) * c.width + x]) return true;
    return false;
  };
  // The samples of `result` that differ from those of the planes `expected` names for each tile
  // (whether it changed, its place), and any byte written past the rows of the planes.
  auto countWrong = [&](const Planes& result, const std::function<const Planes&(bool, int, int)>& expected) {
    std::size_t wrong = 0;
    for (int ty = 0; ty < c.height; ty += block.height)
      for (int tx = 0; tx < c.width; tx += kChangedTileWidth) {
        const int tileWidth = std::min(kChangedTileWidth, c.width - tx);
        const Planes& planes = expected(tileChanged(tx, ty), tx, ty);
        for (int y = ty; y < ty + block.height; ++y)
          for (int x = tx; x < tx + tileWidth; ++x) wrong += result.at(0, x, y) != planes.at(0, x, y);
        // A tile is one chroma block tall, so its chroma samples are the columns under it in the
        // single chroma row ty / block.height.
        for (int p = 1; p < 3; ++p)
          for (int x = tx / block.width; x < (tx + tileWidth) / block.width; ++x)
            wrong += result.at(p, x, ty / block.height) != planes.at(p, x, ty / block.height);
      }
    // Bytes in each row's stride padding must still hold the fill 0x55.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < result.heights[p]; ++y)
        for (int x = result.widths[p]; x < result.strides[p]; ++x) wrong += result.at(p, x, y) != 0x55;
    return wrong;
  };
  auto changedOrDecoded = [&](bool changed, int, int) -> const Planes& { return changed ? whole : decoded; };

  // Both loop kinds must give the same planes, tiles and count.
  for (const RowLoops loops : {RowLoops::Fastest, RowLoops::Portable}) {
    SCOPED_TRACE(loops == RowLoops::Fastest ? "fastest loops" : "portable loops");
    Planes result(c.subsampling, c.width, c.height, 0x55);
    ChangedTiles changes;
    const std::optional<std::size_t> converted = ConvertChangedBgrToYuv(
        picture.constView(), original.constView(), decoded.source(), result.target(), c.subsampling, loops, &changes);
    ASSERT_TRUE(converted);

    std::size_t changedPixels = 0;
    for (int ty = 0; ty < c.height; ty += block.height) {
      for (int tx = 0; tx < c.width; tx += kChangedTileWidth) {
        const int tileWidth = std::min(kChangedTileWidth, c.width - tx);
        const bool changed = tileChanged(tx, ty);
        // The returned count is the pixels of whole changed tiles, not just the drawn pixels.
        if (changed) changedPixels += static_cast<std::size_t>(tileWidth) * block.height;
        // The tiles told: that tile alone, and a rectangle just inside it.
        EXPECT_EQ(changes.AnyIn(tx, ty, tileWidth, block.height), changed) << tx << "," << ty;
        EXPECT_EQ(changes.AnyIn(tx + tileWidth - 1, ty + block.height - 1, 1, 1), changed) << tx << "," << ty;
      }
    }
    EXPECT_EQ(countWrong(result, changedOrDecoded), 0u);
    EXPECT_EQ(*converted, changedPixels);
  }

  // Unchanged tiles left as they are, then copied where they are needed: first those meeting a
  // rectangle that starts and ends inside tiles, then all of them.
  Planes left(c.subsampling, c.width, c.height, 0x55);
  ChangedTiles changes;
  ASSERT_TRUE(ConvertChangedBgrToYuv(picture.constView(), original.constView(), decoded.source(), left.target(),
                                     c.subsampling, RowLoops::Fastest, &changes, UnchangedTiles::LeftAsTheyAre));
  EXPECT_EQ(countWrong(left, [&](bool changed, int, int) -> const Planes& { return changed ? whole : untouched; }), 0u);
  // The rectangle starts 5 pixels in and one chroma block down, so its edges fall inside tiles.
  // Every unchanged tile it touches must be copied whole, and tiles outside it must keep the fill.
  const int x0 = 5, y0 = block.height, x1 = std::min(c.width, 40), y1 = std::min(c.height, 3 * block.height);
  CopyUnchangedTiles(decoded.source(), left.target(), c.subsampling, changes, x0, y0, x1 - x0, y1 - y0);
  EXPECT_EQ(countWrong(left,
                       [&](bool changed, int tx, int ty) -> const Planes& {
                         // The tile overlaps [x0, x1) by [y0, y1).
                         const bool meets = tx < x1 && tx + kChangedTileWidth > x0 && ty < y1 && ty + block.height > y0;
                         return changed ? whole : meets ? decoded : untouched;
                       }),
            0u);
  // Copying over the whole picture must leave the same planes as the default conversion.
  CopyUnchangedTiles(decoded.source(), left.target(), c.subsampling, changes, 0, 0, c.width, c.height);
  EXPECT_EQ(countWrong(left, changedOrDecoded), 0u);
}

// The cases cover no drawing, boxes crossing tile edges, single pixels, full rows and columns at
// both edges, everything drawn, and widths of 724 and 36.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ConvertChangedTest,
    ::testing::Values(
        ChangedCase{"pal_untouched", ChromaSubsampling::Yuv420, 720, 64, {}},
        ChangedCase{"pal_text_box_across_tiles", ChromaSubsampling::Yuv420, 720, 64, {{37, 11, 101, 40}}},
        ChangedCase{"pal_one_pixel_and_a_full_row", ChromaSubsampling::Yuv420, 720, 64,
                    {{15, 3, 16, 4}, {0, 50, 720, 51}}},
        ChangedCase{"pal_everything", ChromaSubsampling::Yuv420, 720, 16, {{0, 0, 720, 16}}},
        ChangedCase{"ntsc_text_box_across_tiles", ChromaSubsampling::Yuv411, 720, 48, {{590, 30, 703, 47}}},
        ChangedCase{"ntsc_last_column_and_first", ChromaSubsampling::Yuv411, 720, 48, {{719, 0, 720, 48}, {0, 5, 1, 6}}},
        ChangedCase{"narrow_last_tile", ChromaSubsampling::Yuv420, 724, 20, {{717, 2, 724, 9}, {100, 10, 130, 20}}},
        ChangedCase{"ntsc_narrow_last_tile", ChromaSubsampling::Yuv411, 36, 6, {{33, 1, 34, 2}}}),
    [](const ::testing::TestParamInfo<ChangedCase>& param) { return std::string(param.param.name); });

// Each refusal must return no value and leave every target byte at 0x55. The cases are sizes that
// differ, 7 rows in 4:2:0, 4:4:4 input and an empty view.
TEST(ConvertChanged, RefusesPicturesItCannotPairWithoutWritingAnything) {
  Planes decoded(ChromaSubsampling::Yuv420, 32, 8, 100);
  Picture picture(32, 8);
  Picture smaller(32, 6);
  Picture oddRows(32, 7);
  const struct {
    const char* what;
    ConstPictureView picture, original;
    ChromaSubsampling subsampling;
  } refusals[] = {
      {"sizes differ", picture.constView(), smaller.constView(), ChromaSubsampling::Yuv420},
      {"rows not in whole chroma blocks", oddRows.constView(), oddRows.constView(), ChromaSubsampling::Yuv420},
      {"no subsampling to take back", picture.constView(), picture.constView(), ChromaSubsampling::Yuv444},
      {"empty", ConstPictureView{}, ConstPictureView{}, ChromaSubsampling::Yuv420},
  };
  for (const auto& r : refusals) {
    Planes target(ChromaSubsampling::Yuv420, 32, 8, 0x55);
    EXPECT_FALSE(ConvertChangedBgrToYuv(r.picture, r.original, decoded.source(), target.target(), r.subsampling))
        << r.what;
    for (int p = 0; p < 3; ++p)
      for (const std::uint8_t byte : target.bytes[p]) ASSERT_EQ(byte, 0x55) << r.what;
  }
  // Unchanged tiles left for later, without the tiles told, could never be copied.
  Planes target(ChromaSubsampling::Yuv420, 32, 8, 0x55);
  // Leaving unchanged tiles without a ChangedTiles to record them is refused the same way, with
  // nothing written.
  EXPECT_FALSE(ConvertChangedBgrToYuv(picture.constView(), picture.constView(), decoded.source(), target.target(),
                                      ChromaSubsampling::Yuv420, RowLoops::Fastest, nullptr,
                                      UnchangedTiles::LeftAsTheyAre));
  for (int p = 0; p < 3; ++p)
    for (const std::uint8_t byte : target.bytes[p]) ASSERT_EQ(byte, 0x55);
}

}  // namespace
}  // namespace kelvane
