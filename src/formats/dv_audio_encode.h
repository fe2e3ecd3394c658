// DV sound encoding: 16-bit stereo PCM and its AAUX packs written into the audio blocks of a 25 Mbit/s frame.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>

#include "dv_packs.h"

namespace kelvane {

// True for the rates a 25 Mbit/s frame carries 16-bit sound at: 48000, 44100 and 32000 Hz.
bool IsDvAudioSampleRate(int sampleRate);

// The sample frames per channel that frame number `frameNumber` (from 0) of a stream carries at
// `sampleRate`, in a pattern a DV frame may announce. 48 kHz is recorded locked to the picture:
// 1920 in every 625/50 frame, and in 525/60 the five-frame sequence 1600, 1602, 1602, 1602, 1602
// (8008 samples, exactly five frames' worth). 32 kHz in 625/50 is locked too (1280 a frame). The
// other rates are unlocked: floor((k+1)*rate*period) - floor(k*rate*period) over the exact frame
// period, so that the count over any stretch of frames stays within one sample of the exact
// running total. 0 for an unsupported rate, a negative frame number, or `sequences` other than 10
// or 12.
int DvAudioSamplesInFrame(std::int64_t frameNumber, int sampleRate, int sequences);
// Whether DvAudioSamplesInFrame follows a locked pattern at this rate and system (the AAUX source
// pack then says "locked").
bool IsDvAudioLocked(int sampleRate, int sequences);

// Fewest and most sample frames per channel one frame can announce at this rate: the AAUX
// source pack counts from the minimum with 6 bits, and the audio blocks hold 36 samples each.
// Nothing for an unsupported rate or sequence count.
// 12-bit sound holds 24 samples a block instead of 36: its maximum is lower.
std::optional<int> DvAudioMinimumSamples(int sampleRate, int sequences);
std::optional<int> DvAudioMaximumSamples(int sampleRate, int sequences, int quantisationBits = 16);

struct DvAauxSourceOptions {
  bool locked = true;         // the sound's clock is locked to the picture's
  int quantisationBits = 16;  // 16 (one stereo pair) or 12 (two pairs; 32 kHz only)
};

// The AAUX source pack (0x50): the locked flag, the sample count, the channel layout, the 50/60
// flag, the rate and quantisation. In 16-bit mode `secondHalf` selects the pack of the sequences
// carrying the right channel (audio mode 1 there, 0 in the first half); in 12-bit mode each half
// carries a stereo pair (two channels a block, audio mode 0 in both halves). Nothing when the
// rate, sequence count, quantisation or sample count cannot be announced.
std::optional<DvPack> MakeDvAauxSourcePack(int sampleRate, int sequences, int samplesInFrame, bool secondHalf,
                                           DvAauxSourceOptions options = {});
// The AAUX source control pack (0x51) a camcorder writes for an original recording: copy free,
// recording neither starting nor ending, forward at normal speed, no genre.
DvPack MakeDvAauxSourceControlPack();

// What a frame's sound blocks say besides the samples.
struct DvAudioEncodeOptions {
  bool locked = true;
  // The AAUX source control pack (0x51) to write; the camcorder's original-recording pack otherwise.
  std::optional<DvPack> sourceControl;
  // The recording date and time packs of the sound blocks (0x52, 0x53), written in the third and
  // fourth AAUX slots of every sequence; the slots stay empty without them.
  std::optional<DvPack> recordingDate;
  std::optional<DvPack> recordingTime;
};

// Writes one frame's sound: interleavedStereo holds L, R, L, R ... 16-bit samples, as many sample
// frames as the frame carries (between DvAudioMinimumSamples and DvAudioMaximumSamples). Bytes
// 3 to 79 of every audio block are rewritten: the AAUX packs where a camcorder puts them (source
// and source control packs in the first two AAUX slots of every sequence, 0xFF packs in the other
// slots), the left channel in the first half of the sequences and the right channel in the
// second, big-endian and shuffled as the standard places them, zero in the positions past the
// last sample. -32768 is written as -32767, since its code marks a lost sample. Returns false
// and leaves the frame untouched when `sequences` is not 10 or 12, the view is shorter than that
// many sequences, the rate is not a DV rate, or the sample count cannot be announced. Never allocates.
bool EncodeDvAudioFrame(std::span<std::uint8_t> frame, int sequences, int sampleRate,
                        std::span<const std::int16_t> interleavedStereo, const DvAudioEncodeOptions& options = {});

// The same for two stereo pairs of 32 kHz sound as 12-bit nonlinear samples: the first pair in the
// first half of the sequences, the second pair in the second half, each 3 bytes holding a left and
// a right sample. Both pairs have the same number of sample frames. Returns false, leaving the
// frame untouched, where EncodeDvAudioFrame would, and when the pairs differ in length.
bool EncodeDvAudioFrame12Bit(std::span<std::uint8_t> frame, int sequences, std::span<const std::int16_t> firstPair,
                             std::span<const std::int16_t> secondPair, const DvAudioEncodeOptions& options = {});

// The 12-bit nonlinear code whose 16-bit value (ExpandDvAudio12Bit) is nearest to `sample`, never
// the dropout code 0x800: a 12-bit sample decoded and written again keeps its code.
std::uint16_t CompressDvAudio12Bit(std::int16_t sample);

}  // namespace kelvane
