// DV sound: the sound format of a 25 Mbit/s frame (AAUX source pack) and its shuffled PCM samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvane {

// How the sound of one frame is recorded.
struct DvAudioFrameLayout {
  int sampleRate = 0;        // 48000, 44100 or 32000
  int quantisationBits = 0;  // 16 (linear) or 12 (nonlinear, expanded to 16 on decoding)
  int samplesInFrame = 0;    // sample frames of each channel in this video frame
  int pairs = 0;             // stereo pairs: 1 in 16-bit mode, 2 in 12-bit mode (channels 1/2 and 3/4)
  friend bool operator==(const DvAudioFrameLayout&, const DvAudioFrameLayout&) = default;
};

// The most sample frames one channel can hold in a frame: 36 samples in each of the 9 audio
// blocks of 6 sequences (625/50, 16-bit). A stereo buffer of twice this many values always suffices.
inline constexpr int kDvAudioMaxSamplesPerFrame = 36 * 9 * 6;

// The sound format of the frame, from the first AAUX source pack (0x50) of the sequences that
// carry the first pair (0..4 for 525/60, 0..5 for 625/50), or, when none of them has one, of the
// other sequences. Nothing when there is no such pack, when its sample rate or quantisation code
// is unknown, when it claims more samples than the frame's audio blocks hold, when `sequences`
// is neither 10 nor 12, or when the view is shorter than that many sequences.
std::optional<DvAudioFrameLayout> ReadDvAudioFrameLayout(std::span<const std::uint8_t> frame, int sequences);

// Whether the frame's sound is locked to the picture: the LF bit of the AAUX source pack that
// ReadDvAudioFrameLayout reads. True when the frame has no such pack.
bool IsDvAudioFrameLocked(std::span<const std::uint8_t> frame, int sequences);

// The layout to decode one pair with. Pair 0 is the frame layout. In 12-bit mode the second
// pair (recorded in the second half of the sequences, possibly dubbed later) may count its own
// samples: its sample count comes from the first AAUX source pack of the second half when that
// pack is informative (audio mode not "no information", same rate and quantisation as pair 0,
// a count the blocks can hold); otherwise pair 0's count is used. Nothing for a pair the frame
// does not have.
std::optional<DvAudioFrameLayout> ReadDvAudioPairLayout(std::span<const std::uint8_t> frame, int sequences, int pair);

// Writes layout.samplesInFrame sample frames of the pair as interleaved 16-bit stereo (L, R, L,
// R, ...) and returns how many sample frames it wrote. Dropout codes (0x8000, or 0x800 in 12-bit
// mode) decode as silence. Writes nothing and returns 0 when the layout is not one a frame can
// hold, when the pair is not in the layout, when the view is shorter than `sequences` sequences,
// or when `interleavedStereo` has fewer than 2 * samplesInFrame values. Never allocates.
std::size_t DecodeDvAudioPair(std::span<const std::uint8_t> frame, int sequences, const DvAudioFrameLayout& layout,
                              int pair, std::span<std::int16_t> interleavedStereo);

// The 16-bit value of a 12-bit nonlinear code (IEC 61834 expansion; bits above 11 are ignored).
// The dropout code 0x800 is not special here: DecodeDvAudioPair silences it before expanding.
std::int16_t ExpandDvAudio12Bit(std::uint16_t code);

}  // namespace kelvane
