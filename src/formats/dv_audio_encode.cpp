// Encoding 16-bit stereo PCM and the AAUX source and source control packs into a DV frame's audio blocks.
#include "dv_audio_encode.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "dv_audio.h"
#include "dv_audio_shuffle.h"

namespace kelvane {
namespace {

constexpr int kAauxSlotsPerSequence = 6;  // packs 0x50 to 0x55
constexpr std::size_t kAudioDataBytes = kDifBlockSize - kDvAudioDataOffset;  // 72: 36 samples of 16 bits
constexpr int kMaximumSampleCountOffset = 0x3F;  // 6 bits of PC1

// Index = the AAUX source pack's sample-rate code; the decoder reads the same table.
constexpr int kSampleRates[] = {48000, 44100, 32000};
constexpr int kMinimumSamples525_60[] = {1580, 1452, 1053};
constexpr int kMinimumSamples625_50[] = {1896, 1742, 1264};

constexpr std::int16_t kDropoutReplacement = -32767;

std::optional<int> RateCode(int sampleRate) {
  for (int code = 0; code < 3; ++code)
    if (kSampleRates[code] == sampleRate) return code;
  return std::nullopt;
}

bool IsSequenceCount(int sequences) { return sequences == kSequences525_60 || sequences == kSequences625_50; }

// The AAUX slot (0 for 0x50 ... 5 for 0x55) an audio block carries: even sequences put the six
// packs in audio blocks 3 to 8, odd sequences in blocks 0 to 5. -1 for the blocks that carry none.
int AauxSlotOfBlock(int sequence, int audioBlock) {
  const int slot = sequence % 2 == 0 ? audioBlock - 3 : audioBlock;
  return slot >= 0 && slot < kAauxSlotsPerSequence ? slot : -1;
}

void WriteSampleBigEndian(std::span<std::uint8_t> frame, std::size_t offset, std::int16_t sample) {
  const auto code = static_cast<std::uint16_t>(sample == INT16_MIN ? kDropoutReplacement : sample);
  frame[offset] = static_cast<std::uint8_t>(code >> 8);
  frame[offset + 1] = static_cast<std::uint8_t>(code & 0xFF);
}

void WritePack(std::span<std::uint8_t> frame, std::size_t offset, const DvPack& pack) {
  std::copy(pack.begin(), pack.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The packs of every AAUX slot and zeroed sample positions: what both encoders start from.
void WriteAauxPacksAndClear(std::span<std::uint8_t> frame, int sequences, const DvPack& firstHalfSource,
                            const DvPack& secondHalfSource, const DvAudioEncodeOptions& options) {
  const DvPack control = options.sourceControl.value_or(MakeDvAauxSourceControlPack());
  const DvPack empty{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  DvPack date = options.recordingDate.value_or(empty);
  DvPack time = options.recordingTime.value_or(empty);
  if (options.recordingDate) date[0] = PackId::AauxRecordingDate;
  if (options.recordingTime) time[0] = PackId::AauxRecordingTime;
  const int half = sequences / 2;
  for (int sequence = 0; sequence < sequences; ++sequence)
    for (int block = 0; block < kDvAudioBlocksPerSequence; ++block) {
      const std::size_t start = DvAudioBlockStart(sequence, block);
      const DvPack* pack = &empty;
      switch (AauxSlotOfBlock(sequence, block)) {
        case 0: pack = sequence < half ? &firstHalfSource : &secondHalfSource; break;
        case 1: pack = &control; break;
        case 2: pack = &date; break;
        case 3: pack = &time; break;
        default: break;
      }
      WritePack(frame, start + kDvAauxPackOffset, *pack);
      std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(start + kDvAudioDataOffset), kAudioDataBytes, 0);
    }
}

// 16-bit value of each 12-bit code in signed order (code -2048 first): the expansion rises with
// the code, so the nearest code to a value is found by a search.
const std::array<std::int16_t, 4096>& ExpansionsInSignedOrder() {
  static const std::array<std::int16_t, 4096> expansions = [] {
    std::array<std::int16_t, 4096> table{};
    for (int signedCode = -2048; signedCode < 2048; ++signedCode)
      table[static_cast<std::size_t>(signedCode + 2048)] =
          ExpandDvAudio12Bit(static_cast<std::uint16_t>(signedCode & 0x0FFF));
    return table;
  }();
  return expansions;
}

}  // namespace

bool IsDvAudioSampleRate(int sampleRate) { return RateCode(sampleRate).has_value(); }

bool IsDvAudioLocked(int sampleRate, int sequences) {
  if (!IsSequenceCount(sequences)) return false;
  return sampleRate == 48000 || (sampleRate == 32000 && sequences == kSequences625_50);
}

int DvAudioSamplesInFrame(std::int64_t frameNumber, int sampleRate, int sequences) {
  if (frameNumber < 0 || !IsDvAudioSampleRate(sampleRate) || !IsSequenceCount(sequences)) return 0;
  // The locked 525/60 sequence: the short frame first, then four long ones.
  if (sampleRate == 48000 && sequences == kSequences525_60) return frameNumber % 5 == 0 ? 1600 : 1602;
  // Samples per frame as the fraction numerator / denominator: rate / 25, or rate * 1001 / 30000.
  std::int64_t numerator = sequences == kSequences625_50 ? sampleRate : std::int64_t{sampleRate} * 1001;
  std::int64_t denominator = sequences == kSequences625_50 ? 25 : 30000;
  const std::int64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  // The pattern repeats every `denominator` frames; working in one period keeps the products small.
  const std::int64_t inPeriod = frameNumber % denominator;
  return static_cast<int>((inPeriod + 1) * numerator / denominator - inPeriod * numerator / denominator);
}

std::optional<int> DvAudioMinimumSamples(int sampleRate, int sequences) {
  const std::optional<int> code = RateCode(sampleRate);
  if (!code || !IsSequenceCount(sequences)) return std::nullopt;
  return sequences == kSequences625_50 ? kMinimumSamples625_50[*code] : kMinimumSamples525_60[*code];
}

std::optional<int> DvAudioMaximumSamples(int sampleRate, int sequences, int quantisationBits) {
  const std::optional<int> minimum = DvAudioMinimumSamples(sampleRate, sequences);
  if (!minimum || (quantisationBits != 16 && quantisationBits != 12)) return std::nullopt;
  return std::min(*minimum + kMaximumSampleCountOffset, DvAudioChannelCapacity(sequences, quantisationBits));
}

std::optional<DvPack> MakeDvAauxSourcePack(int sampleRate, int sequences, int samplesInFrame, bool secondHalf,
                                           DvAauxSourceOptions options) {
  const bool twelveBit = options.quantisationBits == 12;
  if (twelveBit && sampleRate != 32000) return std::nullopt;
  const std::optional<int> code = RateCode(sampleRate);
  const std::optional<int> minimum = DvAudioMinimumSamples(sampleRate, sequences);
  const std::optional<int> maximum = DvAudioMaximumSamples(sampleRate, sequences, options.quantisationBits);
  if (!code || !minimum || !maximum || samplesInFrame < *minimum || samplesInFrame > *maximum) return std::nullopt;
  DvPack pack{};
  pack[0] = PackId::AauxSource;
  // PC1: LF (0: sampling locked to the video), reserved bit 1, AF SIZE = samples above the minimum.
  pack[1] = static_cast<std::uint8_t>((options.locked ? 0x00 : 0x80) | 0x40 | (samplesInFrame - *minimum));
  // PC2: SM 0; 16-bit: CHN 0 (one channel per half), PA 0, audio mode 0 (left/CH1) or 1 (right/CH2);
  // 12-bit: CHN 1 (two channels per half), PA 1 (each half its own pair), audio mode 0 (stereo).
  pack[2] = twelveBit ? 0x30 : secondHalf ? 0x01 : 0x00;
  // PC3: reserved 1, ML 1 (not multi-language), 50/60, STYPE 0 (two audio blocks per 25 Mbit/s channel).
  pack[3] = static_cast<std::uint8_t>(0xC0 | (sequences == kSequences625_50 ? 0x20 : 0x00));
  // PC4: EF 1 (no emphasis), TC 1, SMP = rate code, QU 0 (16-bit linear) or 1 (12-bit nonlinear).
  pack[4] = static_cast<std::uint8_t>(0xC0 | (*code << 3) | (twelveBit ? 0x01 : 0x00));
  return pack;
}

DvPack MakeDvAauxSourceControlPack() {
  // PC1: CGMS copy free, ISR/CMP 0, SS 3; PC2: no recording start, no recording end, original
  // recording, insert channel unknown; PC3: forward, normal speed; PC4: no genre.
  return DvPack{0x51, 0x03, 0xCF, 0xA0, 0xFF};
}

bool EncodeDvAudioFrame(std::span<std::uint8_t> frame, int sequences, int sampleRate,
                        std::span<const std::int16_t> interleavedStereo, const DvAudioEncodeOptions& options) {
  if (!IsSequenceCount(sequences) || frame.size() < static_cast<std::size_t>(sequences) * kDifSequenceSize) return false;
  if (interleavedStereo.size() % 2 != 0) return false;
  const auto samplesInFrame = static_cast<std::int64_t>(interleavedStereo.size() / 2);
  const std::optional<int> maximum = DvAudioMaximumSamples(sampleRate, sequences);
  if (!maximum || samplesInFrame > *maximum) return false;
  const int samples = static_cast<int>(samplesInFrame);
  const DvAauxSourceOptions packOptions{options.locked, 16};
  const std::optional<DvPack> firstHalfSource = MakeDvAauxSourcePack(sampleRate, sequences, samples, false, packOptions);
  const std::optional<DvPack> secondHalfSource = MakeDvAauxSourcePack(sampleRate, sequences, samples, true, packOptions);
  if (!firstHalfSource || !secondHalfSource) return false;
  WriteAauxPacksAndClear(frame, sequences, *firstHalfSource, *secondHalfSource, options);

  // The left channel fills the first half of the sequences, the right channel the second.
  const std::size_t halfSize = static_cast<std::size_t>(sequences / 2) * kDifSequenceSize;
  const DvAudioShuffle& shuffle = DvAudioShuffleOf(sequences, 16);
  for (int t = 0; t < samples; ++t) {
    WriteSampleBigEndian(frame, shuffle[t], interleavedStereo[2 * static_cast<std::size_t>(t)]);
    WriteSampleBigEndian(frame, halfSize + shuffle[t], interleavedStereo[2 * static_cast<std::size_t>(t) + 1]);
  }
  return true;
}

std::uint16_t CompressDvAudio12Bit(std::int16_t sample) {
  const std::array<std::int16_t, 4096>& expansions = ExpansionsInSignedOrder();
  // Code -2047 upwards: -2048 is the dropout code.
  const auto first = expansions.begin() + 1;
  auto above = std::lower_bound(first, expansions.end(), sample);
  if (above == expansions.end()) above = expansions.end() - 1;
  if (above != first && sample - *(above - 1) <= *above - sample) --above;
  const int signedCode = static_cast<int>(above - expansions.begin()) - 2048;
  return static_cast<std::uint16_t>(signedCode & 0x0FFF);
}

bool EncodeDvAudioFrame12Bit(std::span<std::uint8_t> frame, int sequences, std::span<const std::int16_t> firstPair,
                             std::span<const std::int16_t> secondPair, const DvAudioEncodeOptions& options) {
  constexpr int kRate = 32000;
  if (!IsSequenceCount(sequences) || frame.size() < static_cast<std::size_t>(sequences) * kDifSequenceSize) return false;
  if (firstPair.size() % 2 != 0 || firstPair.size() != secondPair.size()) return false;
  const std::optional<int> maximum = DvAudioMaximumSamples(kRate, sequences, 12);
  if (!maximum || firstPair.size() / 2 > static_cast<std::size_t>(*maximum)) return false;
  const int samples = static_cast<int>(firstPair.size() / 2);
  const DvAauxSourceOptions packOptions{options.locked, 12};
  const std::optional<DvPack> firstHalfSource = MakeDvAauxSourcePack(kRate, sequences, samples, false, packOptions);
  const std::optional<DvPack> secondHalfSource = MakeDvAauxSourcePack(kRate, sequences, samples, true, packOptions);
  if (!firstHalfSource || !secondHalfSource) return false;
  WriteAauxPacksAndClear(frame, sequences, *firstHalfSource, *secondHalfSource, options);

  // Each half holds one pair; 3 bytes carry a left and a right 12-bit sample.
  const std::size_t halfSize = static_cast<std::size_t>(sequences / 2) * kDifSequenceSize;
  const DvAudioShuffle& shuffle = DvAudioShuffleOf(sequences, 12);
  const std::span<const std::int16_t> pairs[] = {firstPair, secondPair};
  for (int pair = 0; pair < 2; ++pair)
    for (int t = 0; t < samples; ++t) {
      const std::size_t offset = static_cast<std::size_t>(pair) * halfSize + shuffle[t];
      const std::uint16_t left = CompressDvAudio12Bit(pairs[pair][2 * static_cast<std::size_t>(t)]);
      const std::uint16_t right = CompressDvAudio12Bit(pairs[pair][2 * static_cast<std::size_t>(t) + 1]);
      frame[offset] = static_cast<std::uint8_t>(left >> 4);
      frame[offset + 1] = static_cast<std::uint8_t>(right >> 4);
      frame[offset + 2] = static_cast<std::uint8_t>(((left & 0x0F) << 4) | (right & 0x0F));
    }
  return true;
}

}  // namespace kelvane
