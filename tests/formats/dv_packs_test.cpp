// DV pack search, decoding and rewriting on built frames and on real camcorder frames.
#include "formats/dv_packs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "support/dv_frame_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DatePack;
using test::DvFrameBuilder;
using test::TimecodePack;
using test::TimePack;

// Only the two whole frame sizes give a count, at 12000 bytes per sequence: 120000 bytes is 10
// sequences and 144000 is 12. Any other length, such as the 4400-byte truncated sample further
// down or an empty buffer, gives no value rather than a rounded count.
TEST(DvPacks, FrameLengthGivesSequences) {
  EXPECT_EQ(SequencesForFrameLength(120000), 10);
  EXPECT_EQ(SequencesForFrameLength(144000), 12);
  EXPECT_EQ(SequencesForFrameLength(4400), std::nullopt);
  EXPECT_EQ(SequencesForFrameLength(0), std::nullopt);
}

// The builder places packs by (sequence, block, slot); blocks 1 and 2 are subcode, 3 to 5 VAUX.
// Each frame holds two date packs with different days, so the day in the returned pack shows which
// place the search visits first.
TEST(DvPacks, SearchOrderSubcodeBeforeVauxAndEarlierSequenceFirst) {
  // Sequence 0: date in VAUX block 4; sequence 1: date in subcode block 1. Sequence 0 wins.
  auto frame = DvFrameBuilder(10, 0xFF)
                   .vaux(0, 4, 7, DatePack(5, 6, 12))
                   .subcode(1, 1, 0, DatePack(6, 7, 13))
                   .build();
  // FindPack returns the five pack bytes. Byte 2 masked with 0x3F is the day as two BCD digits, so
  // 0x12 is the sequence 0 pack, even though sequence 1 holds a subcode pack.
  auto pack = FindPack(frame, PackId::RecordingDate, 10);
  ASSERT_TRUE(pack);
  EXPECT_EQ((*pack)[2] & 0x3F, 0x12);

  // Within one sequence a subcode pack in block 2 comes before any VAUX pack.
  frame = DvFrameBuilder(10, 0xFF)
              .vaux(0, 3, 0, DatePack(5, 6, 12))
              .subcode(0, 2, 5, DatePack(6, 7, 13))
              .build();
  // Here both packs are in sequence 0, and day 13 shows that the subcode pack in block 2 wins over
  // the VAUX pack in block 3 slot 0.
  pack = FindPack(frame, PackId::RecordingDate, 10);
  ASSERT_TRUE(pack);
  EXPECT_EQ((*pack)[2] & 0x3F, 0x13);

  // When no pack has the asked identifier the result is empty, not a pack of 0xFF bytes.
  EXPECT_FALSE(FindPack(frame, PackId::Timecode, 10));
}

// Both packs sit only in sequence 11, the twelfth, which only a 625/50 frame has.
TEST(DvPacks, LastSequenceOfPalFrameIsSearchedOnlyWithTwelveSequences) {
  const auto frame = DvFrameBuilder(12, 0xFF)
                         .vaux(11, 5, 14, DatePack(7, 3, 9))
                         .subcode(11, 2, 5, TimePack(8, 30, 0))
                         .build();
  // The date comes from a VAUX pack and the time from a subcode pack, so the reader combines two
  // packs found in different areas; year 07 becomes 2007.
  const auto datecode = ReadRecordingDateTime(frame, 12);
  ASSERT_TRUE(datecode);
  EXPECT_EQ(*datecode, (Datecode{2007, 3, 9, 8, 30, 0}));
  // With 10 sequences the search stops before sequence 11, although the buffer still holds it, so
  // neither call finds anything.
  EXPECT_FALSE(FindPack(frame, PackId::RecordingDate, 10));
  EXPECT_FALSE(ReadRecordingDateTime(frame, 10));
}

// 70..99 are 1970..1999 (ffmpeg writes 70 into DV made without a date, for 1970, and MediaInfo
// reads it so), 00..69 are 2000..2069.
TEST(DvPacks, TwoDigitYearsFollowTheRuleOfOtherDvReaders) {
  struct Case {
    int yy;
    int year;
  };
  // 69 and 70 sit on either side of the century split, and 0 and 99 are the ends of the two-digit
  // range, so a pivot that is off by one fails one of these rows.
  for (const Case c : {Case{0, 2000}, Case{24, 2024}, Case{25, 2025}, Case{69, 2069}, Case{70, 1970}, Case{94, 1994},
                       Case{95, 1995}, Case{99, 1999}}) {
    // Date and time go into subcode block 1, slots 0 and 1 of sequence 0, the first place
    // searched.
    const auto frame = DvFrameBuilder(10, 0xFF)
                           .subcode(0, 1, 0, DatePack(c.yy, 1, 2))
                           .subcode(0, 1, 1, TimePack(3, 4, 5))
                           .build();
    const auto datecode = ReadRecordingDateTime(frame, 10);
    ASSERT_TRUE(datecode) << c.yy;
    EXPECT_EQ(datecode->year, c.year) << c.yy;
  }
}

