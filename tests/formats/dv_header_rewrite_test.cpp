// The DV header rewriter's per-frame work on built frames and on a real camcorder frame.
#include "formats/dv_header_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/dv_frame_builder.h"
#include "support/dv_pack_reader.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DatePack;
using test::DvFrameBuilder;
using test::TimecodePack;
using test::TimePack;

SavedBlocks SavedFrom(std::span<const std::uint8_t> frame, int sequences) {
  SavedBlocks saved{};
  for (int i = 0; i < sequences; ++i) {
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i) * 12000, kSavedBlockSize, saved[static_cast<std::size_t>(i)].bytes.begin());
    saved[static_cast<std::size_t>(i)].sampleNumber = 7;
  }
  return saved;
}

// A source frame of `sequences` whose header blocks carry a recognisable pattern: byte b of
// sequence i (b from 6 to 479) holds i + 1, except the packs placed below.
std::vector<std::uint8_t> PatternedSource(int sequences) {
  auto source = DvFrameBuilder(sequences, 0xFF).build();
  for (int i = 0; i < sequences; ++i)
    for (int b = 6; b < 480; ++b) source[static_cast<std::size_t>(i * 12000 + b)] = static_cast<std::uint8_t>(i + 1);
  return source;
}

TEST(DvHeaderRewrite, SameSystemFramesTakeTheSavedBlocksWhole) {
  for (int sequences : {10, 12}) {
    SCOPED_TRACE(sequences);
    const SavedBlocks saved = SavedFrom(PatternedSource(sequences), sequences);
    EXPECT_EQ(SavedSequences(saved), sequences);
    DvHeaderRewriteSettings settings;  // CopyHeaders on by default
    auto frame = DvFrameBuilder(sequences, 0x00).byte(3, 0x80).byte(12000 + 4, 0x79).build();
    RewriteDvFrame(frame, settings, &saved);
    for (int i = 0; i < sequences; ++i) {
      EXPECT_EQ(frame[static_cast<std::size_t>(i * 12000 + 100)], i + 1) << i;
      EXPECT_EQ(frame[static_cast<std::size_t>(i * 12000 + 3)], sequences == 10 ? 0x3F : 0xBF);
      EXPECT_EQ(frame[static_cast<std::size_t>(i * 12000 + 490)], 0x00);  // block 6 untouched
    }
  }
  // Empty slots (no frame seen yet) leave the frame's own blocks.
  SavedBlocks empty{};
  EXPECT_EQ(SavedSequences(empty), 0);
  DvHeaderRewriteSettings settings;
  auto frame = DvFrameBuilder(10, 0x00).byte(100, 0x42).build();
  RewriteDvFrame(frame, settings, &empty);
  EXPECT_EQ(frame[100], 0x42);
}

// NTSC frames made from a PAL source keep their own header blocks and block IDs, take the packs
// of the source's first ten sequences, and say 525/60 in every VAUX source pack.
TEST(DvHeaderRewrite, NtscFramesFromPalTakeThePacksAndSayTheirSystem) {
  auto source = DvFrameBuilder(12, 0xFF)
                    .subcode(0, 1, 0, TimecodePack(1, 2, 3, 24))
                    .subcode(7, 2, 1, DatePack(5, 6, 12))
                    .subcode(7, 2, 2, TimePack(14, 5, 33))
                    .vaux(0, 3, 0, {0x60, 0xFF, 0xFF, 0xE0, 0xFF})
                    .vaux(0, 3, 1, {0x61, 0x03, 0xC8, 0xFC, 0xFF})
                    .vaux(0, 5, 11, DatePack(5, 6, 12))
                    .vaux(0, 5, 12, TimePack(14, 5, 33))
                    .vaux(11, 3, 0, DatePack(9, 9, 9))  // sequence 11 has no place in an NTSC frame
                    .byte(4, 0x78)                       // PAL camcorder: application ID 0
                    .build();
  const SavedBlocks saved = SavedFrom(source, 12);
  ASSERT_EQ(SavedSequences(saved), 12);
  auto frame = DvFrameBuilder(10, 0xFF).byte(4, 0xF9).byte(5, 0x79).build();  // the encoder's NTSC header
  const auto made = frame;
  DvHeaderRewriteSettings settings = StandardConversionSettings(0);
  RewriteDvFrame(frame, settings, &saved);

  const test::DvFrameFacts facts = test::FactsOfFrame(frame);
  EXPECT_TRUE(facts.wellFormed);
  EXPECT_FALSE(facts.headerSays625);
  EXPECT_EQ(facts.applicationId, 1);
  EXPECT_EQ(facts.vauxSourceSays625, std::set<bool>{false});
  EXPECT_EQ(facts.RecordingDate(), "2005-06-12 14:05:33");
  EXPECT_EQ(facts.firstTimecode, "01:02:03:24");
  EXPECT_EQ(facts.displaySelect, 0);
  EXPECT_EQ(facts.vauxDates, std::set<std::string>{"2005-06-12"});
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto at = static_cast<std::ptrdiff_t>(i) * 12000;
    // The header block and every block ID are the frame's own.
    EXPECT_TRUE(std::equal(frame.begin() + at, frame.begin() + at + 80, made.begin() + at));
    for (int block = 1; block < 6; ++block)
      EXPECT_TRUE(std::equal(frame.begin() + at + block * 80, frame.begin() + at + block * 80 + 3, made.begin() + at + block * 80));
  }
}

