// DV sound encoding: 16-bit stereo PCM and its AAUX packs written into the audio blocks of a 25 Mbit/s frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dv_packs.h"

namespace kelvane {

// True for the rates a 25 Mbit/s frame carries 16-bit sound at: 48000, 44100 and 32000 Hz.
bool IsDvAudioSampleRate(int sampleRate);

// The sample frames per channel that frame number `frameNumber` (from 0) of a stream carries at
// `sampleRate`: floor((k+1)*rate*period) - floor(k*rate*period) over the exact frame period
// (1/25 s for 12 sequences, 1001/30000 s for 10), so that the count over any stretch of frames
// stays within one sample of the exact running total (48 kHz 525/60: 1601 and 1602). 0 for an
// unsupported rate, a negative frame number, or `sequences` other than 10 or 12.
int DvAudioSamplesInFrame(std::int64_t frameNumber, int sampleRate, int sequences);

// Fewest and most sample frames per channel one frame can announce at this rate: the AAUX
// source pack counts from the minimum with 6 bits, and the audio blocks hold 36 samples each.
// Nothing for an unsupported rate or sequence count.
std::optional<int> DvAudioMinimumSamples(int sampleRate, int sequences);
std::optional<int> DvAudioMaximumSamples(int sampleRate, int sequences);

// The AAUX source pack (0x50) of a 16-bit linear stereo frame: locked mode, the sample count,
// the 50/60 flag, the rate. `secondHalf` selects the pack of the sequences carrying the right
// channel (audio mode 1 there, 0 in the first half). Nothing when the rate, sequence count or
// sample count cannot be announced.
std::optional<DvPack> MakeDvAauxSourcePack(int sampleRate, int sequences, int samplesInFrame, bool secondHalf);
// The AAUX source control pack (0x51) a camcorder writes for an original recording: copy free,
// recording neither starting nor ending, forward at normal speed, no genre.
DvPack MakeDvAauxSourceControlPack();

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
                        std::span<const std::int16_t> interleavedStereo);

}  // namespace kelvane
