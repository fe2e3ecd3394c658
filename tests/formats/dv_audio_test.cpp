// DV sound decoding (source pack, shuffle, dropouts, 12-bit expansion) on built frames and against ffmpeg.
#include "formats/dv_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/dv_packs.h"
#include "support/dv_frame_builder.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DvFrameBuilder;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

constexpr int kNtsc = kSequences525_60;
constexpr int kPal = kSequences625_50;

// An AAUX source pack: PC1 extra samples, PC2 audio mode in its low nibble, PC4 rate and quantisation codes.
std::array<std::uint8_t, 5> SourcePack(int extraSamples, int rateCode, int quantisationCode, int audioMode = 0) {
  // PC1 keeps bits 7 and 6 set under the extra count. PC2 is 0x30 | mode. PC3 is fixed at 0xC0 for
  // both systems, yet 625/50 cases decode with their own minimum, so the system comes from the
  // sequence count. PC4 is rate code << 3 | quantisation code.
  return {PackId::AauxSource, static_cast<std::uint8_t>(0xC0 | extraSamples),
          static_cast<std::uint8_t>(0x30 | audioMode), 0xC0,
          static_cast<std::uint8_t>(0x80 | (rateCode << 3) | quantisationCode)};
}

// Byte `byteInData` of the 72 data bytes of audio block `audioBlock` in `sequence`.
std::size_t AudioDataOffset(int sequence, int audioBlock, int byteInData) {
  // 8 is the first data byte after the 3-byte block ID and the 5-byte pack. For example, sequence
  // 5, block 0, byte 0 is 60000 + 480 + 8 = 60488.
  return static_cast<std::size_t>(sequence) * 12000 + static_cast<std::size_t>(6 + 16 * audioBlock) * 80 + 8 +
         static_cast<std::size_t>(byteInData);
}

// A 16-bit sample occupies two big-endian bytes at data byte 2 × indexInBlock.
void Put16BitSample(Bytes& frame, int sequence, int audioBlock, int indexInBlock, std::uint16_t code) {
  const std::size_t offset = AudioDataOffset(sequence, audioBlock, 2 * indexInBlock);
  frame.at(offset) = static_cast<std::uint8_t>(code >> 8);
  frame.at(offset + 1) = static_cast<std::uint8_t>(code);
}

// A 12-bit group takes three bytes: left's high eight bits, right's high eight bits, then left's
// low nibble and right's low nibble. For example, left 0x125 and right 0x346 give 12 34 56.
void Put12BitGroup(Bytes& frame, int sequence, int audioBlock, int indexInBlock, std::uint16_t left,
                   std::uint16_t right) {
  const std::size_t offset = AudioDataOffset(sequence, audioBlock, 3 * indexInBlock);
  frame.at(offset) = static_cast<std::uint8_t>(left >> 4);
  frame.at(offset + 1) = static_cast<std::uint8_t>(right >> 4);
  frame.at(offset + 2) = static_cast<std::uint8_t>(((left & 0x0F) << 4) | (right & 0x0F));
}

DvAudioFrameLayout Layout(int rate, int bits, int samples, int pairs) { return {rate, bits, samples, pairs}; }

// Positions per channel are samples per block × 9 blocks × half the sequences. For example, 36 × 9
// × 5 = 1620 for 525/60 at 16 bits.
int Capacity(int sequences, int bits) { return (bits == 16 ? 36 : 24) * 9 * (sequences / 2); }

// ---------------------------------------------------------------------------------------------
// Sound format from the AAUX source pack

struct SourcePackCase {
  const char* name;
  int sequences;
  int extraSamples;
  int rateCode;
  int quantisationCode;
  // std::nullopt means the frame must be reported as having no usable sound.
  std::optional<DvAudioFrameLayout> expected;
};