TEST(DvPacks, HeaderBlocksKeptApartFromTheirFrameReadAsTheFrame) {
  // The first 480 bytes of each sequence, copied elsewhere, as a detector keeps them.
  const auto frame = DvFrameBuilder(12, 0xFF)
                         .subcode(6, 2, 4, TimecodePack(1, 2, 3, 4))
                         .vaux(5, 4, 6, DatePack(99, 12, 31))
                         .vaux(5, 4, 7, TimePack(23, 59, 58))
                         .vaux(7, 3, 1, {0x61, 0x03, 0xF2, 0xFC, 0xFF})
                         .build();
  // kept holds each sequence's head in its own array. The view stores only pointers to them, so
  // kept must outlive apart.
  std::array<std::array<std::uint8_t, kHeaderBlocksSize>, 12> kept{};
  HeaderBlocksView apart;
  apart.count = 12;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Sequence i starts at i * kDifSequenceSize and only its first kHeaderBlocksSize bytes are
    // copied, so every pack read below must lie in those head blocks.
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i * kDifSequenceSize), kHeaderBlocksSize, kept[i].begin());
    apart.sequences[i] = kept[i].data();
  }
  // The date and time come from VAUX of sequence 5, the timecode from subcode of sequence 6 and
  // the aspect from VAUX of sequence 7. The view is therefore searched across its sequences just
  // as the frame is.
  EXPECT_EQ(ReadRecordingDateTime(apart), (Datecode{1999, 12, 31, 23, 59, 58}));
  EXPECT_EQ(ReadRecordingDateTime(apart), ReadRecordingDateTime(frame, 12));
  EXPECT_EQ(ReadTimecode(apart), (Timecode{1, 2, 3, 4}));
  EXPECT_EQ(ReadWideScreen(apart), true);
  // FindPack on a view takes no sequence count, since the view carries it in count.
  EXPECT_EQ(FindPack(apart, PackId::RecordingTime), FindPack(frame, PackId::RecordingTime, 12));
  // Only the sequences the view counts are searched.
  apart.count = 5;
  EXPECT_FALSE(ReadRecordingDateTime(apart));
  EXPECT_FALSE(ReadTimecode(apart));
}

// AAUX packs are placed by (sequence, block) only, and AauxOffset gives the offset of the pack's
// first byte.
TEST(DvPacks, SoundBlockDatePacksRewrittenWhereTheyAre) {
  auto frame = DvFrameBuilder(10, 0xFF)
                   .aaux(0, 5, {0x52, 0xFF, 0xC8, 0xE7, 0x24})
                   .aaux(0, 6, {0x53, 0xFF, 0xD8, 0xD5, 0xD9})
                   .aaux(7, 2, {0x52, 0xFF, 0xC8, 0xE7, 0x24})
                   .aaux(7, 3, {0x53, 0xFF, 0xD8, 0xD5, 0xD9})
                   .build();
  const auto before = frame;
  // The write changes only AAUX date and time packs already in the frame: here in sequences 0 and
  // 7, at different blocks in each.
  WriteAudioRecordingDateTime(frame, 10, {2031, 5, 4, 3, 2, 1});
  for (int sequence : {0, 7}) {
    // Sequence 0 holds its date and time in blocks 5 and 6, sequence 7 in blocks 2 and 3, so the
    // offsets follow the placement above.
    const std::size_t date = DvFrameBuilder::AauxOffset(sequence, sequence == 0 ? 5 : 2);
    const std::size_t time = DvFrameBuilder::AauxOffset(sequence, sequence == 0 ? 6 : 3);
    // Day 04 and month 05 keep the pack's unused bits; year 31; 03:02:01.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + date, frame.begin() + date + 5),
              (std::vector<std::uint8_t>{0x52, 0xFF, 0xC4, 0xE5, 0x31}));
    // The date's day byte 0xC8 became 0xC4: its high bits 0xC0 stay and BCD 04 fills the rest. In
    // the time pack 0xD8 becomes 0x81 and 0xD5 becomes 0x82, each keeping bit 7, and 0xD9 keeps
    // bits 7 and 6 to become 0xC3.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + time, frame.begin() + time + 5),
              (std::vector<std::uint8_t>{0x53, 0xFF, 0x81, 0x82, 0xC3}));
  }
  // Nothing else changed, and no pack was added where there was none.
  std::size_t changed = 0;
  // A byte is counted when it differs from the copy taken before the write.
  for (std::size_t i = 0; i < frame.size(); ++i) changed += frame[i] != before[i];
  // In each of the two sequences, three date bytes (day, month, year) and three time bytes change,
  // while identifiers and the 0xFF byte 1 stay: 2 × 6 = 12.
  EXPECT_EQ(changed, 2u * 6);
  // A frame with no AAUX date or time pack comes back byte for byte the same.
  auto empty = DvFrameBuilder(10, 0xFF).build();
  const auto emptyBefore = empty;
  WriteAudioRecordingDateTime(empty, 10, {2031, 5, 4, 3, 2, 1});
  EXPECT_EQ(empty, emptyBefore);
}

