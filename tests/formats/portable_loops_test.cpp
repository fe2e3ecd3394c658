// The portable-loops switch: what it reads, that it changes the loops taken, and that every
// conversion with vector loops gives the same bytes through the portable ones, on random input.
#include "formats/portable_loops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "formats/deinterlace.h"
#include "formats/dv_segment_encoder.h"
#include "formats/rgb_to_yuv.h"
#include "formats/vector_clones.h"
#include "formats/vertical_resampler.h"
#include "formats/yuv_to_rgb.h"

namespace kelvane {
namespace {

// A fixed seed gives the same bytes on every call, so both runs of a comparison read identical
// input and any failure repeats exactly.
std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& value : bytes) value = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

// The bytes `convert` writes with the vector loops allowed, then with the portable ones forced.
struct BothResults {
  // fastest is written with the vector loops allowed, which still means the portable loops on a
  // processor without them. portable is written with the portable loops forced.
  std::vector<std::uint8_t> fastest, portable;
};

// Each block holds a PortableLoopsForTests scope that ends before the next one begins, so the two
// runs differ only in the loops taken. convert must build its output afresh on each call.
BothResults RunBoth(const std::function<std::vector<std::uint8_t>()>& convert) {
  BothResults results;
  {
    PortableLoopsForTests allowed(false);
    results.fastest = convert();
  }
  {
    PortableLoopsForTests forced(true);
    // Unless the forced scope really switches to the portable loops, equal results would prove
    // nothing.
    EXPECT_EQ(ActiveRowLoops(), RowLoops::Portable);
    results.portable = convert();
  }
  return results;
}

TEST(PortableLoops, TheEnvironmentValueAsksForThemUnlessEmptyOrZero) {
  struct Case {
    const char* value;
    bool forced;
  };
  // Only an unset value, an empty one or exactly "0" leaves the loops allowed. "00" counts as
  // asking, so the value is compared as text rather than read as a number.
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(PortableLoopsAskedBy(c.value), c.forced);
  }
}

// Forced, every conversion takes the portable loops; allowed, the vector ones wherever the
// processor has AVX2. The scope gives back what was in force before it.
TEST(PortableLoops, ForcingThemChangesTheLoopsTaken) {
  // This is kept so the test can check that each scope gives back the setting in force before it,
  // whatever the environment chose.
  const bool before = PortableLoopsForced();
  {
    PortableLoopsForTests forced(true);
    EXPECT_TRUE(PortableLoopsForced());
    EXPECT_EQ(ActiveRowLoops(), RowLoops::Portable);
    // Even a request for the fastest loops yields no AVX2 loops while they are forced off.
    EXPECT_FALSE(UseAvx2Loops(RowLoops::Fastest));
  }
  EXPECT_EQ(PortableLoopsForced(), before);
  {
    PortableLoopsForTests allowed(false);
#ifdef KELVANE_HAVE_AVX2_LOOPS
    // When the AVX2 loops are built in, whether they run depends on the processor at run time.
    // Otherwise the portable loops are the only ones.
    const bool processorHasAvx2 = __builtin_cpu_supports("avx2");
#else
    const bool processorHasAvx2 = false;
#endif
    EXPECT_EQ(ActiveRowLoops(), processorHasAvx2 ? RowLoops::Fastest : RowLoops::Portable);
    // A request for the portable loops never selects AVX2, even with the loops allowed.
    EXPECT_FALSE(UseAvx2Loops(RowLoops::Portable));
  }
  EXPECT_EQ(PortableLoopsForced(), before);
}

// Widths around the vector steps (16 and 32 pixels) and the chunks of a row (256 pixels).
constexpr int kWidths[] = {4, 20, 36, 252, 260, 724};
// The three subsamplings give chroma blocks of different shapes, so every loop that averages or
// spreads chroma is exercised.
constexpr ChromaSubsampling kSubsamplings[] = {ChromaSubsampling::Yuv444, ChromaSubsampling::Yuv420,
                                               ChromaSubsampling::Yuv411};

TEST(PortableLoops, BgrToYuvGivesTheSameBytes) {
  for (const int width : kWidths)
    for (const ChromaSubsampling subsampling : kSubsamplings) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", subsampling " << static_cast<int>(subsampling));
      constexpr int kHeight = 4;
      const std::vector<std::uint8_t> bgr = RandomBytes(static_cast<std::size_t>(width) * 3 * kHeight, 11);
      const ChromaBlock block = BlockOf(subsampling);
      // Every width in kWidths is a multiple of 4, so the integer division leaves no pixels over
      // for the chroma blocks used here.
      const int chromaWidth = width / block.width;
      const std::size_t lumaSize = static_cast<std::size_t>(width) * kHeight;
      const std::size_t chromaSize = static_cast<std::size_t>(chromaWidth) * (kHeight / block.height);
      const BothResults results = RunBoth([&] {
        std::vector<std::uint8_t> planes(lumaSize + 2 * chromaSize);
        // Luma and the two equal chroma planes lie end to end in one buffer, with strides equal to
        // widths. The whole buffer, padding-free, is therefore what gets compared.
        const YuvPlanes target{{planes.data(), planes.data() + lumaSize, planes.data() + lumaSize + chromaSize},
                               {width, chromaWidth, chromaWidth}};
        // The view is pixel width, height and row stride in bytes: three bytes per pixel with no
        // padding.
        EXPECT_TRUE(ConvertBgrToYuv({bgr.data(), width, kHeight, width * 3}, target, subsampling));
        return planes;
      });
      EXPECT_EQ(results.fastest, results.portable);
    }
}

