// The DV sound shuffle shared by the decoder and the encoder: every sample its own place, inside the audio blocks' data.
#include "formats/dv_audio_shuffle.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane {
namespace {

struct ShuffleCase {
  int sequences;
  int quantisationBits;
};

class DvAudioShuffleTest : public testing::TestWithParam<ShuffleCase> {};

TEST_P(DvAudioShuffleTest, GivesEverySampleItsOwnPlaceInTheFirstHalfsAudioData) {
  const auto [sequences, bits] = GetParam();
  const DvAudioShuffle& shuffle = DvAudioShuffleOf(sequences, bits);
  const std::size_t bytesPerSample = bits == 16 ? 2 : 3;
  const std::size_t halfSize = static_cast<std::size_t>(sequences / 2) * kDifSequenceSize;
  std::set<std::size_t> seen;
  for (int t = 0; t < DvAudioChannelCapacity(sequences, bits); ++t) {
    const std::size_t offset = shuffle[t];
    ASSERT_LT(offset + bytesPerSample, halfSize);
    const std::size_t inSequence = offset % kDifSequenceSize;
    // Audio blocks are blocks 6, 22, ... 134 of a sequence; samples sit in their 72 data bytes.
    const std::size_t block = inSequence / kDifBlockSize;
    ASSERT_EQ((block - 6) % 16, 0u) << t;
    ASSERT_GE(inSequence % kDifBlockSize, kDvAudioDataOffset) << t;
    ASSERT_LE(inSequence % kDifBlockSize + bytesPerSample, kDifBlockSize) << t;
    ASSERT_TRUE(seen.insert(offset).second) << "sample " << t << " shares its place";
  }
  // Consecutive samples go to different sequences, so that a lost block costs scattered samples.
  EXPECT_NE(shuffle[0] / kDifSequenceSize, shuffle[1] / kDifSequenceSize);
  EXPECT_EQ(&shuffle, &DvAudioShuffleOf(sequences, bits));  // built once
}

INSTANTIATE_TEST_SUITE_P(Systems, DvAudioShuffleTest,
                         testing::Values(ShuffleCase{kSequences525_60, 16}, ShuffleCase{kSequences525_60, 12},
                                         ShuffleCase{kSequences625_50, 16}, ShuffleCase{kSequences625_50, 12}));

TEST(DvAudioShuffle, StartsWhereTheStandardPutsTheFirstSamples) {
  // Sample 0 in the first data bytes of audio block 0 of sequence 0; sample 1 in sequence 2,
  // audio block 3 (625/50, 16-bit).
  const DvAudioShuffle& shuffle = DvAudioShuffleOf(kSequences625_50, 16);
  EXPECT_EQ(shuffle[0], DvAudioBlockStart(0, 0) + kDvAudioDataOffset);
  EXPECT_EQ(shuffle[1], DvAudioBlockStart(2, 3) + kDvAudioDataOffset);
}

}  // namespace
}  // namespace kelvane
