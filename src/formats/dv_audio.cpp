// Reading the AAUX source pack and un-shuffling the 16-bit and 12-bit PCM samples of a DV frame.
#include "dv_audio.h"

#include <array>
#include <cstdint>

#include "dv_audio_shuffle.h"
#include "dv_packs.h"

namespace kelvane {
namespace {

constexpr std::uint16_t kDropout16Bit = 0x8000;
constexpr std::uint16_t kDropout12Bit = 0x800;
constexpr std::uint8_t kAudioModeNoInformation = 0x0F;

// Index = sample-rate code of the AAUX source pack (PC4 bits 5-3).
constexpr int kSampleRates[] = {48000, 44100, 32000};
// Fewest samples a frame carries at each rate; PC1 gives how many more this frame holds.
constexpr int kMinimumSamples525_60[] = {1580, 1452, 1053};
constexpr int kMinimumSamples625_50[] = {1896, 1742, 1264};

// Sequences carrying one channel (16-bit) or one pair (12-bit): half the frame's.
constexpr int SequencesPerHalf(int sequences) { return sequences / 2; }

bool IsWholeFrame(std::span<const std::uint8_t> frame, int sequences) {
  if (sequences != kSequences525_60 && sequences != kSequences625_50) return false;
  return frame.size() >= static_cast<std::size_t>(sequences) * kDifSequenceSize;
}

// Offset of the first AAUX source pack in sequences [first, first + count), or nothing.
std::optional<std::size_t> FindSourcePack(std::span<const std::uint8_t> frame, int first, int count) {
  for (int sequence = first; sequence < first + count; ++sequence)
    for (int block = 0; block < kDvAudioBlocksPerSequence; ++block) {
      const std::size_t offset = DvAudioBlockStart(sequence, block) + kDvAauxPackOffset;
      if (frame[offset] == PackId::AauxSource) return offset;
    }
  return std::nullopt;
}

std::optional<DvAudioFrameLayout> DecodeSourcePack(std::span<const std::uint8_t> frame, std::size_t packOffset,
                                                   int sequences) {
  const std::uint8_t pc1 = frame[packOffset + 1];
  const std::uint8_t pc4 = frame[packOffset + 4];
  const int rateCode = (pc4 >> 3) & 0x07;
  const int quantisationCode = pc4 & 0x07;
  if (rateCode > 2 || quantisationCode > 1) return std::nullopt;

  DvAudioFrameLayout layout;
  layout.sampleRate = kSampleRates[rateCode];
  layout.quantisationBits = quantisationCode == 0 ? 16 : 12;
  layout.pairs = quantisationCode == 0 ? 1 : 2;
  const int minimum = sequences == kSequences625_50 ? kMinimumSamples625_50[rateCode] : kMinimumSamples525_60[rateCode];
  layout.samplesInFrame = minimum + (pc1 & 0x3F);
  // A damaged pack may claim more samples than the blocks hold (12-bit sound is only ever
  // recorded at 32 kHz, so any other rate lands here too): better no sound than garbage.
  if (layout.samplesInFrame > DvAudioChannelCapacity(sequences, layout.quantisationBits)) return std::nullopt;
  return layout;
}

bool IsDecodableLayout(const DvAudioFrameLayout& layout, int sequences) {
  if (layout.quantisationBits != 16 && layout.quantisationBits != 12) return false;
  const int maximumPairs = layout.quantisationBits == 16 ? 1 : 2;
  if (layout.pairs < 1 || layout.pairs > maximumPairs) return false;
  return layout.samplesInFrame >= 0 && layout.samplesInFrame <= DvAudioChannelCapacity(sequences, layout.quantisationBits);
}

std::int16_t Sample16Bit(std::span<const std::uint8_t> frame, std::size_t offset) {
  const auto code = static_cast<std::uint16_t>((frame[offset] << 8) | frame[offset + 1]);  // big-endian
  return code == kDropout16Bit ? std::int16_t{0} : static_cast<std::int16_t>(code);
}

// `code`: 12 bits.
std::int16_t Sample12Bit(std::uint16_t code) {
  static const std::array<std::int16_t, 4096> expanded = [] {
    std::array<std::int16_t, 4096> table{};
    for (std::uint16_t each = 0; each < table.size(); ++each)
      table[each] = each == kDropout12Bit ? std::int16_t{0} : ExpandDvAudio12Bit(each);
    return table;
  }();
  return expanded[code];
}

}  // namespace

std::int16_t ExpandDvAudio12Bit(std::uint16_t code) {
  code &= 0x0FFF;
  const auto extended = static_cast<std::uint16_t>(code < 0x800 ? code : code | 0xF000);
  const int segment = (extended >> 8) & 0x0F;
  std::uint16_t expanded = extended;
  if (segment >= 2 && segment <= 7) {
    const int shift = segment - 1;
    expanded = static_cast<std::uint16_t>(static_cast<std::uint16_t>(extended - 256 * shift) << shift);
  } else if (segment >= 8 && segment <= 13) {
    const int shift = 14 - segment;
    expanded = static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(extended + 256 * shift + 1) << shift) - 1);
  }
  return static_cast<std::int16_t>(expanded);
}

