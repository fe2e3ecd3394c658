// DV sound encoding: per-frame sample counts, round trips through our decoder and ffmpeg, pack placement as camcorders do it.
#include "formats/dv_audio_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/dv_audio.h"
#include "formats/dv_packs.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// The 525/60 system, with the ten DIF sequences in a frame that the 120000-byte frame sizes below
// imply.
constexpr int kNtsc = kSequences525_60;
// The 625/50 system, with twelve sequences, which makes a 144000-byte frame.
constexpr int kPal = kSequences625_50;
// The three rates that the encoder is expected to accept. Every loop over rates runs over all of
// them.
constexpr int kRates[] = {48000, 44100, 32000};
constexpr int kSystems[] = {kNtsc, kPal};

// The whole frame in bytes. For example, 12 sequences × 12000 = 144000 for 625/50, and 10 × 12000
// = 120000 for 525/60.
std::size_t FrameSize(int sequences) { return static_cast<std::size_t>(sequences) * kDifSequenceSize; }

// Offset of audio block `audioBlock` (0..8) of a sequence. Audio blocks sit at DIF blocks 6, 22,
// …, 134, which is 16 blocks apart, and each block is 80 bytes. For example, sequence 1, audio
// block 2 gives 12000 + 38 × 80 = 15040.
std::size_t AudioBlockStart(int sequence, int audioBlock) {
  return static_cast<std::size_t>(sequence) * 12000 + static_cast<std::size_t>(6 + 16 * audioBlock) * 80;
}

// True for bytes 3..79 of any audio block: the AAUX pack at 3..7 and the sample data from byte 8
// on. Bytes 0..2 are the block ID and do not count. For example, offset 485 is block 6, byte 5, so
// it is true, and offset 482 is byte 2, so it is false.
bool IsAudioPayloadByte(std::size_t offset) {
  const std::size_t inSequence = offset % 12000;
  const std::size_t block = inSequence / 80;
  // The `block >= 6` test comes first, so the unsigned `block - 6` is never taken for the header
  // and subcode blocks 0..5.
  return block >= 6 && (block - 6) % 16 == 0 && inSequence % 80 >= 3;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  // A fixed seed makes every run produce the same bytes, so failures can be reproduced.
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(generator));
  return bytes;
}

// Full-scale noise that avoids -32768 (which the encoder must write as -32767).
Samples RandomStereo(int sampleFrames, unsigned seed) {
  // The result is interleaved left and right, so it holds `sampleFrames` × 2 values.
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(-32767, 32767);
  Samples samples(static_cast<std::size_t>(sampleFrames) * 2);
  for (auto& s : samples) s = static_cast<std::int16_t>(value(generator));
  return samples;
}

// These options differ from the defaults only in the lock flag.
DvAudioEncodeOptions Locked(bool locked) {
  DvAudioEncodeOptions options;
  options.locked = locked;
  return options;
}

// Label for SCOPED_TRACE. Any sequence count other than kPal is printed as 525/60.
std::string Describe(int sequences, int rate) {
  return std::string(sequences == kPal ? "625/50 " : "525/60 ") + std::to_string(rate) + " Hz";
}

// ---------------------------------------------------------------------------------------------
// Samples per frame

// The running total stays within a sample (two in the locked 525/60 sequence) of the exact
// count, and is exact at the end of every locked sequence.
TEST(DvAudioSamplesInFrame, RunningTotalStaysExactAndWithinThePack) {
  // Every system is paired with every rate, six combinations in all.
  for (int sequences : kSystems)
    for (int rate : kRates) {
      SCOPED_TRACE(Describe(sequences, rate));
      // The exact samples per frame, written as numerator/denominator: rate/25 in 625/50, and rate
      // × 1001/30000 in 525/60. For example, 48000 × 1001/30000 = 1601.6.
      const std::int64_t numerator = sequences == kPal ? rate : std::int64_t{rate} * 1001;
      const std::int64_t denominator = sequences == kPal ? 25 : 30000;
      const int minimum = *DvAudioMinimumSamples(rate, sequences);
      const int maximum = *DvAudioMaximumSamples(rate, sequences);
      // Only this combination repeats in a five-frame cycle whose total is not the running floor.
      // The other five follow the floor exactly.
      const bool lockedSequence = sequences == kNtsc && rate == 48000;
      std::int64_t total = 0;
      // 3003 frames cover many whole cadence cycles of every rate.
      for (std::int64_t k = 0; k < 3003; ++k) {
        const int count = DvAudioSamplesInFrame(k, rate, sequences);
        ASSERT_GE(count, minimum) << "frame " << k;
        ASSERT_LE(count, maximum) << "frame " << k;
        // Each frame stays within two samples of the exact figure. In integers this reads |count ×
        // denominator − numerator| ≤ 2 × denominator.
        ASSERT_LE(count * denominator, numerator + 2 * denominator) << "frame " << k;
        ASSERT_GE(count * denominator, numerator - 2 * denominator) << "frame " << k;
        total += count;
        // The floor of the exact total after k + 1 frames.
        const std::int64_t exact = (k + 1) * numerator / denominator;
        // In the locked cycle 1600 + 4 × 1602 = 8008 = 5 × 1601.6, so the total is exact after
        // every fifth frame. In between it may lag. After frame 0 it is 1600 against a floor of
        // 1601.
        if (!lockedSequence || (k + 1) % 5 == 0)
          ASSERT_EQ(total, exact) << "frame " << k;
        else
          ASSERT_LE(std::abs(total - exact), 2) << "frame " << k;
      }
      // Far into a long recording the pattern continues without drifting.
      const std::int64_t far = 123456789;
      // The count depends on the frame index alone. Thirty frames are six whole locked cycles (30
      // × 1601.6 = 48048 exactly), so the difference of the two floors must equal the sum.
      std::int64_t farTotal = 0;
      for (std::int64_t k = far; k < far + 30; ++k) farTotal += DvAudioSamplesInFrame(k, rate, sequences);
      EXPECT_EQ(farTotal, (far + 30) * numerator / denominator - far * numerator / denominator);
    }
}