TEST(DvPacks, SystemFieldsOfSourcePacksFollowTheFrame) {
  struct Case {
    int sequences;
    std::uint8_t vauxPc3Before;
    std::uint8_t vauxPc3After;
    std::uint8_t aauxPc3Before;
    std::uint8_t aauxPc3After;
  };
  // 50/60 is PC3 bit 5; the other bits (STYPE among them) stay.
  for (const Case c : {Case{10, 0xE0, 0xC0, 0xE1, 0xC1}, Case{12, 0xC0, 0xE0, 0xC0, 0xE0}, Case{12, 0xE0, 0xE0, 0xE0, 0xE0}}) {
    SCOPED_TRACE(c.sequences);
    // Source packs sit in the first and the last sequence and one sits in subcode, so the writer
    // has to reach every counted sequence and both the subcode and VAUX areas.
    auto frame = DvFrameBuilder(c.sequences, 0xFF)
                     .vaux(0, 3, 0, {0x60, 0xFF, 0xFF, c.vauxPc3Before, 0xFF})
                     .vaux(c.sequences - 1, 5, 9, {0x60, 0xFF, 0xFF, c.vauxPc3Before, 0xFF})
                     .subcode(2, 1, 3, {0x60, 0xFF, 0xFF, c.vauxPc3Before, 0xFF})
                     .aaux(1, 0, {0x50, 0xCF, 0x30, c.aauxPc3Before, 0xD1})
                     .aaux(c.sequences - 1, 0, {0x50, 0xCF, 0x30, c.aauxPc3Before, 0xD1})
                     .build();
    WriteSystemIntoPacks(frame, c.sequences);
    // Only byte 3 of each source pack is checked.
    EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(0, 3, 0) + 3], c.vauxPc3After);
    EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(c.sequences - 1, 5, 9) + 3], c.vauxPc3After);
    EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(2, 1, 3) + 3], c.vauxPc3After);
    EXPECT_EQ(frame[DvFrameBuilder::AauxOffset(1, 0) + 3], c.aauxPc3After);
    EXPECT_EQ(frame[DvFrameBuilder::AauxOffset(c.sequences - 1, 0) + 3], c.aauxPc3After);
  }
}

TEST(DvPacks, TimecodePacksReadBack) {
  for (const Timecode timecode : {Timecode{0, 0, 0, 0}, Timecode{23, 59, 59, 24}, Timecode{1, 2, 3, 29}}) {
    for (bool dropFrame : {false, true}) {
      // The pack is read back from subcode slot 0 of sequence 0, so any field lost in encoding
      // shows as a mismatch. Byte 1 also carries the drop-frame choice in bit 6 (0x40).
      const DvPack pack = MakeTimecodePack(timecode, dropFrame);
      auto frame = DvFrameBuilder(10, 0xFF).subcode(0, 1, 0, pack).build();
      EXPECT_EQ(ReadTimecode(frame, 10), timecode);
      EXPECT_EQ((pack[1] & 0x40) != 0, dropFrame);
      EXPECT_EQ(pack[1] & 0x80, 0);  // no colour-frame lock claimed
    }
  }
}

