// The DV sound sample shuffle: its tables, built once for each system and quantisation.
#include "dv_audio_shuffle.h"

namespace kelvane {
namespace {

// Where sample t of a channel lies: which of the channel's `half` sequences, which of the 9
// audio blocks, which sample of the block.
struct SamplePosition {
  int sequence;
  int audioBlock;
  int indexInBlock;
};

SamplePosition PositionOfSample(int t, int half) {
  return {(t / 3 + 2 * (t % 3)) % half, 3 * (t % 3) + (t % (9 * half)) / (3 * half), t / (9 * half)};
}

}  // namespace

DvAudioShuffle::DvAudioShuffle(int sequences, int quantisationBits) {
  const int half = sequences / 2;
  const std::size_t bytesPerSample = quantisationBits == 16 ? 2 : 3;
  const int capacity = DvAudioChannelCapacity(sequences, quantisationBits);
  for (int t = 0; t < capacity; ++t) {
    const SamplePosition position = PositionOfSample(t, half);
    offsets_[static_cast<std::size_t>(t)] =
        static_cast<std::uint32_t>(DvAudioBlockStart(position.sequence, position.audioBlock) + kDvAudioDataOffset +
                                   bytesPerSample * static_cast<std::size_t>(position.indexInBlock));
  }
}

const DvAudioShuffle& DvAudioShuffleOf(int sequences, int quantisationBits) {
  static const DvAudioShuffle tables[2][2] = {
      {DvAudioShuffle(kSequences525_60, 16), DvAudioShuffle(kSequences525_60, 12)},
      {DvAudioShuffle(kSequences625_50, 16), DvAudioShuffle(kSequences625_50, 12)},
  };
  return tables[sequences == kSequences625_50 ? 1 : 0][quantisationBits == 16 ? 0 : 1];
}

}  // namespace kelvane