// The first frames of each cadence, checked against literal counts.
TEST(DvAudioSamplesInFrame, KnownCadences) {
  struct Case {
    int sequences;
    int rate;
    std::vector<int> firstFrames;
  };
  const Case cases[] = {
      {kPal, 48000, {1920, 1920, 1920}},
      {kPal, 44100, {1764, 1764, 1764}},
      {kPal, 32000, {1280, 1280, 1280}},
      // 1601.6 samples a frame at 48 kHz, locked: the five-frame sequence starts with the short frame.
      {kNtsc, 48000, {1600, 1602, 1602, 1602, 1602, 1600, 1602}},
      // 44100 Hz is never locked: 1471.47 a frame, the running floor.
      {kNtsc, 44100, {1471, 1471, 1472, 1471, 1472, 1471, 1472}},
      // 1067.7333: 1067 1068 1068 1067 1068 1068 ...
      {kNtsc, 32000, {1067, 1068, 1068, 1067, 1068, 1068}},
  };
  // Where no comment says otherwise, each expected count is floor((k+1)·exact) − floor(k·exact).
  // At 44.1 kHz in 525/60 that gives 1471, then 2942 − 1471 = 1471, then 4414 − 2942 = 1472.
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.sequences, c.rate));
    for (std::size_t k = 0; k < c.firstFrames.size(); ++k)
      EXPECT_EQ(DvAudioSamplesInFrame(static_cast<std::int64_t>(k), c.rate, c.sequences), c.firstFrames[k]) << k;
  }
}

// Which pairs of rate and system have a locked pattern, according to IsDvAudioLocked.
TEST(DvAudioSamplesInFrame, LockedWhereTheRateAndSystemHaveALockedPattern) {
  struct Case {
    int sequences;
    int rate;
    bool locked;
  };
  const Case cases[] = {{kPal, 48000, true},   {kPal, 32000, true},   {kPal, 44100, false},
                        {kNtsc, 48000, true},  {kNtsc, 32000, false}, {kNtsc, 44100, false},
                        {kPal, 22050, false},  {11, 48000, false}};
  // A rate DV does not carry (22050) and a sequence count that is not DV (11) are both reported as
  // unlocked.
  for (const Case& c : cases) EXPECT_EQ(IsDvAudioLocked(c.rate, c.sequences), c.locked) << Describe(c.sequences, c.rate);
}

// An unsupported rate, an unknown sequence count or a negative frame index gives 0 samples rather
// than an error.
TEST(DvAudioSamplesInFrame, NothingForWhatADvFrameCannotCarry) {
  EXPECT_EQ(DvAudioSamplesInFrame(0, 22050, kPal), 0);
  EXPECT_EQ(DvAudioSamplesInFrame(0, 96000, kNtsc), 0);
  EXPECT_EQ(DvAudioSamplesInFrame(0, 48000, 11), 0);
  EXPECT_EQ(DvAudioSamplesInFrame(-1, 48000, kPal), 0);
  EXPECT_FALSE(DvAudioMinimumSamples(8000, kPal).has_value());
  // 1895 is one sample below the 625/50 48 kHz minimum of 1896, which is 1920 − 24 (see
  // SourcePackFields).
  EXPECT_FALSE(MakeDvAauxSourcePack(48000, kPal, 1895, false).has_value());
  EXPECT_FALSE(MakeDvAauxSourcePack(48000, kPal, 1945, false).has_value());  // more than the blocks hold
  // 1944 is 36 samples a block × 9 blocks × 6 sequences, the most the 625/50 16-bit data can hold.
  EXPECT_TRUE(MakeDvAauxSourcePack(48000, kPal, 1944, false).has_value());
  // The 525/60 32 kHz minimum is 1053 (1067 − 14). PC1 carries the extra count in six bits, so
  // 1053 + 63 is the most it can express, even though the blocks hold 1620.
  EXPECT_FALSE(MakeDvAauxSourcePack(32000, kNtsc, 1053 + 64, false).has_value());  // past the 6-bit count
  EXPECT_TRUE(MakeDvAauxSourcePack(32000, kNtsc, 1053 + 63, false).has_value());
}