TEST(DvPacks, FallbackSlotsAreUsedOnlyWithDateTimeOrZeroIdentifiers) {
  // No date pack anywhere; bytes 458..467 hold packs whose identifiers are 0x00.
  auto builder = DvFrameBuilder(10, 0xFF);
  auto date = DatePack(5, 6, 12);
  auto time = TimePack(14, 5, 33);
  // With identifier 0x00 these packs are not date or time packs to an ordinary search, so only the
  // fallback reading can give the date.
  date[0] = 0x00;
  time[0] = 0x00;
  for (std::size_t i = 0; i < 5; ++i) {
    // byte(offset, value) writes one raw frame byte, here inside the head of sequence 0. The
    // time's five bytes follow the date's, starting at 463.
    builder.byte(458 + i, date[i]);
    builder.byte(463 + i, time[i]);
  }
  auto frame = builder.build();
  const auto datecode = ReadRecordingDateTime(frame, 10);
  ASSERT_TRUE(datecode);
  // Year 05 gives 2005 by the two-digit rule, and 14:05:33 comes from the second slot.
  EXPECT_EQ(*datecode, (Datecode{2005, 6, 12, 14, 5, 33}));

  // 0x50 is the AAUX source identifier, neither zero nor a date identifier, so the slot is
  // refused. With no date pack elsewhere, nothing is read.
  frame[458] = 0x50;
  EXPECT_FALSE(ReadRecordingDateTime(frame, 10));

  // A zero-filled fallback slot decodes to month 0, day 0: a datecode that is no date.
  const std::vector<std::uint8_t> zeros(120000, 0x00);
  // The all-zero buffer still has the 120000-byte length of 10 sequences, and its zero identifiers
  // let the fallback fire.
  const auto zeroDatecode = ReadRecordingDateTime(zeros, 10);
  ASSERT_TRUE(zeroDatecode);
  EXPECT_EQ(zeroDatecode->month, 0);
  // ReadRecordingDateTime returns such a datecode unchanged; month 0 is refused only by
  // DatecodeToDateTime.
  EXPECT_FALSE(DatecodeToDateTime(*zeroDatecode));
}

TEST(DvPacks, DatecodeToDateTimeRejectsImpossibleDates) {
  struct Case {
    Datecode datecode;
    bool valid;
  };
  // The rows cover a leap day in 2004 and the same day in 2005, April 31, months 0 and 13, and
  // each time field one past its last value.
  const Case cases[] = {
      {{2005, 6, 12, 14, 5, 33}, true}, {{2004, 2, 29, 0, 0, 0}, true},   {{2005, 2, 29, 0, 0, 0}, false},
      {{2005, 13, 1, 0, 0, 0}, false},  {{2005, 4, 31, 0, 0, 0}, false},  {{2005, 1, 1, 24, 0, 0}, false},
      {{2005, 1, 1, 23, 60, 0}, false}, {{2005, 1, 1, 23, 59, 60}, false}, {{2005, 0, 1, 0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DatecodeToDateTime(c.datecode).has_value(), c.valid) << c.datecode.month;
  const auto value = DatecodeToDateTime({2005, 6, 12, 14, 5, 33});
  ASSERT_TRUE(value);
  // The trailing 0 is milliseconds. Exact equality ties the conversion to TDateTime, a double
  // counting days.
  const auto expected = TryEncodeDateTime(2005, 6, 12, 14, 5, 33, 0);
  ASSERT_TRUE(expected);
  EXPECT_DOUBLE_EQ(*value, *expected);
}

TEST(DvPacks, TimecodeDecodesWithoutRangeCheck) {
  // Frame 24 is in range for 625/50. The pack sits in VAUX block 3 slot 2, so timecodes are
  // searched in VAUX as well.
  auto frame = DvFrameBuilder(10, 0xFF).vaux(0, 3, 2, TimecodePack(1, 2, 3, 24)).build();
  auto timecode = ReadTimecode(frame, 10);
  ASSERT_TRUE(timecode);
  EXPECT_EQ(*timecode, (Timecode{1, 2, 3, 24}));

  // Identifier 0x13 is the one TimecodePack writes. The all-ones bytes after it hold digits above
  // nine.
  frame = DvFrameBuilder(10, 0xFF).subcode(0, 1, 3, {0x13, 0xFF, 0xFF, 0xFF, 0xFF}).build();
  timecode = ReadTimecode(frame, 10);
  ASSERT_TRUE(timecode);
  // The out-of-range fields, 45 hours and 85 minutes among them, come back as decoded instead of
  // the read failing.
  EXPECT_EQ(*timecode, (Timecode{45, 85, 85, 45}));
}

TEST(DvPacks, AudioSourceFieldsDecode) {
  struct Case {
    std::uint8_t pc2;
    std::uint8_t pc4;
    AudioSource expected;
  };
  // Codes without a known value still give a source, with the rate, bits or channel field set to
  // 0, as the 0x18, 0x02, 0x01 and 0x0F rows show. For 12-bit 32 kHz sound, the byte 2 values
  // 0x00, 0x20 and 0x30 all give 4 channels.
  const Case cases[] = {
      // 12-bit sound at 32 kHz holds a stereo pair in each half of the sequences: 4 channels.
      {0x00, 0x00, {48000, 16, 2}}, {0x00, 0x09, {44100, 12, 2}}, {0x00, 0x11, {32000, 12, 4}},
      {0x30, 0x11, {32000, 12, 4}}, {0x20, 0x11, {32000, 12, 4}}, {0x0F, 0x11, {32000, 12, 0}},
      {0x30, 0x10, {32000, 16, 2}},
      {0x00, 0x18, {0, 16, 2}}, {0x00, 0x02, {48000, 0, 2}},  {0x10, 0x00, {48000, 16, 4}},
      {0x20, 0x00, {48000, 16, 1}}, {0x30, 0x00, {48000, 16, 2}}, {0x01, 0x00, {48000, 16, 0}},
      {0xCF, 0x00, {48000, 16, 0}},
  };
  for (const Case& c : cases) {
    // The AAUX source pack lies in the fourth audio block of sequence 2.
    const auto frame = DvFrameBuilder(10, 0xFF).aaux(2, 3, {0x50, 0xD0, c.pc2, 0xC0, c.pc4}).build();
    const auto source = ReadAudioSource(frame, 10);
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, c.expected) << std::hex << int{c.pc2} << " " << int{c.pc4};
  }
  // A frame without an AAUX source pack gives no value rather than default fields.
  EXPECT_FALSE(ReadAudioSource(DvFrameBuilder(10, 0xFF).build(), 10));
}

TEST(DvPacks, FindAudioBlockCopiesTheWholeBlock) {
  auto builder = DvFrameBuilder(10, 0xFF).aaux(1, 8, {0x50, 1, 2, 3, 4});
  // An AAUX pack starts 3 bytes into its 80-byte block, so subtracting 3 gives the block's first
  // byte.
  const std::size_t blockStart = DvFrameBuilder::AauxOffset(1, 8) - 3;
  builder.byte(blockStart + 79, 0x5A);
  // The whole block holding the pack is returned: block byte 3 is the identifier, byte 7 the
  // pack's last byte, and byte 79 the mark written at the block's end.
  const auto block = FindAudioBlock(builder.build(), PackId::AauxSource, 10);
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)[3], 0x50);
  EXPECT_EQ((*block)[7], 4);
  EXPECT_EQ((*block)[79], 0x5A);
}