// PAL frames made from an NTSC source keep the blocks the encoder made and receive the source's
// recording date and time, its aspect, and a 25 fps timecode counting from the first source's.
TEST(DvHeaderRewrite, PalFramesFromNtscCarryTheDateAspectAndA25FpsTimecode) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_good_quality.dv");
  const auto sony = test::ReadWholeFile(path);
  // The encoder's PAL frame: a PAL header, empty subcode, VAUX source and control packs.
  auto made = DvFrameBuilder(12, 0xFF).byte(4, 0xF8).byte(5, 0x78).byte(6, 0x78).byte(7, 0x78);
  for (int i = 0; i < 12; ++i)
    for (int block : {3, 4, 5})
      made.vaux(i, block, 0, {0x60, 0xFF, 0xFF, 0xE0, 0xFF}).vaux(i, block, 1, {0x61, 0x3F, 0xC8, 0xFC, 0xFF});
  const auto encoded = made.build();

  DvHeaderRewriteSettings settings = StandardConversionSettings(0);
  DvHeaderRewriteRun run;
  std::vector<std::string> timecodes;
  for (int k = 0; k < 8; ++k) {
    // Pictures of source frames 0 1 2 3 3 4 4 4 (repeats, as a frame-rate change makes them).
    const int sourceFrame = std::min(k < 4 ? k : k < 6 ? 3 : 4, 4);
    auto sourceFrameBytes = std::vector<std::uint8_t>(sony.begin() + sourceFrame * 120000, sony.begin() + (sourceFrame + 1) * 120000);
    if (k == 2) WriteWideScreen(sourceFrameBytes, 10, true);
    const SavedBlocks saved = SavedFrom(sourceFrameBytes, 10);
    auto frame = encoded;
    RewriteDvFrame(frame, settings, &saved, &run);
    const test::DvFrameFacts facts = test::FactsOfFrame(frame);
    SCOPED_TRACE(k);
    EXPECT_TRUE(facts.wellFormed);
    EXPECT_TRUE(facts.headerSays625);
    EXPECT_EQ(facts.applicationId, 0);
    EXPECT_EQ(facts.vauxSourceSays625, std::set<bool>{true});
    EXPECT_EQ(facts.RecordingDate(), "2024-07-08 19:55:58");
    EXPECT_EQ(facts.subcodeDates, std::set<std::string>{"2024-07-08"});
    EXPECT_EQ(facts.vauxDates, std::set<std::string>{"2024-07-08"});
    EXPECT_EQ(facts.timecodes.size(), 1u);
    timecodes.push_back(facts.firstTimecode.value_or("none"));
    EXPECT_EQ(facts.displaySelect, k == 2 ? 2 : 0);
    EXPECT_EQ(ReadRecordingDateTime(frame, 12), (Datecode{2024, 7, 8, 19, 55, 58}));
    // The encoder's packs stay where they were.
    EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(5, 4, 0)], 0x60);
    EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(5, 4, 1)], 0x61);
  }
  // 00:00:02;17 at 29.97 fps is frame 14 of second 2 at 25 fps; then one frame more per frame.
  EXPECT_EQ(timecodes, (std::vector<std::string>{"00:00:02:14", "00:00:02:15", "00:00:02:16", "00:00:02:17",
                                                 "00:00:02:18", "00:00:02:19", "00:00:02:20", "00:00:02:21"}));
}