// ---------------------------------------------------------------------------------------------
// Round trip through our decoder

TEST(DvAudioEncode, RoundTripThroughTheDecoder) {
  // Each frame and each sample buffer takes a fresh seed.
  unsigned seed = 1;
  for (int sequences : kSystems)
    for (int rate : kRates) {
      const int minimum = *DvAudioMinimumSamples(rate, sequences);
      const int maximum = *DvAudioMaximumSamples(rate, sequences);
      // The lowest count, a typical cadence count and the highest count for this rate and system.
      for (int count : {minimum, DvAudioSamplesInFrame(1, rate, sequences), maximum}) {
        SCOPED_TRACE(Describe(sequences, rate) + ", " + std::to_string(count) + " samples");
        // Random bytes everywhere make any stray write outside the audio payload show up in the
        // comparison below.
        const Bytes original = RandomBytes(FrameSize(sequences), ++seed);
        Bytes frame = original;
        const Samples pcm = RandomStereo(count, ++seed);
        ASSERT_TRUE(EncodeDvAudioFrame(frame, sequences, rate, pcm));

        const std::optional<AudioSource> source = ReadAudioSource(frame, sequences);
        ASSERT_TRUE(source.has_value());
        // 16-bit sound is reported as one stereo pair: two channels.
        EXPECT_EQ(*source, (AudioSource{rate, 16, 2}));
        const std::optional<DvAudioFrameLayout> layout = ReadDvAudioFrameLayout(frame, sequences);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(*layout, (DvAudioFrameLayout{rate, 16, count, 1}));
        // Two spare values beyond the 2 × count the decoder needs.
        Samples decoded(pcm.size() + 2, 0x7777);
        // The decoder returns a count of sample frames, not of int16 values.
        ASSERT_EQ(DecodeDvAudioPair(frame, sequences, *layout, 0, decoded), static_cast<std::size_t>(count));
        decoded.resize(pcm.size());
        EXPECT_EQ(decoded, pcm);

        // Only bytes 3 to 79 of the audio blocks changed.
        for (std::size_t i = 0; i < frame.size(); ++i)
          if (!IsAudioPayloadByte(i)) {
            ASSERT_EQ(frame[i], original[i]) << "byte " << i;
          }
      }
    }
}

TEST(DvAudioEncode, UnusedPositionsAreZeroAndEachSampleHasOnePlace) {
  for (int sequences : kSystems) {
    SCOPED_TRACE(sequences);
    // The 32 kHz minimum leaves most data positions unused, which is what this test needs.
    const int count = *DvAudioMinimumSamples(32000, sequences);
    // The 0xAA fill must be overwritten with zeros in every unused sample position.
    Bytes frame(FrameSize(sequences), 0xAA);
    // Every sample 0x0101 on the left and 0x0202 on the right: the data bytes must hold exactly
    // count of each, in the proper half, and zero everywhere else.
    Samples pcm;
    // Each value is two identical bytes, so every occupied data byte reveals which channel wrote
    // it.
    for (int t = 0; t < count; ++t) pcm.insert(pcm.end(), {0x0101, 0x0202});
    ASSERT_TRUE(EncodeDvAudioFrame(frame, sequences, 32000, pcm));
    // In 16-bit sound the left channel lives in the first half of the sequences and the right in
    // the second.
    const int half = sequences / 2;
    int left = 0;
    int right = 0;
    // Bytes 8..79 are the 72 data bytes of each audio block. The pack at bytes 3..7 is skipped.
    for (int sequence = 0; sequence < sequences; ++sequence)
      for (int block = 0; block < 9; ++block)
        for (std::size_t i = 8; i < 80; ++i) {
          const std::uint8_t byte = frame[AudioBlockStart(sequence, block) + i];
          if (byte == 0x01 && sequence < half) ++left;
          else if (byte == 0x02 && sequence >= half) ++right;
          else ASSERT_EQ(byte, 0) << "sequence " << sequence << " block " << block << " byte " << i;
        }
    // Each sample adds two bytes, so the byte count is twice the sample count.
    EXPECT_EQ(left, 2 * count);
    EXPECT_EQ(right, 2 * count);
  }
}