TEST(DvPacks, WideScreenAndSystem) {
  struct Case {
    std::uint8_t pc2;
    bool wide;
  };
  // The rows vary the low three bits of byte 2. Values 2 and 7 read as 16:9, values 0, 1 and 3 do
  // not, whether the upper bits are set or clear.
  for (const Case c : {Case{0xF8, false}, Case{0xFA, true}, Case{0xFF, true}, Case{0x01, false}, Case{0x03, false}}) {
    const auto frame = DvFrameBuilder(10, 0xFF).vaux(0, 5, 10, {0x61, 0x03, c.pc2, 0xFC, 0xFF}).build();
    EXPECT_EQ(ReadWideScreen(frame, 10), c.wide) << int{c.pc2};
  }
  // Without a source-control pack the result is empty, so a caller can tell "unknown" apart from
  // 4:3.
  EXPECT_FALSE(ReadWideScreen(DvFrameBuilder(10, 0xFF).build(), 10));

  struct SystemCase {
    std::uint8_t byte3;
    std::optional<DvSystem> system;
  };
  // ReadSystem looks at byte 3 of the buffer. With the low bits set, bit 7 picks 625/50 (0xBF) or
  // 525/60 (0x3F). 0x80 and 0xBE lack some low bits that 0xBF has, and they give no system.
  for (const SystemCase c : {SystemCase{0xBF, DvSystem::System625_50}, SystemCase{0x3F, DvSystem::System525_60},
                             SystemCase{0x80, std::nullopt}, SystemCase{0xBE, std::nullopt}}) {
    // The byte is written at frame offset 3, in the first block of sequence 0.
    auto frame = DvFrameBuilder(10, 0xFF).byte(3, c.byte3).build();
    EXPECT_EQ(ReadSystem(frame), c.system) << int{c.byte3};
  }
}