std::optional<DvAudioFrameLayout> ReadDvAudioFrameLayout(std::span<const std::uint8_t> frame, int sequences) {
  if (!IsWholeFrame(frame, sequences)) return std::nullopt;
  const int half = SequencesPerHalf(sequences);
  // The second half repeats the format (it holds the right channel, or the second pair), so a
  // frame whose first-half packs were lost still plays.
  auto pack = FindSourcePack(frame, 0, half);
  if (!pack) pack = FindSourcePack(frame, half, half);
  if (!pack) return std::nullopt;
  return DecodeSourcePack(frame, *pack, sequences);
}

bool IsDvAudioFrameLocked(std::span<const std::uint8_t> frame, int sequences) {
  if (!IsWholeFrame(frame, sequences)) return true;
  const int half = SequencesPerHalf(sequences);
  auto pack = FindSourcePack(frame, 0, half);
  if (!pack) pack = FindSourcePack(frame, half, half);
  return !pack || (frame[*pack + 1] & 0x80) == 0;
}

std::optional<DvAudioFrameLayout> ReadDvAudioPairLayout(std::span<const std::uint8_t> frame, int sequences, int pair) {
  const auto frameLayout = ReadDvAudioFrameLayout(frame, sequences);
  if (!frameLayout || pair < 0 || pair >= frameLayout->pairs) return std::nullopt;
  if (pair == 0) return frameLayout;

  const int half = SequencesPerHalf(sequences);
  const auto pack = FindSourcePack(frame, half, half);
  if (!pack) return frameLayout;
  const std::uint8_t audioMode = frame[*pack + 2] & 0x0F;
  if (audioMode == kAudioModeNoInformation) return frameLayout;
  const auto own = DecodeSourcePack(frame, *pack, sequences);
  if (!own || own->sampleRate != frameLayout->sampleRate || own->quantisationBits != frameLayout->quantisationBits)
    return frameLayout;
  return own;
}

std::size_t DecodeDvAudioPair(std::span<const std::uint8_t> frame, int sequences, const DvAudioFrameLayout& layout,
                              int pair, std::span<std::int16_t> interleavedStereo) {
  if (!IsWholeFrame(frame, sequences) || !IsDecodableLayout(layout, sequences)) return 0;
  if (pair < 0 || pair >= layout.pairs) return 0;
  const auto samples = static_cast<std::size_t>(layout.samplesInFrame);
  if (interleavedStereo.size() / 2 < samples) return 0;

  const std::size_t halfSize = static_cast<std::size_t>(SequencesPerHalf(sequences)) * kDifSequenceSize;
  const DvAudioShuffle& shuffle = DvAudioShuffleOf(sequences, layout.quantisationBits);
  if (layout.quantisationBits == 16) {
    // The left channel fills the first half of the sequences, the right channel the second.
    for (int t = 0; t < layout.samplesInFrame; ++t) {
      interleavedStereo[2 * static_cast<std::size_t>(t)] = Sample16Bit(frame, shuffle[t]);
      interleavedStereo[2 * static_cast<std::size_t>(t) + 1] = Sample16Bit(frame, halfSize + shuffle[t]);
    }
    return samples;
  }
  // Each half holds one pair; 3 bytes carry a left and a right 12-bit sample.
  const std::size_t pairStart = static_cast<std::size_t>(pair) * halfSize;
  for (int t = 0; t < layout.samplesInFrame; ++t) {
    const std::size_t offset = pairStart + shuffle[t];
    const std::uint8_t leftHigh = frame[offset];
    const std::uint8_t rightHigh = frame[offset + 1];
    const std::uint8_t lowNibbles = frame[offset + 2];
    interleavedStereo[2 * static_cast<std::size_t>(t)] =
        Sample12Bit(static_cast<std::uint16_t>((leftHigh << 4) | (lowNibbles >> 4)));
    interleavedStereo[2 * static_cast<std::size_t>(t) + 1] =
        Sample12Bit(static_cast<std::uint16_t>((rightHigh << 4) | (lowNibbles & 0x0F)));
  }
  return samples;
}

}  // namespace kelvane