TEST(DvAudioEncode, LowestSampleIsNotWrittenAsTheDropoutCode) {
  const int count = 1920;
  // Sample frame 0's left value and sample frame 1's right value are set to INT16_MIN. A
  // full-scale positive value goes in at index 10 as a control.
  Samples pcm(2 * count, 1000);
  pcm[0] = INT16_MIN;
  pcm[3] = INT16_MIN;
  pcm[10] = 32767;
  Bytes frame(FrameSize(kPal), 0);
  ASSERT_TRUE(EncodeDvAudioFrame(frame, kPal, 48000, pcm));
  Samples decoded(pcm.size());
  // The layout read back from the freshly written source pack says 1920 samples.
  ASSERT_EQ(DecodeDvAudioPair(frame, kPal, *ReadDvAudioFrameLayout(frame, kPal), 0, decoded), 1920u);
  // 0x8000 decodes as a dropout (0; see SixteenBitCodesAndDropouts), so −32768 has to come back as
  // −32767.
  EXPECT_EQ(decoded[0], -32767);
  EXPECT_EQ(decoded[3], -32767);
  EXPECT_EQ(decoded[10], 32767);
  EXPECT_EQ(decoded[1], 1000);
}

TEST(DvAudioEncode, RefusesWithoutWritingAnything) {
  struct Case {
    const char* what;
    std::size_t frameSize;
    int sequences;
    int rate;
    int samples;
    std::size_t extraValues;
  };
  // Each case breaks exactly one input rule. Everything else matches a valid 625/50 48 kHz frame.
  const Case cases[] = {
      {"rate not carried by DV", 144000, kPal, 22050, 1920, 0},
      {"unknown sequence count", 144000, 11, 48000, 1920, 0},
      {"view shorter than the sequences", 143999, kPal, 48000, 1920, 0},
      {"525/60 view for 625/50", 120000, kPal, 48000, 1920, 0},
      {"fewer samples than the minimum", 144000, kPal, 48000, 1895, 0},
      {"more samples than the blocks hold", 144000, kPal, 48000, 1945, 0},
      {"more than the count can say", 120000, kNtsc, 32000, 1053 + 64, 0},
      {"half a sample frame", 144000, kPal, 48000, 1920, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same seed is used for every case. Only the equality check matters here.
    const Bytes original = RandomBytes(c.frameSize, 7);
    Bytes frame = original;
    // The extra value in the last case leaves an odd number of values, which is half a stereo
    // frame.
    const Samples pcm(static_cast<std::size_t>(c.samples) * 2 + c.extraValues, 5);
    EXPECT_FALSE(EncodeDvAudioFrame(frame, c.sequences, c.rate, pcm));
    // Even a refused call must not touch the frame. Validation has to finish before any byte is
    // written.
    EXPECT_EQ(frame, original);
  }
}

// ---------------------------------------------------------------------------------------------
// Pack placement and contents as recorders write them

// The pack id of the AAUX slot of each audio block of each sequence.
std::vector<std::uint8_t> AauxIds(const Bytes& frame, int sequences) {
  // Byte 3 of an audio block is the id of its AAUX pack. There are 9 ids per sequence, so index i
  // is sequence i / 9, audio block i % 9.
  std::vector<std::uint8_t> ids;
  for (int sequence = 0; sequence < sequences; ++sequence)
    for (int block = 0; block < 9; ++block) ids.push_back(frame[AudioBlockStart(sequence, block) + 3]);
  return ids;
}

// Where the reference has a source or source control pack, ours has the same; everywhere else ours is empty.
void ExpectSamePlacement(const Bytes& reference, const Bytes& ours, int sequences) {
  const auto referenceIds = AauxIds(reference, sequences);
  const auto ourIds = AauxIds(ours, sequences);
  int placed = 0;
  for (std::size_t i = 0; i < referenceIds.size(); ++i) {
    SCOPED_TRACE("sequence " + std::to_string(i / 9) + " audio block " + std::to_string(i % 9));
    // Only the source (0x50) and source control (0x51) packs are compared. Any other id in the
    // reference, such as date packs, must be an empty 0xFF slot in our frame, because no date
    // options are passed.
    const std::uint8_t expected = referenceIds[i] == 0x50 || referenceIds[i] == 0x51 ? referenceIds[i] : 0xFF;
    EXPECT_EQ(ourIds[i], expected);
    placed += expected != 0xFF;
  }
  // Two packs per sequence. This also guards against a reference frame that lacks them, which
  // would let the test pass trivially.
  EXPECT_EQ(placed, 2 * sequences);  // the reference really has both packs in every sequence
  // Empty slots are empty packs, not just an empty id.
  for (int sequence = 0; sequence < sequences; ++sequence)
    for (int block = 0; block < 9; ++block) {
      // An empty slot has all five pack bytes set to 0xFF, not only the id.
      const std::size_t pack = AudioBlockStart(sequence, block) + 3;
      if (ours[pack] == 0xFF) {
        EXPECT_TRUE(std::all_of(ours.begin() + static_cast<std::ptrdiff_t>(pack),
                                ours.begin() + static_cast<std::ptrdiff_t>(pack + 5), [](auto b) { return b == 0xFF; }));
      }
    }
}

TEST(DvAudioEncode, PacksWhereACamcorderPutsThem) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_perfect.dv");
  const Bytes camcorder = test::ReadWholeFile(path);
  // The sample is a single 525/60 frame.
  ASSERT_EQ(camcorder.size(), kFrameSize525_60);
  Bytes ours = camcorder;
  // 1067 is the first 32 kHz cadence count in 525/60.
  ASSERT_TRUE(EncodeDvAudioFrame(ours, kNtsc, 32000, RandomStereo(1067, 3)));
  ExpectSamePlacement(camcorder, ours, kNtsc);
  // The camcorder's source control pack of the recorded pair is what we write.
  const DvPack control = MakeDvAauxSourceControlPack();
  // In sequence 0 the source pack is in audio block 3 and source control in block 4. The
  // camcorder's bytes there must equal MakeDvAauxSourceControlPack.
  EXPECT_TRUE(std::equal(control.begin(), control.end(), camcorder.begin() + AudioBlockStart(0, 4) + 3));
}