TEST(DvPacks, WritingDateFillsEmptySubcodeSlotsAlternately) {
  // Before the write, only VAUX block 5 of sequence 0 holds packs, one date and one time pack.
  auto frame = DvFrameBuilder(10, 0xFF).vaux(0, 5, 11, DatePack(99, 1, 1)).vaux(0, 5, 12, TimePack(1, 1, 1)).build();
  const Datecode datecode{2010, 11, 27, 21, 46, 59};
  WriteRecordingDateTime(frame, 10, datecode);
  // Every one of the 10 sequences gets a pack in both subcode blocks and in all six slots of each
  // block, 120 packs in all: even slots date (0x62), odd slots time (0x63).
  for (int sequence = 0; sequence < 10; ++sequence)
    for (int block = 1; block <= 2; ++block)
      for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(sequence, block, slot)], slot % 2 == 0 ? 0x62 : 0x63)
            << sequence << "/" << block << "/" << slot;
  // Empty VAUX slots are not filled; existing ones are rewritten.
  EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(0, 3, 0)], 0xFF);
  // Sequence 1 had no VAUX pack there, so slot 11 of block 5 stays 0xFF.
  EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(1, 5, 11)], 0xFF);
  // Byte 4 holds two BCD year digits, so 2010 is stored as 0x10.
  EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(0, 5, 11) + 4], 0x10);  // 2010: no trace of the century

  // The subcode copies are found before the rewritten VAUX ones, and both hold the new value.
  ASSERT_TRUE(ReadRecordingDateTime(frame, 10));
  EXPECT_EQ(*ReadRecordingDateTime(frame, 10), datecode);

  // Writing again keeps the identifiers where they are.
  const auto once = frame;
  // A second write finds date and time identifiers in every subcode slot and rewrites them in
  // place, so the alternation does not shift.
  WriteRecordingDateTime(frame, 10, datecode);
  EXPECT_EQ(frame, once);
}

TEST(DvPacks, WritingDateKeepsOtherBitsAndOtherPacks) {
  // Subcode block 1: a timecode pack in slot 0 (left alone), then a date, then empty slots.
  auto frame = DvFrameBuilder(10, 0xFF)
                   .subcode(0, 1, 0, TimecodePack(0, 0, 2, 17))
                   .subcode(0, 1, 1, {0x62, 0xA5, 0xC1, 0xE1, 0x99})
                   .build();
  // The values go over the date pack in slot 1.
  WriteRecordingDateTime(frame, 10, {2025, 12, 31, 23, 59, 58});
  const std::size_t timecodeAt = DvFrameBuilder::SubcodeOffset(0, 1, 0);
  // Slot 0 keeps its timecode identifier 0x13: a slot holding another kind of pack is neither
  // rewritten nor treated as empty.
  EXPECT_EQ(frame[timecodeAt], 0x13);
  const std::size_t dateAt = DvFrameBuilder::SubcodeOffset(0, 1, 1);
  EXPECT_EQ(frame[dateAt + 1], 0xA5);  // time zone byte kept
  EXPECT_EQ(frame[dateAt + 2], 0xF1);  // day 31, bits 7-6 kept
  EXPECT_EQ(frame[dateAt + 3], 0xF2);  // month 12, bits 7-5 kept
  // Byte 4 takes the last two year digits with no bits kept, so 0x99 becomes 0x25. In the same way
  // 0xC1 became 0xF1 (0xC0 kept plus BCD 31) and 0xE1 became 0xF2 (0xE0 kept plus BCD 12).
  EXPECT_EQ(frame[dateAt + 4], 0x25);
  // The date took the toggle: the next empty slot becomes a time pack, then a date.
  EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(0, 1, 2)], 0x63);
  EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(0, 1, 3)], 0x62);
  const auto read = ReadRecordingDateTime(frame, 10);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Datecode{2025, 12, 31, 23, 59, 58}));

  // A tens digit that does not fit its field leaves the old tens bits.
  WriteRecordingDateTime(frame, 10, {2025, 12, 45, 23, 59, 58});
  // Day 45 has tens digit 4, which does not fit the day's tens bits. Units 5 replace 1 and the
  // tens bits from day 31 remain, so 0xF1 becomes 0xF5.
  EXPECT_EQ(frame[dateAt + 2], 0xF5);
}

