// Where each sound sample of a DV frame lies in the audio blocks: the one shuffle the decoder and the encoder share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dv_packs.h"

namespace kelvane {

inline constexpr int kDvAudioBlocksPerSequence = 9;
inline constexpr std::size_t kDvAauxPackOffset = 3;    // the pack follows the 3-byte block ID
inline constexpr std::size_t kDvAudioDataOffset = 8;   // 72 data bytes follow the ID and the pack
inline constexpr int kDvSamplesPerBlock16Bit = 36;     // 2 bytes each
inline constexpr int kDvSamplesPerBlock12Bit = 24;     // groups of 3 bytes, each a left and a right sample

// Where audio block `audioBlock` (0..8) of sequence `sequence` starts in the frame.
constexpr std::size_t DvAudioBlockStart(int sequence, int audioBlock) {
  return static_cast<std::size_t>(sequence) * kDifSequenceSize +
         static_cast<std::size_t>(6 + 16 * audioBlock) * kDifBlockSize;
}

// How many sample frames one channel (16-bit) or one pair (12-bit) can hold in a frame of
// `sequences` sequences: one half of the sequences carries it.
constexpr int DvAudioChannelCapacity(int sequences, int quantisationBits) {
  return (quantisationBits == 16 ? kDvSamplesPerBlock16Bit : kDvSamplesPerBlock12Bit) * kDvAudioBlocksPerSequence *
         (sequences / 2);
}

// The frame offset of each sample of the first channel (16-bit) or of each left and right group
// of the first pair (12-bit), in playing order (IEC 61834 shuffle). Consecutive samples are
// spread over different sequences and blocks so that a lost block costs scattered, concealable
// samples. The second channel or pair lies at the same offsets plus half the frame's sequences.
class DvAudioShuffle {
 public:
  DvAudioShuffle(int sequences, int quantisationBits);
  std::size_t operator[](int t) const { return offsets_[static_cast<std::size_t>(t)]; }

 private:
  static constexpr int kLargestCapacity = DvAudioChannelCapacity(kSequences625_50, 16);
  std::array<std::uint32_t, kLargestCapacity> offsets_{};
};

// The shuffle of a frame of `sequences` sequences (10 or 12; anything else is taken as 10) at
// 16 or 12 bits, worked out once for the whole run rather than for every sample.
const DvAudioShuffle& DvAudioShuffleOf(int sequences, int quantisationBits);

}  // namespace kelvane