TEST(DvAudioEncode, PacksWhereFfmpegPutsThemAndSayTheSame) {
  KELVANE_REQUIRE_FFMPEG();
  for (auto system : {test::DvFixtureSystem::Pal, test::DvFixtureSystem::Ntsc}) {
    const int sequences = system == test::DvFixtureSystem::Pal ? kPal : kNtsc;
    SCOPED_TRACE(sequences);
    test::DvFixtureOptions options;
    options.system = system;
    // Only the first frame of the short fixture is used.
    options.seconds = 0.2;
    const Bytes raw = test::ReadWholeFile(test::MakeDvFixture(options));
    const Bytes reference(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(FrameSize(sequences)));
    Bytes ours = reference;
    const int count = DvAudioSamplesInFrame(0, 48000, sequences);
    ASSERT_TRUE(EncodeDvAudioFrame(ours, sequences, 48000, RandomStereo(count, 4)));
    ExpectSamePlacement(reference, ours, sequences);
    // Both halves' source packs agree with ffmpeg's on rate, quantisation, system and audio mode.
    for (int sequence : {0, 1, sequences - 2, sequences - 1}) {
      // Even sequences carry the source pack in audio block 3 and odd ones in block 0. The pack
      // starts at byte 3, so pack + 2 is PC2, pack + 3 is PC3 and pack + 4 is PC4.
      const std::size_t pack = AudioBlockStart(sequence, sequence % 2 == 0 ? 3 : 0) + 3;
      EXPECT_EQ(ours[pack + 2] & 0x0F, reference[pack + 2] & 0x0F) << "audio mode, sequence " << sequence;
      EXPECT_EQ(ours[pack + 3] & 0x20, reference[pack + 3] & 0x20) << "50/60, sequence " << sequence;
      // Only the low six bits of PC4 are compared: the rate code in bits 5–3 and the quantisation
      // code below it.
      EXPECT_EQ(ours[pack + 4] & 0x3F, reference[pack + 4] & 0x3F) << "rate and quantisation, sequence " << sequence;
    }
  }
}

// PC1 = 0x40 | (samples − minimum). For example, 625/50 48 kHz is 1920 − 1896 = 24, and 525/60 48
// kHz is 1602 − 1580 = 22.
TEST(DvAudioEncode, SourcePackFields) {
  struct Case {
    int sequences;
    int rate;
    int samples;
    std::uint8_t pc1;
    std::uint8_t pc3;
    std::uint8_t pc4;
  };
  // PC1: locked (bit 7 clear), reserved bit 6, samples above the minimum. PC3: 50/60 in bit 5. PC4: rate code in bits 5-3.
  const Case cases[] = {
      {kPal, 48000, 1920, 0x40 | 24, 0xE0, 0xC0},
      {kPal, 44100, 1764, 0x40 | 22, 0xE0, 0xC8},
      {kPal, 32000, 1280, 0x40 | 16, 0xE0, 0xD0},
      {kNtsc, 48000, 1602, 0x40 | 22, 0xC0, 0xC0},
      {kNtsc, 44100, 1471, 0x40 | 19, 0xC0, 0xC8},
      {kNtsc, 32000, 1067, 0x40 | 14, 0xC0, 0xD0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.sequences, c.rate));
    // The fourth argument picks the half. The second-half pack differs only in PC2, which is 0x00
    // for the first half and 0x01 for the second.
    const DvPack first = *MakeDvAauxSourcePack(c.rate, c.sequences, c.samples, false);
    const DvPack second = *MakeDvAauxSourcePack(c.rate, c.sequences, c.samples, true);
    EXPECT_EQ(first, (DvPack{0x50, c.pc1, 0x00, c.pc3, c.pc4}));
    EXPECT_EQ(second, (DvPack{0x50, c.pc1, 0x01, c.pc3, c.pc4}));
    // Unlocked: LF (PC1 bit 7) set, nothing else changes.
    const DvPack unlocked = *MakeDvAauxSourcePack(c.rate, c.sequences, c.samples, false, {false, 16});
    EXPECT_EQ(unlocked, (DvPack{0x50, static_cast<std::uint8_t>(0x80 | c.pc1), 0x00, c.pc3, c.pc4}));
  }
}