TEST(DvPacks, WritingWideScreenFollowsTheHeaderReservedBits) {
  struct Case {
    std::uint8_t headerByte12;
    bool on;
    std::uint8_t displaySelect;
  };
  // Byte 12 of each sequence's header decides the value written for 16:9: all ones gives 2 and all
  // zeros gives 7. Writing 4:3 gives 0 with either header.
  for (const Case c : {Case{0xFF, true, 2}, Case{0x00, true, 7}, Case{0xFF, false, 0}, Case{0x00, false, 0}}) {
    auto builder = DvFrameBuilder(12, 0xFF)
                       .subcode(0, 2, 4, {0x61, 0x03, 0xF8, 0xFC, 0xFF})
                       .vaux(11, 5, 10, {0x61, 0x03, 0xFA, 0xFC, 0xFF});
    // Sequence s starts at s * 12000, so byte 12 is set in the header of every sequence, not only
    // the first.
    for (int sequence = 0; sequence < 12; ++sequence)
      builder.byte(static_cast<std::size_t>(sequence) * 12000 + 12, c.headerByte12);
    auto frame = builder.build();
    WriteWideScreen(frame, 12, c.on);
    // The five high bits of byte 2 are kept, so both results keep 0xF8. Both the subcode pack in
    // sequence 0 and the VAUX pack in sequence 11 are rewritten.
    EXPECT_EQ(frame[DvFrameBuilder::SubcodeOffset(0, 2, 4) + 2], 0xF8 | c.displaySelect);
    EXPECT_EQ(frame[DvFrameBuilder::VauxOffset(11, 5, 10) + 2], 0xF8 | c.displaySelect);
    // Both 2 and 7 read back as 16:9, and 0 reads back as 4:3.
    EXPECT_EQ(ReadWideScreen(frame, 12), c.on);
  }
}

TEST(DvPacks, ShortBuffersAreNeverReadPastTheirEnd) {
  // Buffers shorter than the sequences claimed: only whole sequences inside are searched.
  auto oneSequence = DvFrameBuilder(1, 0xFF).vaux(0, 3, 0, TimecodePack(1, 2, 3, 4)).build();
  // The timecode in sequence 0 is found, and the absent sequences 1 to 11 are not read.
  EXPECT_TRUE(ReadTimecode(oneSequence, 12));
  // These writes only have to return without going past the buffer.
  WriteRecordingDateTime(oneSequence, 12, {2000, 1, 1, 0, 0, 0});
  WriteWideScreen(oneSequence, 12, true);
  // 100 bytes hold no whole sequence and do not reach the fallback slots at 458.
  const std::vector<std::uint8_t> tiny(100, 0x00);
  EXPECT_FALSE(ReadRecordingDateTime(tiny, 10));
  // Three bytes end just before byte 3, where the system is read.
  EXPECT_FALSE(ReadSystem(std::span<const std::uint8_t>(tiny).first(3)));
  // An empty span gives no pack.
  EXPECT_FALSE(FindPack({}, PackId::Timecode, 10));
  EXPECT_FALSE(ReadAudioSource(tiny, 10));
}

// Real frames: the values published with the samples.
struct SampleExpectation {
  // Sample path in the form KELVANE_REQUIRE_SAMPLE takes it.
  const char* file;
  // Zero-based index of the frame checked within the file.
  std::size_t frameIndex;
  // Empty where the frame carries no date, as in the drop-frame sample.
  std::optional<Datecode> datecode;
  std::optional<Timecode> timecode;
  // Compared after value_or(false), so a frame without a source-control pack counts as 4:3.
  bool wide;
  DvSystem system;
  // Empty where no AAUX source pack is read.
  std::optional<AudioSource> audio;
};

