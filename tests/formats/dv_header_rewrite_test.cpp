// The DV header rewriter's per-frame work on built frames and on a real camcorder frame.
#include "formats/dv_header_rewrite.h"

#include <gtest/gtest.h>

#include "support/dv_frame_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DatePack;
using test::DvFrameBuilder;
using test::TimePack;

SavedBlocks SavedFrom(std::span<const std::uint8_t> frame, int sequences) {
  SavedBlocks saved{};
  for (int i = 0; i < sequences; ++i) {
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i) * 12000, kSavedBlockSize, saved[static_cast<std::size_t>(i)].bytes.begin());
    saved[static_cast<std::size_t>(i)].sampleNumber = 7;
  }
  return saved;
}

TEST(DvHeaderRewrite, CopiedBlocksAndTheSystemByte) {
  // Saved from a 10-sequence source whose blocks carry a recognisable pattern.
  auto source = DvFrameBuilder(10, 0xFF).build();
  for (int i = 0; i < 10; ++i)
    for (int b = 6; b < 480; ++b) source[static_cast<std::size_t>(i * 12000 + b)] = static_cast<std::uint8_t>(i + 1);
  const SavedBlocks saved = SavedFrom(source, 10);
  DvHeaderRewriteSettings settings;  // CopyHeaders on by default
  for (int sequences : {10, 12}) {
    auto frame = DvFrameBuilder(sequences, 0x00).build();
    RewriteDvFrame(frame, settings, &saved);
    for (int i = 0; i < sequences; ++i) {
      const int from = i < 10 ? i : 0;
      EXPECT_EQ(frame[static_cast<std::size_t>(i * 12000 + 100)], from + 1) << sequences << "/" << i;
      EXPECT_EQ(frame[static_cast<std::size_t>(i * 12000 + 3)], sequences == 10 ? 0x3F : 0xBF);
      EXPECT_EQ(frame[static_cast<std::size_t>(i * 12000 + 490)], 0x00);  // block 6 untouched
    }
  }
  // Empty slots (no frame seen yet) leave the frame's own blocks.
  SavedBlocks empty{};
  auto frame = DvFrameBuilder(10, 0x00).byte(100, 0x42).build();
  RewriteDvFrame(frame, settings, &empty);
  EXPECT_EQ(frame[100], 0x42);
}

TEST(DvHeaderRewrite, ShiftAcrossTheYearEnd) {
  auto frame = DvFrameBuilder(12, 0xFF)
                   .subcode(0, 1, 0, DatePack(6, 12, 31))
                   .subcode(0, 1, 1, TimePack(23, 30, 0))
                   .vaux(3, 5, 11, DatePack(6, 12, 31))
                   .vaux(3, 5, 12, TimePack(23, 30, 0))
                   .build();
  DvHeaderRewriteSettings settings;
  settings.CopyHeaders = false;
  settings.Shift = 1.0 / 24;
  RewriteDvFrame(frame, settings, nullptr);
  EXPECT_EQ(ReadRecordingDateTime(frame, 12), (Datecode{2007, 1, 1, 0, 30, 0}));
  // The VAUX copies in later sequences were rewritten too.
  EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(3, 5, 11) + 4], 0x07);
  EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(3, 5, 12) + 4] & 0x3F, 0x00);

  // Without a recording date nothing changes.
  auto undated = DvFrameBuilder(12, 0xFF).build();
  const auto before = undated;
  RewriteDvFrame(undated, settings, nullptr);
  EXPECT_EQ(undated, before);
}

TEST(DvHeaderRewrite, IntroducedDatecodeRunsAtTheSpeedOfTheVideo) {
  DvHeaderRewriteSettings settings;
  settings.CopyHeaders = false;
  settings.IntroduceDatecode = true;
  settings.NextDatecode = *TryEncodeDateTime(2005, 6, 1, 12, 0, 0);
  std::vector<Datecode> written;
  for (int i = 0; i < 26; ++i) {
    auto frame = DvFrameBuilder(12, 0xFF).build();
    RewriteDvFrame(frame, settings, nullptr);
    written.push_back(*ReadRecordingDateTime(frame, 12));
    if (i == 0) {
      // Empty subcode slots were filled with date, time, date, time...
      EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(0, 1, 0)], 0x62);
      EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(0, 1, 1)], 0x63);
    }
  }
  EXPECT_EQ(written[0], (Datecode{2005, 6, 1, 12, 0, 0}));
  EXPECT_EQ(written[24], (Datecode{2005, 6, 1, 12, 0, 0}));
  EXPECT_EQ(written[25], (Datecode{2005, 6, 1, 12, 0, 1}));
}

TEST(DvHeaderRewrite, AspectAndOtherLengths) {
  auto frame = DvFrameBuilder(10, 0xFF).vaux(0, 5, 10, {0x61, 0x03, 0xF8, 0xFC, 0xFF}).build();
  DvHeaderRewriteSettings settings;
  settings.CopyHeaders = false;
  settings.RewriteAspect = true;
  settings.WideScreen = true;
  RewriteDvFrame(frame, settings, nullptr);
  EXPECT_EQ(ReadWideScreen(frame, 10), true);
  settings.WideScreen = false;
  RewriteDvFrame(frame, settings, nullptr);
  EXPECT_EQ(ReadWideScreen(frame, 10), false);

  std::vector<std::uint8_t> odd(100000, 0x5A);
  settings.IntroduceDatecode = true;
  settings.Shift = 1;
  RewriteDvFrame(odd, settings, nullptr);
  EXPECT_EQ(odd, std::vector<std::uint8_t>(100000, 0x5A));
}

TEST(DvHeaderRewrite, RealFrameShiftedByOneHourReadsBackShifted) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_perfect.dv");
  auto frame = test::ReadWholeFile(path);
  DvHeaderRewriteSettings settings;
  settings.CopyHeaders = false;
  settings.Shift = 1.0 / 24;
  RewriteDvFrame(frame, settings, nullptr);
  EXPECT_EQ(ReadRecordingDateTime(frame, 10), (Datecode{2024, 7, 8, 20, 55, 58}));
}

}  // namespace
}  // namespace kelvane