TEST(DvAudioEncode, TwelveBitSourcePacksAsACamcorderWritesThem) {
  // The camcorder sample's pack, 1068 samples unlocked: 50 CF 30 C0 D1, in both halves alike.
  const DvAauxSourceOptions twelveBit{false, 12};
  // 0xCF is 0x80 (unlocked) | 0x40 | 15, and 1068 − 1053 = 15. PC2 0x30 and PC4's low bit 1 mark
  // 12-bit. Unlike 16-bit, both halves' packs are identical.
  EXPECT_EQ(MakeDvAauxSourcePack(32000, kNtsc, 1068, false, twelveBit), (DvPack{0x50, 0xCF, 0x30, 0xC0, 0xD1}));
  EXPECT_EQ(MakeDvAauxSourcePack(32000, kNtsc, 1068, true, twelveBit), (DvPack{0x50, 0xCF, 0x30, 0xC0, 0xD1}));
  // Locked 625/50: 0x40 | 16, with 1280 − 1264 = 16. PC3 bit 5 is set for 50 Hz.
  EXPECT_EQ(MakeDvAauxSourcePack(32000, kPal, 1280, false, {true, 12}), (DvPack{0x50, 0x50, 0x30, 0xE0, 0xD1}));
  // 12-bit sound holds 24 samples a block: 1080 in 525/60, 1296 in 625/50; only at 32 kHz.
  EXPECT_EQ(DvAudioMaximumSamples(32000, kNtsc, 12), 1080);
  EXPECT_EQ(DvAudioMaximumSamples(32000, kPal, 12), 1296);
  EXPECT_FALSE(MakeDvAauxSourcePack(32000, kNtsc, 1081, false, twelveBit).has_value());
  // Here 12-bit is refused at 48 kHz.
  EXPECT_FALSE(MakeDvAauxSourcePack(48000, kPal, 1920, false, twelveBit).has_value());
}

TEST(DvAudioEncode, TwelveBitCodesRoundTripAndSamplesTakeTheNearestCode) {
  // Every code except the dropout survives expanding and compressing again unchanged.
  for (int code = 0; code < 4096; ++code) {
    if (code == 0x800) continue;  // the dropout code
    ASSERT_EQ(CompressDvAudio12Bit(ExpandDvAudio12Bit(static_cast<std::uint16_t>(code))), code) << code;
  }
  // Every 16-bit value: its code is never the dropout code, and no other code lies nearer.
  for (int value = -32768; value <= 32767; value += 7) {
    const std::uint16_t code = CompressDvAudio12Bit(static_cast<std::int16_t>(value));
    ASSERT_NE(code, 0x800);
    const int chosen = std::abs(ExpandDvAudio12Bit(code) - value);
    // Both numeric neighbours are masked to 12 bits, so 0xFFF + 1 wraps to 0. Both sit next to −1
    // in value.
    for (int other : {code - 1, code + 1}) {
      const auto neighbour = static_cast<std::uint16_t>(other & 0x0FFF);
      if (neighbour == 0x800) continue;  // beside code 0x7FF in number, not in value
      ASSERT_LE(chosen, std::abs(ExpandDvAudio12Bit(neighbour) - value)) << value;
    }
  }
  // −1 maps to 0xFFF, and INT16_MIN to 0x801, the lowest code, so that it never becomes the 0x800
  // dropout.
  EXPECT_EQ(CompressDvAudio12Bit(0), 0);
  EXPECT_EQ(CompressDvAudio12Bit(-1), 0xFFF);
  EXPECT_EQ(CompressDvAudio12Bit(INT16_MIN), 0x801);
}