TEST(DvPacks, RealCamcorderFramesDecodeAsPublished) {
  const SampleExpectation expectations[] = {
      {"camcorder/sony_good_quality.dv", 0, Datecode{2024, 7, 8, 19, 55, 58}, Timecode{0, 0, 2, 17}, false,
       DvSystem::System525_60, AudioSource{32000, 12, 4}},
      {"camcorder/sony_good_quality.dv", 4, Datecode{2024, 7, 8, 19, 55, 58}, Timecode{0, 0, 2, 21}, false,
       DvSystem::System525_60, AudioSource{32000, 12, 4}},
      {"camcorder/sony_perfect.dv", 0, Datecode{2024, 7, 8, 19, 55, 58}, Timecode{0, 0, 2, 20}, false,
       DvSystem::System525_60, AudioSource{32000, 12, 4}},
      // The first subcode timecode pack of this worn tape is one frame behind (;05, not ;06).
      {"camcorder/sony_subcode_errors.dv", 0, Datecode{2000, 12, 3, 10, 15, 59}, Timecode{0, 0, 2, 5}, false,
       DvSystem::System525_60, AudioSource{32000, 12, 4}},
      {"camcorder/sony_head_clog.dv", 0, Datecode{2000, 12, 3, 10, 15, 57}, Timecode{0, 0, 0, 12}, false,
       DvSystem::System525_60, AudioSource{32000, 12, 4}},
      {"camcorder/sony_drop_frame.dv", 0, std::nullopt, std::nullopt, false, DvSystem::System525_60, std::nullopt},
      // Two-digit year 70 of this synthetic stream (ffmpeg's DV without a date) is 1970.
      {"synthetic/ffmpeg_pal_169_2frames.dv", 1, Datecode{1970, 1, 1, 0, 0, 0}, Timecode{0, 0, 0, 1}, true,
       DvSystem::System625_50, std::nullopt},
  };
  for (const SampleExpectation& e : expectations) {
    // The macro introduces path, which the next line uses.
    KELVANE_REQUIRE_SAMPLE(path, e.file);
    const auto bytes = test::ReadWholeFile(path);
    // The system read from the file's first bytes picks the frame size, which also places frame
    // frameIndex: frame 4 of a 525/60 file starts at 4 × kFrameSize525_60.
    const auto system = ReadSystem(bytes);
    ASSERT_TRUE(system) << e.file;
    const std::size_t frameLength = *system == DvSystem::System625_50 ? kFrameSize625_50 : kFrameSize525_60;
    // Stops before the span below if the file is shorter than the frame asked for.
    ASSERT_GE(bytes.size(), (e.frameIndex + 1) * frameLength) << e.file;
    const std::span<const std::uint8_t> frame(bytes.data() + e.frameIndex * frameLength, frameLength);
    // frameLength is one of the two whole frame sizes, which map to 10 or 12 sequences.
    const int sequences = *SequencesForFrameLength(frameLength);
    SCOPED_TRACE(e.file);
    // ReadSystem is checked again on the chosen frame, not only at the file's start.
    EXPECT_EQ(ReadSystem(frame), e.system);
    EXPECT_EQ(ReadRecordingDateTime(frame, sequences), e.datecode);
    EXPECT_EQ(ReadTimecode(frame, sequences), e.timecode);
    EXPECT_EQ(ReadWideScreen(frame, sequences).value_or(false), e.wide);
    EXPECT_EQ(ReadAudioSource(frame, sequences), e.audio);
  }
}

TEST(DvPacks, TruncatedPalFrameHeadDecodesOnceCompletedWithEmptyBlocks) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/exiftool_pal_169_truncated.dv");
  auto bytes = test::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 4400u);
  // 4400 bytes is not a whole frame size, so it gives no sequence count.
  EXPECT_FALSE(SequencesForFrameLength(bytes.size()));
  // Padding with 0xFF, the builder's empty fill, makes the added bytes look like slots without
  // packs. Every value read below therefore comes from the first 4400 bytes.
  bytes.resize(kFrameSize625_50, 0xFF);
  EXPECT_EQ(ReadRecordingDateTime(bytes, 12), (Datecode{2010, 2, 16, 21, 36, 28}));
  EXPECT_EQ(ReadTimecode(bytes, 12), (Timecode{0, 0, 4, 24}));
  EXPECT_EQ(ReadWideScreen(bytes, 12), true);
  EXPECT_EQ(ReadSystem(bytes), DvSystem::System625_50);
  const auto audio = ReadAudioSource(bytes, 12);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->sampleRate, 32000);
  EXPECT_EQ(audio->bitsPerSample, 12);
  EXPECT_EQ(audio->channels, 4);  // as published: 4 channels
}

TEST(DvPacks, RewritingARealFrameChangesOnlyDateTimeAndAspectPacks) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_perfect.dv");
  const auto original = test::ReadWholeFile(path);
  auto frame = original;
  // Date and aspect are written across all 10 sequences of the 525/60 frame.
  WriteRecordingDateTime(frame, 10, {2031, 5, 4, 3, 2, 1});
  WriteWideScreen(frame, 10, true);
  EXPECT_EQ(ReadRecordingDateTime(frame, 10), (Datecode{2031, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ReadWideScreen(frame, 10), true);
  // Timecode and audio source read as before, so neither writer touched those packs.
  EXPECT_EQ(ReadTimecode(frame, 10), ReadTimecode(original, 10));
  EXPECT_EQ(ReadAudioSource(frame, 10), ReadAudioSource(original, 10));
  // Every changed byte lies in a subcode or VAUX pack of some sequence.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == original[i]) continue;
    // The offset within the sequence divided by the block size gives the block number: block 0 is
    // the header, 1 and 2 are subcode, 3 to 5 are VAUX, and every later block lies outside the
    // head.
    const std::size_t block = (i % kDifSequenceSize) / kDifBlockSize;
    EXPECT_TRUE(block >= 1 && block <= 5) << "byte " << i << " changed outside the packs";
  }
}

}  // namespace
}  // namespace kelvane