TEST(PortableLoops, YuvToBgrGivesTheSameBytes) {
  for (const int width : kWidths)
    for (const ChromaSubsampling subsampling : kSubsamplings) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", subsampling " << static_cast<int>(subsampling));
      constexpr int kHeight = 4;
      const ChromaBlock block = BlockOf(subsampling);
      const int chromaWidth = width / block.width;
      const std::size_t lumaSize = static_cast<std::size_t>(width) * kHeight;
      const std::size_t chromaSize = static_cast<std::size_t>(chromaWidth) * (kHeight / block.height);
      // The source planes are filled once outside the lambda, since both runs only read them.
      const std::vector<std::uint8_t> planes = RandomBytes(lumaSize + 2 * chromaSize, 13);
      const ConstYuvPlanes source{{planes.data(), planes.data() + lumaSize, planes.data() + lumaSize + chromaSize},
                                  {width, chromaWidth, chromaWidth}};
      const BothResults results = RunBoth([&] {
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3 * kHeight);
        EXPECT_TRUE(ConvertYuvToBgr(source, {bgr.data(), width, kHeight, width * 3}, subsampling));
        return bgr;
      });
      EXPECT_EQ(results.fastest, results.portable);
    }
}

// PAL ↔ NTSC both ways (few taps), a strong reduction (more taps than the registers hold) and an
// enlargement, on widths below and around the 16 columns of a vector.
TEST(PortableLoops, VerticalResamplingGivesTheSameBytes) {
  struct Case {
    int sourceRows, targetRows;
  };
  // The cases are 576 to 480 and back, a reduction of 60 rows to 7 (about 8.6 source rows per
  // target row) and an enlargement of 10 rows to 33.
  const Case cases[] = {{576, 480}, {480, 576}, {60, 7}, {10, 33}};
  for (const Case& c : cases)
    for (const int width : {5, 16, 37, 720}) {
      SCOPED_TRACE(testing::Message() << c.sourceRows << " to " << c.targetRows << " rows, width " << width);
      // One resampler serves both runs, so its taps are the same and only the loops differ.
      const VerticalResampler resampler(c.sourceRows, c.targetRows);
      const std::vector<std::uint8_t> source = RandomBytes(static_cast<std::size_t>(width) * c.sourceRows, 17);
      const BothResults results = RunBoth([&] {
        std::vector<std::uint8_t> target(static_cast<std::size_t>(width) * c.targetRows);
        EXPECT_TRUE(resampler.Resample({source.data(), width, c.sourceRows, width},
                                       {target.data(), width, c.targetRows, width}));
        return target;
      });
      EXPECT_EQ(results.fastest, results.portable);
    }
}

// Random rows are full of comb teeth: every loop of the comb removal has work, in both its forms.
TEST(PortableLoops, DeinterlacingGivesTheSameBytes) {
  // Widths 1 and 3 are narrower than any vector step, so only the leftover-pixel code does the
  // work.
  for (const int width : {1, 3, 17, 260, 720}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    constexpr int kHeight = 9;
    const std::vector<std::uint8_t> picture = RandomBytes(static_cast<std::size_t>(width) * 3 * kHeight, 19);
    const ConstPictureView source{picture.data(), width, kHeight, width * 3};
    const BothResults framed = RunBoth([&] {
      std::vector<std::uint8_t> result(picture.size());
      // The framed form takes two work buffers, each sized by DeinterlaceWorkSize.
      std::vector<std::uint8_t> work1(DeinterlaceWorkSize(width, kHeight)), work2(work1.size());
      EXPECT_TRUE(DeinterlaceFrame(source, {result.data(), width, kHeight, width * 3}, work1, work2));
      return result;
    });
    EXPECT_EQ(framed.fastest, framed.portable);
    const BothResults inPlace = RunBoth([&] {
      std::vector<std::uint8_t> result = picture;
      // The in-place form needs only two bytes of row work per pixel.
      std::vector<std::uint8_t> rowWork(2 * static_cast<std::size_t>(width));
      EXPECT_TRUE(DeinterlaceFrameInPlace({result.data(), width, kHeight, width * 3}, rowWork));
      return result;
    });
    EXPECT_EQ(inPlace.fastest, inPlace.portable);
    // The in-place and framed forms must also agree with each other, so the two forms of the comb
    // removal are checked against one another as well as across loops.
    EXPECT_EQ(inPlace.fastest, framed.fastest);
  }
}

// A few segments of a random PAL picture: the transform and quantization loops.
TEST(PortableLoops, DvSegmentCodingGivesTheSameBytes) {
  constexpr int kWidth = 720, kHeight = 576;
  const std::size_t lumaSize = static_cast<std::size_t>(kWidth) * kHeight;
  // A quarter of the luma size matches chroma planes of half width, as the strides below give, and
  // half height.
  const std::size_t chromaSize = lumaSize / 4;
  const std::vector<std::uint8_t> planes = RandomBytes(lumaSize + 2 * chromaSize, 23);
  const ConstYuvPlanes source{{planes.data(), planes.data() + lumaSize, planes.data() + lumaSize + chromaSize},
                              {kWidth, kWidth / 2, kWidth / 2}};
  const BothResults results = RunBoth([&] {
    // Each of the three segments writes its own 400 bytes side by side, so every segment's output
    // is part of the comparison.
    std::vector<std::uint8_t> blocks(3 * 400);
    for (int segment = 0; segment < 3; ++segment)
      EncodeVideoSegment(source, DvSystem::System625_50, 5, 9 * segment, blocks.data() + 400 * segment);
    return blocks;
  });
  EXPECT_EQ(results.fastest, results.portable);
}

}  // namespace
}  // namespace kelvane