// Two stereo pairs of 12-bit sound, each in its half of the sequences: our decoder and ffmpeg's
// give back the samples (as their 12-bit values), ffmpeg as two stereo streams.
TEST(DvAudioEncode, TwelveBitFramesHoldBothPairs) {
  for (int sequences : kSystems) {
    SCOPED_TRACE(sequences);
    // Typical 32 kHz counts: 1280 in 625/50 and 1067, the first cadence frame, in 525/60.
    const int count = sequences == kPal ? 1280 : 1067;
    const Bytes original = RandomBytes(FrameSize(sequences), 31);
    Bytes frame = original;
    const Samples first = RandomStereo(count, 32);
    const Samples second = RandomStereo(count, 33);
    // Locked(false) is passed, so both systems are written unlocked.
    ASSERT_TRUE(EncodeDvAudioFrame12Bit(frame, sequences, first, second, Locked(false)));
    const std::optional<DvAudioFrameLayout> layout = ReadDvAudioFrameLayout(frame, sequences);
    ASSERT_TRUE(layout.has_value());
    // Two pairs of 12-bit sound are reported as four channels.
    EXPECT_EQ(*layout, (DvAudioFrameLayout{32000, 12, count, 2}));
    EXPECT_EQ(ReadAudioSource(frame, sequences), (AudioSource{32000, 12, 4}));
    EXPECT_FALSE(IsDvAudioFrameLocked(frame, sequences));
    for (int pair = 0; pair < 2; ++pair) {
      const Samples& sent = pair == 0 ? first : second;
      Samples decoded(sent.size());
      // Each pair's layout comes from its own half's pack.
      const std::optional<DvAudioFrameLayout> pairLayout = ReadDvAudioPairLayout(frame, sequences, pair);
      ASSERT_TRUE(pairLayout.has_value());
      ASSERT_EQ(DecodeDvAudioPair(frame, sequences, *pairLayout, pair, decoded), static_cast<std::size_t>(count));
      for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(decoded[i], ExpandDvAudio12Bit(CompressDvAudio12Bit(sent[i]))) << "pair " << pair << " value " << i;
    }
    for (std::size_t i = 0; i < frame.size(); ++i)
      if (!IsAudioPayloadByte(i)) {
        ASSERT_EQ(frame[i], original[i]) << "byte " << i;
      }
  }
  Bytes frame(FrameSize(kPal), 0);
  // The two pairs have different counts. The second call exceeds the 1296 limit of 625/50. Both
  // are refused and leave the frame all zero.
  EXPECT_FALSE(EncodeDvAudioFrame12Bit(frame, kPal, RandomStereo(1280, 1), RandomStereo(1279, 2)));
  EXPECT_FALSE(EncodeDvAudioFrame12Bit(frame, kPal, RandomStereo(1297, 1), RandomStereo(1297, 2)));
  EXPECT_EQ(frame, Bytes(FrameSize(kPal), 0));
}

TEST(DvAudioEncode, SoundBlocksSayTheRecordingDateAndTheSourceControlAskedFor) {
  Bytes frame(FrameSize(kNtsc), 0xAA);
  DvAudioEncodeOptions options;
  // The date and time packs are passed with ids 0x62 and 0x63. The checks below expect them in the
  // sound blocks as 0x52 and 0x53 with the same four data bytes.
  options.recordingDate = DvPack{0x62, 0xFF, 0xC8, 0xE7, 0x24};
  options.recordingTime = DvPack{0x63, 0xFF, 0xD8, 0xD5, 0xD9};
  options.sourceControl = DvPack{0x51, 0x0F, 0xC7, 0xA0, 0x8F};
  ASSERT_TRUE(EncodeDvAudioFrame(frame, kNtsc, 48000, RandomStereo(1600, 4), options));
  // As the camcorder places them: source, control, date, time in AAUX slots 0 to 3 of every sequence.
  for (int sequence = 0; sequence < kNtsc; ++sequence) {
    // The four slots run from the source pack's block: audio blocks 3–6 in even sequences and 0–3
    // in odd ones.
    const int firstBlock = sequence % 2 == 0 ? 3 : 0;
    EXPECT_EQ(frame[AudioBlockStart(sequence, firstBlock) + 3], 0x50);
    const Bytes control(frame.begin() + AudioBlockStart(sequence, firstBlock + 1) + 3,
                        frame.begin() + AudioBlockStart(sequence, firstBlock + 1) + 8);
    EXPECT_EQ(control, (Bytes{0x51, 0x0F, 0xC7, 0xA0, 0x8F}));
    const Bytes date(frame.begin() + AudioBlockStart(sequence, firstBlock + 2) + 3,
                     frame.begin() + AudioBlockStart(sequence, firstBlock + 2) + 8);
    EXPECT_EQ(date, (Bytes{0x52, 0xFF, 0xC8, 0xE7, 0x24}));
    const Bytes time(frame.begin() + AudioBlockStart(sequence, firstBlock + 3) + 3,
                     frame.begin() + AudioBlockStart(sequence, firstBlock + 3) + 8);
    EXPECT_EQ(time, (Bytes{0x53, 0xFF, 0xD8, 0xD5, 0xD9}));
  }
  // Without a date the slots stay empty.
  ASSERT_TRUE(EncodeDvAudioFrame(frame, kNtsc, 48000, RandomStereo(1600, 4)));
  EXPECT_EQ(frame[AudioBlockStart(0, 5) + 3], 0xFF);
  EXPECT_EQ(frame[AudioBlockStart(0, 6) + 3], 0xFF);
  // Without options, the default source control pack still goes in sequence 0, audio block 4.
  EXPECT_EQ(frame[AudioBlockStart(0, 4) + 3], 0x51);
}