TEST(DvHeaderRewrite, PalTimecodeStartsAtTheFirstSourceTimecodeAndRunsRoundTheClock) {
  struct Case {
    const char* what;
    std::vector<std::optional<test::RawPack>> sources;  // the source's timecode pack, one per frame written
    std::vector<std::string> expected;             // "" for no timecode
  };
  const Case cases[] = {
      {"across midnight", {TimecodePack(23, 59, 59, 29), TimecodePack(23, 59, 59, 29), std::nullopt},
       {"23:59:59:24", "00:00:00:00", "00:00:00:01"}},
      // An all-0xFF pack reads 45:85:85:45: no time of the clock.
      {"the first frames have none", {std::nullopt, test::RawPack{0x13, 0xFF, 0xFF, 0xFF, 0xFF}, TimecodePack(1, 0, 0, 15),
                                      TimecodePack(9, 9, 9, 9)},
       {"", "", "01:00:00:12", "01:00:00:13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvHeaderRewriteSettings settings = StandardConversionSettings(0);
    DvHeaderRewriteRun run;
    for (std::size_t k = 0; k < c.sources.size(); ++k) {
      auto source = DvFrameBuilder(10, 0xFF);
      if (c.sources[k]) source.subcode(0, 1, 0, *c.sources[k]);
      const SavedBlocks saved = SavedFrom(source.build(), 10);
      auto frame = DvFrameBuilder(12, 0xFF).build();
      RewriteDvFrame(frame, settings, &saved, &run);
      EXPECT_EQ(test::FactsOfFrame(frame).firstTimecode.value_or(""), c.expected[k]) << k;
    }
  }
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

TEST(DvHeaderRewrite, ShiftedAndIntroducedDatesReachTheSoundBlocksDatePacks) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_perfect.dv");
  const auto original = test::ReadWholeFile(path);
  struct Case {
    const char* what;
    double shift;
    std::optional<Datecode> introduced;
    std::string expected;
  };
  const Case cases[] = {
      {"shift of one hour", 1.0 / 24, std::nullopt, "2024-07-08 20:55:58"},
      {"shift back 25 years", -(365.0 * 25 + 7), std::nullopt, "1999-07-08 19:55:58"},
      {"introduced datecode", 0, Datecode{2006, 12, 31, 23, 30, 0}, "2006-12-31 23:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = original;
    DvHeaderRewriteSettings settings;
    settings.CopyHeaders = false;
    settings.Shift = c.shift;
    if (c.introduced) {
      settings.IntroduceDatecode = true;
      settings.NextDatecode = *DatecodeToDateTime(*c.introduced);
    }
    RewriteDvFrame(frame, settings, nullptr);
    const test::DvFrameFacts facts = test::FactsOfFrame(frame);
    EXPECT_EQ(facts.RecordingDate(), c.expected);
    EXPECT_EQ(facts.aauxDates.size(), 1u);  // the sound blocks had their own date packs
  }
}

// A DV date keeps two digits of the year: a date the rule would read back as another year is not written.
TEST(DvHeaderRewrite, DatesOutsideTheYearsADvDateHoldsAreNotWritten) {
  EXPECT_EQ(DateTimeToDatecode(*TryEncodeDateTime(1970, 1, 1, 0, 0, 0)), (Datecode{1970, 1, 1, 0, 0, 0}));
  EXPECT_EQ(DateTimeToDatecode(*TryEncodeDateTime(2069, 12, 31, 23, 59, 59)), (Datecode{2069, 12, 31, 23, 59, 59}));
  EXPECT_FALSE(DateTimeToDatecode(*TryEncodeDateTime(1969, 12, 31, 23, 59, 59)));
  EXPECT_FALSE(DateTimeToDatecode(*TryEncodeDateTime(2070, 1, 1, 0, 0, 0)));
  // A shift past 2069 leaves the frame's date as it was.
  auto frame = DvFrameBuilder(12, 0xFF).subcode(0, 1, 0, DatePack(69, 12, 31)).subcode(0, 1, 1, TimePack(23, 0, 0)).build();
  const auto before = frame;
  DvHeaderRewriteSettings settings;
  settings.CopyHeaders = false;
  settings.Shift = 1.0 / 12;
  RewriteDvFrame(frame, settings, nullptr);
  EXPECT_EQ(frame, before);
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