TEST(DvAudioLayout, SourcePackGivesRateQuantisationAndSampleCount) {
  // Implied minimums: 1580 at 48 kHz and 1053 at 32 kHz in 525/60, and 1896 and 1264 in 625/50.
  // Each "blocks full" case reaches exactly Capacity, and one more is refused.
  const SourcePackCase cases[] = {
      {"525/60 48 kHz, the 1600 frame", kNtsc, 20, 0, 0, Layout(48000, 16, 1600, 1)},
      {"525/60 48 kHz, the 1602 frame", kNtsc, 22, 0, 0, Layout(48000, 16, 1602, 1)},
      {"525/60 44.1 kHz", kNtsc, 19, 1, 0, Layout(44100, 16, 1471, 1)},
      {"525/60 32 kHz 16-bit", kNtsc, 14, 2, 0, Layout(32000, 16, 1067, 1)},
      {"525/60 32 kHz 12-bit: two pairs", kNtsc, 15, 2, 1, Layout(32000, 12, 1068, 2)},
      {"625/50 48 kHz", kPal, 24, 0, 0, Layout(48000, 16, 1920, 1)},
      {"625/50 44.1 kHz", kPal, 22, 1, 0, Layout(44100, 16, 1764, 1)},
      {"625/50 32 kHz 16-bit", kPal, 16, 2, 0, Layout(32000, 16, 1280, 1)},
      {"625/50 32 kHz 12-bit", kPal, 16, 2, 1, Layout(32000, 12, 1280, 2)},
      {"525/60 16-bit blocks full", kNtsc, 40, 0, 0, Layout(48000, 16, 1620, 1)},
      {"525/60 16-bit one sample too many", kNtsc, 41, 0, 0, std::nullopt},
      {"525/60 12-bit blocks full", kNtsc, 27, 2, 1, Layout(32000, 12, 1080, 2)},
      {"525/60 12-bit one sample too many", kNtsc, 28, 2, 1, std::nullopt},
      {"625/50 16-bit blocks full", kPal, 48, 0, 0, Layout(48000, 16, 1944, 1)},
      {"625/50 16-bit one sample too many", kPal, 49, 0, 0, std::nullopt},
      {"625/50 12-bit blocks full", kPal, 32, 2, 1, Layout(32000, 12, 1296, 2)},
      {"625/50 12-bit one sample too many", kPal, 33, 2, 1, std::nullopt},
      {"625/50 PC1 at its largest", kPal, 63, 0, 0, std::nullopt},
      {"12-bit at 48 kHz cannot fit", kPal, 0, 0, 1, std::nullopt},
      {"12-bit at 44.1 kHz cannot fit", kNtsc, 0, 1, 1, std::nullopt},
      {"reserved rate code 3", kPal, 24, 3, 0, std::nullopt},
      {"rate code 7 (no information)", kPal, 24, 7, 0, std::nullopt},
      {"reserved quantisation code 2", kPal, 24, 0, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is zero-filled apart from one source pack in sequence 0, audio block 3.
    const auto frame = DvFrameBuilder(c.sequences, 0x00)
                           .aaux(0, 3, SourcePack(c.extraSamples, c.rateCode, c.quantisationCode))
                           .build();
    EXPECT_EQ(ReadDvAudioFrameLayout(frame, c.sequences), c.expected);
  }
}

TEST(DvAudioLayout, PackSearchOrderAndMissingPacks) {
  const int half = kPal / 2;
  // No pack at all, and a frame of empty pack slots.
  EXPECT_EQ(ReadDvAudioFrameLayout(DvFrameBuilder(kPal, 0x00).build(), kPal), std::nullopt);
  // A zero-filled frame and a frame of empty 0xFF slots both have no source pack.
  EXPECT_EQ(ReadDvAudioFrameLayout(DvFrameBuilder(kPal, 0xFF).build(), kPal), std::nullopt);

  // Any of the nine audio blocks of a first-half sequence holds it; the earliest one counts.
  auto frame = DvFrameBuilder(kPal, 0xFF).aaux(2, 8, SourcePack(24, 0, 0)).aaux(3, 0, SourcePack(16, 2, 0)).build();
  EXPECT_EQ(ReadDvAudioFrameLayout(frame, kPal), Layout(48000, 16, 1920, 1));

  // The first half wins over the second.
  frame =
      DvFrameBuilder(kPal, 0xFF).aaux(half, 0, SourcePack(16, 2, 0)).aaux(half - 1, 8, SourcePack(24, 0, 0)).build();
  EXPECT_EQ(ReadDvAudioFrameLayout(frame, kPal), Layout(48000, 16, 1920, 1));

  // Only the second half has one: the frame still has sound.
  frame = DvFrameBuilder(kPal, 0xFF).aaux(kPal - 1, 8, SourcePack(16, 2, 0)).build();
  EXPECT_EQ(ReadDvAudioFrameLayout(frame, kPal), Layout(32000, 16, 1280, 1));

  // The first pack found decides, even when it is broken.
  frame = DvFrameBuilder(kPal, 0xFF).aaux(0, 0, SourcePack(24, 7, 0)).aaux(1, 0, SourcePack(24, 0, 0)).build();
  EXPECT_EQ(ReadDvAudioFrameLayout(frame, kPal), std::nullopt);
}

TEST(DvAudioLayout, RefusesWhatIsNotAWholeFrame) {
  const auto pal = DvFrameBuilder(kPal, 0x00).aaux(0, 3, SourcePack(24, 0, 0)).build();
  const std::span<const std::uint8_t> view(pal);
  // The view is one byte short of 12 sequences, so it is refused.
  EXPECT_EQ(ReadDvAudioFrameLayout(view.first(view.size() - 1), kPal), std::nullopt);
  // Sequence counts that are not DV are refused, including zero and negative values, and so is an
  // empty view.
  EXPECT_EQ(ReadDvAudioFrameLayout(view, 11), std::nullopt);
  EXPECT_EQ(ReadDvAudioFrameLayout(view, 0), std::nullopt);
  EXPECT_EQ(ReadDvAudioFrameLayout(view, -12), std::nullopt);
  EXPECT_EQ(ReadDvAudioFrameLayout({}, kPal), std::nullopt);
  // A 525/60 reading of the first 10 sequences uses the 525/60 minimum.
  EXPECT_EQ(ReadDvAudioFrameLayout(view, kNtsc), Layout(48000, 16, 1604, 1));
}

struct PairLayoutCase {
  const char* name;
  std::optional<std::array<std::uint8_t, 5>> secondHalfPack;
  int pair;
  std::optional<DvAudioFrameLayout> expected;
};

TEST(DvAudioLayout, SecondPairCountsItsOwnSamplesWhenItsPackSaysSo) {
  // The frame pack has 1053 + 15 = 1068 samples at 32 kHz, 12-bit.
  const auto pair0 = Layout(32000, 12, 1068, 2);
  // The second pair uses its own count only when its half has a source pack that is valid and
  // agrees on rate and quantisation. Otherwise it falls back to the frame layout. Pair indices
  // outside 0..1 give nothing.
  const PairLayoutCase cases[] = {
      {"pair 0 is the frame layout", SourcePack(13, 2, 1), 0, pair0},
      {"own pack with another count", SourcePack(13, 2, 1), 1, Layout(32000, 12, 1066, 2)},
      {"no pack in the second half", std::nullopt, 1, pair0},
      {"audio mode: no information", SourcePack(13, 2, 1, 0x0F), 1, pair0},
      {"pack of empty fields", std::array<std::uint8_t, 5>{0x50, 0xFF, 0xFF, 0xFF, 0xFF}, 1, pair0},
      {"other rate", SourcePack(13, 0, 1), 1, pair0},
      {"other quantisation", SourcePack(13, 2, 0), 1, pair0},
      {"count beyond the blocks", SourcePack(28, 2, 1), 1, pair0},
      {"no third pair", SourcePack(15, 2, 1), 2, std::nullopt},
      {"no negative pair", SourcePack(15, 2, 1), -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DvFrameBuilder builder(kNtsc, 0xFF);
    builder.aaux(0, 3, SourcePack(15, 2, 1));
    // In 525/60 the second half starts at sequence 5.
    if (c.secondHalfPack) builder.aaux(5, 0, *c.secondHalfPack);
    EXPECT_EQ(ReadDvAudioPairLayout(builder.build(), kNtsc, c.pair), c.expected);
  }

  // 16-bit sound has one pair only.
  const auto frame16 =
      DvFrameBuilder(kNtsc, 0xFF).aaux(0, 3, SourcePack(20, 0, 0)).aaux(5, 0, SourcePack(22, 0, 0)).build();
  EXPECT_EQ(ReadDvAudioPairLayout(frame16, kNtsc, 0), Layout(48000, 16, 1600, 1));
  EXPECT_EQ(ReadDvAudioPairLayout(frame16, kNtsc, 1), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Sample shuffle

// Where IEC 61834 places sample t of a channel: sequence within the channel's half, audio block,
// sample in the block. Taken from the standard's position table, not computed.
struct LiteralPosition {
  int sequences;
  int bits;
  int pair;
  int t;
  // The sequence is counted from the start of the half that holds the channel or pair.
  int sequenceInHalf;
  int audioBlock;
  int indexInBlock;
};

TEST(DvAudioShuffle, SamplesComeFromTheirTabulatedPositions) {
  const LiteralPosition cases[] = {
      {kNtsc, 16, 0, 0, 0, 0, 0},     {kNtsc, 16, 0, 1, 2, 3, 0},  {kNtsc, 16, 0, 2, 4, 6, 0},
      {kNtsc, 16, 0, 3, 1, 0, 0},     {kNtsc, 16, 0, 15, 0, 1, 0}, {kNtsc, 16, 0, 34, 3, 5, 0},
      {kNtsc, 16, 0, 44, 3, 8, 0},    {kNtsc, 16, 0, 45, 0, 0, 1}, {kNtsc, 16, 0, 1619, 3, 8, 35},
      {kPal, 16, 0, 0, 0, 0, 0},      {kPal, 16, 0, 1, 2, 3, 0},   {kPal, 16, 0, 13, 0, 3, 0},
      {kPal, 16, 0, 18, 0, 1, 0},     {kPal, 16, 0, 53, 3, 8, 0},  {kPal, 16, 0, 54, 0, 0, 1},
      {kPal, 16, 0, 1943, 3, 8, 35},  {kNtsc, 12, 0, 15, 0, 1, 0}, {kNtsc, 12, 1, 15, 0, 1, 0},
      {kNtsc, 12, 0, 1079, 3, 8, 23}, {kNtsc, 12, 1, 46, 2, 3, 1}, {kPal, 12, 0, 13, 0, 3, 0},
      {kPal, 12, 1, 1295, 3, 8, 23},  {kPal, 12, 1, 55, 2, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sequences << " sequences, " << c.bits << "-bit, pair " << c.pair << ", sample "
                                    << c.t);
    // For 16-bit, the right channel sits at the same place in the second half. For 12-bit, pair
    // p's groups sit in half p.
    const int half = c.sequences / 2;
    auto frame = DvFrameBuilder(c.sequences, 0x00).build();
    constexpr std::int16_t kLeft = 0x0123;
    // −0x145 masked to 12 bits is a code above 0xDFF. 0x123 is below 0x200. Both are linear codes,
    // so they decode to the same values.
    constexpr std::int16_t kRight = -0x0145;
    if (c.bits == 16) {
      Put16BitSample(frame, c.sequenceInHalf, c.audioBlock, c.indexInBlock, static_cast<std::uint16_t>(kLeft));
      Put16BitSample(frame, half + c.sequenceInHalf, c.audioBlock, c.indexInBlock, static_cast<std::uint16_t>(kRight));
    } else {
      // Linear codes of the 12-bit scale (below 0x200 and above 0xDFF) keep their value.
      Put12BitGroup(frame, c.pair * half + c.sequenceInHalf, c.audioBlock, c.indexInBlock,
                    static_cast<std::uint16_t>(kLeft), static_cast<std::uint16_t>(kRight) & 0x0FFF);
    }
    // Decoding with the full capacity as the count makes every tabulated position, up to the last
    // one, part of the output.
    const auto layout =
        Layout(c.bits == 16 ? 48000 : 32000, c.bits, Capacity(c.sequences, c.bits), c.bits == 16 ? 1 : 2);
    // The buffer is larger than any count and prefilled with 99. Only the first 2 × count values
    // are inspected.
    Samples decoded(2 * kDvAudioMaxSamplesPerFrame, 99);
    ASSERT_EQ(DecodeDvAudioPair(frame, c.sequences, layout, c.pair, decoded),
              static_cast<std::size_t>(layout.samplesInFrame));
    EXPECT_EQ(decoded[2 * c.t], kLeft);
    EXPECT_EQ(decoded[2 * c.t + 1], kRight);
    // Nothing else of the frame was non-zero.
    const auto nonZero = std::count_if(decoded.begin(), decoded.begin() + 2 * layout.samplesInFrame,
                                       [](std::int16_t value) { return value != 0; });
    EXPECT_EQ(nonZero, 2);
  }
}

// Every audio position of a channel belongs to exactly one sample, and the left and right
// samples of one instant lie at the same position of their halves (16-bit) or share a group (12-bit).
struct WholeChannelCase {
  int sequences;
  int bits;
  int pair;
};

TEST(DvAudioShuffle, EveryPositionHoldsExactlyOneSample) {
  const WholeChannelCase cases[] = {{kNtsc, 16, 0}, {kPal, 16, 0}, {kNtsc, 12, 0},
                                    {kNtsc, 12, 1}, {kPal, 12, 0}, {kPal, 12, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sequences << " sequences, " << c.bits << "-bit, pair " << c.pair);
    const int half = c.sequences / 2;
    // A 16-bit block holds 36 samples and a 12-bit block holds 24 groups.
    const int perBlock = c.bits == 16 ? 36 : 24;
    const int capacity = Capacity(c.sequences, c.bits);
    // Position number n (1..capacity) in sequence-block-index order; the other half holds a
    // constant that must never show up.
    auto frame = DvFrameBuilder(c.sequences, 0x00).build();
    // Positions are numbered from 1, so a decoded 0 from an unmapped value is never mistaken for a
    // position.
    int n = 0;
    for (int sequence = 0; sequence < half; ++sequence)
      for (int block = 0; block < 9; ++block)
        for (int index = 0; index < perBlock; ++index) {
          ++n;
          if (c.bits == 16) {
            Put16BitSample(frame, sequence, block, index, static_cast<std::uint16_t>(n));
            // In 16-bit the right channel carries 0x4000 + n, so it pairs with its left by value.
            Put16BitSample(frame, half + sequence, block, index, static_cast<std::uint16_t>(0x4000 + n));
          } else {
            // The 12-bit right code is 2048 − n. With n ≤ 1296 that code stays between 752 and
            // 2047.
            Put12BitGroup(frame, c.pair * half + sequence, block, index, static_cast<std::uint16_t>(n),
                          static_cast<std::uint16_t>(2048 - n));
            // The other pair's half is filled with code 0x7FF. Its value never occurs in this
            // pair, so decoding from the wrong half shows up as a miss.
            Put12BitGroup(frame, (1 - c.pair) * half + sequence, block, index, 0x7FF, 0x7FF);
          }
        }
    // Back from 16-bit values to the codes written (the 12-bit expansion rises strictly).
    std::map<std::int16_t, int> codeOfValue;
    // Codes 0..2047 cover every n and every 2048 − n. 12-bit expansion is strictly rising, so each
    // value maps back to one code.
    for (int code = 0; code < 2048; ++code)
      codeOfValue[c.bits == 16 ? static_cast<std::int16_t>(code)
                               : ExpandDvAudio12Bit(static_cast<std::uint16_t>(code))] = code;

    const auto layout = Layout(c.bits == 16 ? 48000 : 32000, c.bits, capacity, c.bits == 16 ? 1 : 2);
    Samples decoded(2 * static_cast<std::size_t>(capacity));
    ASSERT_EQ(DecodeDvAudioPair(frame, c.sequences, layout, c.pair, decoded), static_cast<std::size_t>(capacity));
    std::vector<bool> seen(static_cast<std::size_t>(capacity) + 1, false);
    int wrong = 0;
    for (int t = 0; t < capacity; ++t) {
      const std::int16_t left = decoded[2 * t];
      const std::int16_t right = decoded[2 * t + 1];
      // A value with no code, a position that has already been seen, or a right value that does
      // not match counts as wrong.
      const int position = codeOfValue.count(left) ? codeOfValue[left] : 0;
      const int expectedRight =
          c.bits == 16 ? 0x4000 + position : ExpandDvAudio12Bit(static_cast<std::uint16_t>(2048 - position));
      if (position < 1 || position > capacity || seen[position] || right != expectedRight) {
        ++wrong;
        continue;
      }
      seen[position] = true;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(DvAudioShuffle, SamplesBeyondTheFrameCountAreLeftAlone) {
  // The frame holds 1600 samples: the positions of samples 1600.. carry other data.
  auto frame = DvFrameBuilder(kNtsc, 0x00).build();
  Put16BitSample(frame, 2, 3, 0, 0x1111);   // sample 1
  // In 525/60 at 16 bits, a block index step is 5 sequences × 9 blocks = 45 samples.
  Put16BitSample(frame, 0, 1, 35, 0x2222);  // sample 15 + 35 * 45 = 1590
  Put16BitSample(frame, 0, 4, 35, 0x3333);  // sample 25 + 35 * 45 = 1600: beyond
  // Two sentinel values sit past the 3200 the decoder may write, and they must survive.
  Samples decoded(2 * 1601, 77);
  ASSERT_EQ(DecodeDvAudioPair(frame, kNtsc, Layout(48000, 16, 1600, 1), 0, decoded), 1600u);
  EXPECT_EQ(decoded[2 * 1], 0x1111);
  EXPECT_EQ(decoded[2 * 1590], 0x2222);
  EXPECT_EQ(std::count(decoded.begin(), decoded.begin() + 3200, 0x3333), 0);
  EXPECT_EQ(decoded[3200], 77);
  EXPECT_EQ(decoded[3201], 77);
}

// ---------------------------------------------------------------------------------------------
// Sample codes

TEST(DvAudioSamples, SixteenBitCodesAndDropouts) {
  const struct {
    std::uint16_t code;
    std::int16_t value;
  } cases[] = {{0x0000, 0},      {0x0001, 1},  {0x7FFF, 32767}, {0x8000, 0} /* dropout */,
               {0x8001, -32767}, {0xFFFF, -1}, {0x1234, 0x1234}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    auto frame = DvFrameBuilder(kPal, 0x00).build();
    Put16BitSample(frame, 0, 0, 0, c.code);
    // In 625/50 the half is 6, so sequence 6 holds the right channel of the same sample.
    Put16BitSample(frame, 6, 0, 0, c.code);
    Samples decoded(2 * 1920);
    ASSERT_EQ(DecodeDvAudioPair(frame, kPal, Layout(48000, 16, 1920, 1), 0, decoded), 1920u);
    EXPECT_EQ(decoded[0], c.value);
    EXPECT_EQ(decoded[1], c.value);
  }
}

TEST(DvAudioSamples, TwelveBitGroupsSplitIntoLeftAndRight) {
  const struct {
    std::array<std::uint8_t, 3> bytes;
    std::int16_t left;
    std::int16_t right;
  } cases[] = {
      {{0x12, 0x34, 0x56}, 293, 1304},       // codes 0x125 and 0x346
      {{0x80, 0x7F, 0x0F}, 0, 32704},        // 0x800 is a dropout, 0x7FF full scale
      {{0x7F, 0x80, 0xF0}, 32704, 0},        // and the other way round
      {{0x80, 0x80, 0x11}, -32641, -32641},  // 0x801, the lowest code
      {{0xFF, 0x00, 0xF0}, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.bytes[0]} << ' ' << int{c.bytes[1]} << ' ' << int{c.bytes[2]});
    auto frame = DvFrameBuilder(kNtsc, 0x00).build();
    // Sequence 5 starts the second half of 525/60, where pair 1 keeps sample 0.
    const std::size_t offset = AudioDataOffset(5, 0, 0);  // sample 0 of the second pair
    std::copy(c.bytes.begin(), c.bytes.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
    Samples decoded(2 * 1068);
    ASSERT_EQ(DecodeDvAudioPair(frame, kNtsc, Layout(32000, 12, 1068, 2), 1, decoded), 1068u);
    EXPECT_EQ(decoded[0], c.left);
    EXPECT_EQ(decoded[1], c.right);
  }
}

TEST(DvAudioSamples, TwelveBitExpansionAtSegmentEdges) {
  const struct {
    std::uint16_t code;
    std::int16_t value;
  } cases[] = {
      {0x000, 0},     {0x001, 1},      {0x1FF, 511},    {0x200, 512},    {0x2FF, 1022},  {0x300, 1024},  {0x3FF, 2044},
      {0x400, 2048},  {0x4FF, 4088},   {0x500, 4096},   {0x5FF, 8176},   {0x600, 8192},  {0x6FF, 16352}, {0x700, 16384},
      {0x7FF, 32704}, {0x801, -32641}, {0x8FF, -16385}, {0x900, -16353}, {0x9FF, -8193}, {0xA00, -8177}, {0xAFF, -4097},
      {0xB00, -4089}, {0xBFF, -2049},  {0xC00, -2045},  {0xCFF, -1025},  {0xD00, -1023}, {0xDFF, -513},  {0xE00, -512},
      {0xFFF, -1},    {0xF7FF, 32704},  // bits above the 12 are not part of the code
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandDvAudio12Bit(c.code), c.value) << std::hex << c.code;
}

TEST(DvAudioSamples, TwelveBitExpansionRisesStrictly) {
  // From the lowest code (0x801) to the highest (0x7FF), skipping the dropout code 0x800.
  int previous = ExpandDvAudio12Bit(0x801);
  int fallsOrRepeats = 0;
  // In 12 bits, signed −2046..2047 covers 0x802..0xFFF and then 0x000..0x7FF, which is everything
  // above 0x801 in rising value order, with no dropout code.
  for (int signedCode = -2046; signedCode <= 2047; ++signedCode) {
    const int value = ExpandDvAudio12Bit(static_cast<std::uint16_t>(signedCode & 0x0FFF));
    if (value <= previous) ++fallsOrRepeats;
    previous = value;
  }
  EXPECT_EQ(fallsOrRepeats, 0);
}

// ---------------------------------------------------------------------------------------------
// What the decoder refuses

TEST(DvAudioDecode, RefusesWithoutWritingAnything) {
  const auto ntsc = DvFrameBuilder(kNtsc, 0x11).build();
  const std::span<const std::uint8_t> view(ntsc);
  const struct {
    const char* name;
    std::span<const std::uint8_t> frame;
    int sequences;
    DvAudioFrameLayout layout;
    int pair;
    std::size_t bufferValues;
  } cases[] = {
      {"buffer one value short", view, kNtsc, Layout(48000, 16, 1600, 1), 0, 3199},
      {"empty buffer", view, kNtsc, Layout(48000, 16, 1600, 1), 0, 0},
      {"pair not in the layout", view, kNtsc, Layout(48000, 16, 1600, 1), 1, 3200},
      {"negative pair", view, kNtsc, Layout(32000, 12, 1068, 2), -1, 3200},
      {"two pairs claimed in 16-bit mode", view, kNtsc, Layout(48000, 16, 1600, 2), 1, 3200},
      {"more samples than the blocks hold", view, kNtsc, Layout(48000, 16, 1621, 1), 0, 4000},
      {"12-bit count beyond the blocks", view, kNtsc, Layout(32000, 12, 1081, 2), 0, 4000},
      {"negative count", view, kNtsc, Layout(48000, 16, -5, 1), 0, 3200},
      {"unknown quantisation", view, kNtsc, Layout(48000, 8, 1600, 1), 0, 3200},
      {"frame one byte short", view.first(view.size() - 1), kNtsc, Layout(48000, 16, 1600, 1), 0, 3200},
      {"not a DV sequence count", view, 11, Layout(48000, 16, 1600, 1), 0, 3200},
      {"625/50 asked of a 525/60 frame", view, kPal, Layout(48000, 16, 1920, 1), 0, 3840},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 55 fill shows whether a refused call wrote anything at all.
    Samples buffer(c.bufferValues, 55);
    EXPECT_EQ(DecodeDvAudioPair(c.frame, c.sequences, c.layout, c.pair, buffer), 0u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 55), static_cast<std::ptrdiff_t>(c.bufferValues));
  }
}

// ---------------------------------------------------------------------------------------------
// Real frames and ffmpeg's own decoding

// The sound of every frame of a raw DV stream, one pair, frames without sound skipped.
Samples DecodeStream(const Bytes& stream, int sequences, int pair, std::vector<DvAudioFrameLayout>* layouts = nullptr) {
  // 12000 bytes per sequence.
  const std::size_t frameSize = static_cast<std::size_t>(sequences) * 12000;
  Samples all;
  // A single buffer large enough for any frame is reused.
  Samples frameSamples(2 * kDvAudioMaxSamplesPerFrame);
  // A trailing partial frame is ignored.
  for (std::size_t start = 0; start + frameSize <= stream.size(); start += frameSize) {
    const std::span<const std::uint8_t> frame(stream.data() + start, frameSize);
    const auto layout = ReadDvAudioPairLayout(frame, sequences, pair);
    // Frames without a layout add nothing, so the output is shorter than frames × count.
    if (!layout) continue;
    if (layouts) layouts->push_back(*layout);
    const std::size_t written = DecodeDvAudioPair(frame, sequences, *layout, pair, frameSamples);
    // Only the 2 × written values this frame produced are appended. Stale values from a longer
    // earlier frame are not.
    all.insert(all.end(), frameSamples.begin(), frameSamples.begin() + static_cast<std::ptrdiff_t>(2 * written));
  }
  return all;
}

testing::AssertionResult SameSamples(const Samples& ours, const Samples& reference, int samplesPerFrame) {
  // The four-iterator mismatch stops at the end of the shorter sequence.
  const auto mismatch = std::mismatch(ours.begin(), ours.end(), reference.begin(), reference.end());
  // Success needs equal lengths and no differing value. A prefix match of a longer sequence fails.
  if (ours.size() == reference.size() && mismatch.first == ours.end()) return testing::AssertionSuccess();
  const auto index = static_cast<std::size_t>(mismatch.first - ours.begin());
  auto failure = testing::AssertionFailure() << "ours " << ours.size() << " values, ffmpeg's " << reference.size();
  // The frame number is only an estimate, because frame counts vary with the cadence.
  if (mismatch.first != ours.end() && mismatch.second != reference.end())
    failure << "; first difference at value " << index << " (about frame " << index / (2 * samplesPerFrame)
            << "): ours " << *mismatch.first << ", ffmpeg's " << *mismatch.second;
  return failure;
}

TEST(DvAudioCamcorder, GoodQualityFramesMatchFfmpegOnBothPairs) {
  KELVANE_REQUIRE_SAMPLE(raw, "camcorder/sony_good_quality.dv");
  KELVANE_REQUIRE_FFMPEG();
  const Bytes stream = test::ReadWholeFile(raw);
  // Five whole 525/60 frames.
  ASSERT_EQ(stream.size(), 5u * 120000);
  std::vector<DvAudioFrameLayout> layouts;
  const Samples pair0 = DecodeStream(stream, kNtsc, 0, &layouts);
  ASSERT_EQ(layouts.size(), 5u);
  for (const auto& layout : layouts) {
    EXPECT_EQ(layout.sampleRate, 32000);
    EXPECT_EQ(layout.quantisationBits, 12);
    EXPECT_EQ(layout.pairs, 2);
  }
  // ffmpeg's stream 0 is pair 0 and stream 1 is pair 1.
  EXPECT_TRUE(SameSamples(pair0, test::FfmpegDecodeAudio(raw, 0), 1068));
  EXPECT_TRUE(SameSamples(DecodeStream(stream, kNtsc, 1), test::FfmpegDecodeAudio(raw, 1), 1068));
  // Real sound, not silence.
  EXPECT_GT(std::count_if(pair0.begin(), pair0.end(), [](std::int16_t v) { return v != 0; }), 1000);
}

TEST(DvAudioCamcorder, TypeOneAviSoundIsTheRawFramesSound) {
  // The AVI holds the raw file's frames unchanged: its sound, as ffmpeg reads it from the AVI,
  // is what we decode from the raw frames.
  KELVANE_REQUIRE_SAMPLE(raw, "camcorder/sony_good_quality.dv");
  KELVANE_REQUIRE_SAMPLE(avi, "containers/sony_good_quality_type1-001.avi");
  KELVANE_REQUIRE_FFMPEG();
  const Bytes stream = test::ReadWholeFile(raw);
  EXPECT_TRUE(SameSamples(DecodeStream(stream, kNtsc, 0), test::FfmpegDecodeAudio(avi, 0), 1068));
  EXPECT_TRUE(SameSamples(DecodeStream(stream, kNtsc, 1), test::FfmpegDecodeAudio(avi, 1), 1068));
}

TEST(DvAudioCamcorder, SingleDamagedFramesMatchFfmpeg) {
  KELVANE_REQUIRE_FFMPEG();
  for (const char* name :
       {"camcorder/sony_perfect.dv", "camcorder/sony_subcode_errors.dv", "camcorder/sony_head_clog.dv"}) {
    SCOPED_TRACE(name);
    const auto path = test::SamplePath(name);
    // GTEST_SKIP ends the whole test, so samples after a missing one are not checked.
    if (path.empty()) GTEST_SKIP() << "sample not available: " << name;
    const Bytes frame = test::ReadWholeFile(path);
    // Each file is one frame, which must carry a source pack despite its damage.
    ASSERT_TRUE(ReadDvAudioFrameLayout(frame, kNtsc));
    EXPECT_TRUE(SameSamples(DecodeStream(frame, kNtsc, 0), test::FfmpegDecodeAudio(path, 0), 1068));
    EXPECT_TRUE(SameSamples(DecodeStream(frame, kNtsc, 1), test::FfmpegDecodeAudio(path, 1), 1068));
  }
}

TEST(DvAudioCamcorder, BlankTapeFrameHasNoSound) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_drop_frame.dv");
  const Bytes frame = test::ReadWholeFile(path);
  EXPECT_EQ(ReadDvAudioFrameLayout(frame, kNtsc), std::nullopt);
}

struct FixtureCase {
  const char* name;
  test::DvFixtureOptions options;
};

TEST(DvAudioFfmpegFixtures, EveryFrameMatchesFfmpeg) {
  KELVANE_REQUIRE_FFMPEG();
  using test::DvFixtureSound;
  using test::DvFixtureSystem;
  const FixtureCase cases[] = {
      {"625/50 48 kHz tones", {DvFixtureSystem::Pal, 3.0, 48000, DvFixtureSound::TwoTones, {}, {}, false}},
      {"525/60 48 kHz tones", {DvFixtureSystem::Ntsc, 3.0, 48000, DvFixtureSound::TwoTones, {}, {}, false}},
      {"625/50 32 kHz tones", {DvFixtureSystem::Pal, 2.0, 32000, DvFixtureSound::TwoTones, {}, {}, false}},
      {"625/50 44.1 kHz tones", {DvFixtureSystem::Pal, 2.0, 44100, DvFixtureSound::TwoTones, {}, {}, false}},
      {"625/50 48 kHz noise", {DvFixtureSystem::Pal, 3.0, 48000, DvFixtureSound::Noise, {}, {}, false}},
      {"525/60 48 kHz noise", {DvFixtureSystem::Ntsc, 3.0, 48000, DvFixtureSound::Noise, {}, {}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = test::MakeDvFixture(c.options);
    const int sequences = c.options.system == DvFixtureSystem::Pal ? kPal : kNtsc;
    const Bytes stream = test::ReadWholeFile(path);
    std::vector<DvAudioFrameLayout> layouts;
    const Samples ours = DecodeStream(stream, sequences, 0, &layouts);
    // Every frame of an ffmpeg fixture must have a layout.
    ASSERT_EQ(layouts.size(), stream.size() / (static_cast<std::size_t>(sequences) * 12000));
    for (const auto& layout : layouts) {
      EXPECT_EQ(layout.sampleRate, c.options.audioRate);
      EXPECT_EQ(layout.quantisationBits, 16);
      EXPECT_EQ(layout.pairs, 1);
    }
    // The first frame's count is used only to estimate the frame number in a failure message.
    EXPECT_TRUE(SameSamples(ours, test::FfmpegDecodeAudio(path, 0), layouts.front().samplesInFrame));
  }
}

TEST(DvAudioFfmpegFixtures, FramesWithoutSoundHaveNoLayout) {
  KELVANE_REQUIRE_FFMPEG();
  test::DvFixtureOptions options;
  options.seconds = 0.2;
  options.sound = test::DvFixtureSound::None;
  const Bytes stream = test::ReadWholeFile(test::MakeDvFixture(options));
  // The fixture is read as 625/50 frames of 144000 bytes.
  ASSERT_EQ(stream.size() % 144000, 0u);
  ASSERT_GT(stream.size(), 0u);
  // Each whole frame must report no sound layout.
  for (std::size_t start = 0; start < stream.size(); start += 144000)
    EXPECT_EQ(ReadDvAudioFrameLayout(std::span(stream).subspan(start, 144000), kPal), std::nullopt);
}

TEST(DvAudioFfmpegFixtures, FixtureCarriesTheRequestedDateAndTimecode) {
  // What later tests rely on when they ask ffmpeg for a recording date and a timecode.
  KELVANE_REQUIRE_FFMPEG();
  test::DvFixtureOptions options;
  options.system = test::DvFixtureSystem::Ntsc;
  options.seconds = 0.5;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "01:02:03;04";
  const Bytes stream = test::ReadWholeFile(test::MakeDvFixture(options));
  ASSERT_GE(stream.size(), 2u * 120000);
  const std::span<const std::uint8_t> first(stream.data(), 120000);
  const std::span<const std::uint8_t> second(stream.data() + 120000, 120000);
  EXPECT_EQ(ReadRecordingDateTime(first, kNtsc), (Datecode{2005, 6, 12, 14, 5, 33}));
  EXPECT_EQ(ReadTimecode(first, kNtsc), (Timecode{1, 2, 3, 4}));
  // The second frame's timecode is one frame after the first's.
  EXPECT_EQ(ReadTimecode(second, kNtsc), (Timecode{1, 2, 3, 5}));
}

}  // namespace
}  // namespace kelvane