// ---------------------------------------------------------------------------------------------
// Round trip through ffmpeg's DV demuxer

TEST(DvAudioEncode, FfmpegDecodesWhatWeEncode) {
  KELVANE_REQUIRE_FFMPEG();
  test::ScratchFolder scratch;
  unsigned seed = 100;
  for (auto system : {test::DvFixtureSystem::Pal, test::DvFixtureSystem::Ntsc}) {
    const int sequences = system == test::DvFixtureSystem::Pal ? kPal : kNtsc;
    test::DvFixtureOptions options;
    options.system = system;
    // 0.4 s gives at least ten frames in either system.
    options.seconds = 0.4;
    const Bytes carrier = test::ReadWholeFile(test::MakeDvFixture(options));
    const std::size_t frameSize = FrameSize(sequences);
    const std::size_t frames = carrier.size() / frameSize;
    ASSERT_GE(frames, 10u);
    for (int rate : kRates) {
      SCOPED_TRACE(Describe(sequences, rate));
      // Each rate starts from the untouched carrier, so no sound from the previous rate remains.
      Bytes stream = carrier;
      Samples expected;
      for (std::size_t k = 0; k < frames; ++k) {
        // Frame k gets the cadence count for k, so ffmpeg sees a stream whose counts follow the
        // expected pattern.
        const Samples pcm = RandomStereo(DvAudioSamplesInFrame(static_cast<std::int64_t>(k), rate, sequences), ++seed);
        // The span writes into the stream in place.
        const std::span<std::uint8_t> frame(stream.data() + k * frameSize, frameSize);
        ASSERT_TRUE(EncodeDvAudioFrame(frame, sequences, rate, pcm));
        expected.insert(expected.end(), pcm.begin(), pcm.end());
      }
      const auto file = scratch / ("ours_" + std::to_string(sequences) + "_" + std::to_string(rate) + ".dv");
      test::WriteWholeFile(file, stream);
      // ffprobe prints each stream's sample rate. The rate has to appear in that output.
      const test::CommandResult probe = test::RunCommand("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " +
                                                   test::ShellQuote(file.string()));
      EXPECT_NE(probe.standardOutput.find(std::to_string(rate)), std::string::npos) << probe.standardOutput;
      const Samples decoded = test::FfmpegDecodeAudio(file, 0);
      // ffmpeg must return exactly the samples written, in order, at the same total length.
      ASSERT_EQ(decoded.size(), expected.size());
      EXPECT_TRUE(decoded == expected);
    }
  }
}

TEST(DvAudioEncode, FfmpegDecodesBothTwelveBitPairs) {
  KELVANE_REQUIRE_FFMPEG();
  test::ScratchFolder scratch;
  for (auto system : {test::DvFixtureSystem::Pal, test::DvFixtureSystem::Ntsc}) {
    const int sequences = system == test::DvFixtureSystem::Pal ? kPal : kNtsc;
    SCOPED_TRACE(sequences);
    test::DvFixtureOptions options;
    options.system = system;
    options.seconds = 0.2;
    Bytes stream = test::ReadWholeFile(test::MakeDvFixture(options));
    const std::size_t frameSize = FrameSize(sequences);
    Samples expected[2];
    unsigned seed = 200;
    for (std::size_t k = 0; k < stream.size() / frameSize; ++k) {
      // The per-frame count follows the 32 kHz cadence of each system.
      const int count = DvAudioSamplesInFrame(static_cast<std::int64_t>(k), 32000, sequences);
      const Samples first = RandomStereo(count, ++seed);
      const Samples second = RandomStereo(count, ++seed);
      ASSERT_TRUE(EncodeDvAudioFrame12Bit(std::span<std::uint8_t>(stream.data() + k * frameSize, frameSize), sequences,
                                          first, second, Locked(IsDvAudioLocked(32000, sequences))));
      for (int pair = 0; pair < 2; ++pair)
        for (std::int16_t sample : pair == 0 ? first : second)
          expected[pair].push_back(ExpandDvAudio12Bit(CompressDvAudio12Bit(sample)));
    }
    const auto file = scratch / ("twelve_bit_" + std::to_string(sequences) + ".dv");
    test::WriteWholeFile(file, stream);
    for (int pair = 0; pair < 2; ++pair) {
      // The second argument selects the stream index, and ffmpeg reports each pair as a separate
      // stereo stream.
      const Samples decoded = test::FfmpegDecodeAudio(file, pair);
      ASSERT_EQ(decoded.size(), expected[pair].size()) << "pair " << pair;
      EXPECT_TRUE(decoded == expected[pair]) << "pair " << pair;
    }
  }
}

}  // namespace
}  // namespace kelvane
