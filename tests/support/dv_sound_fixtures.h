// DV streams whose frames carry 12-bit sound in two stereo pairs (4 channels, 32 kHz), which ffmpeg cannot write:
// the pictures and packs of an ffmpeg fixture with their sound blocks written by the program's DV sound encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "support/ffmpeg_fixtures.h"

namespace kelvane::test {

struct FourChannelDv {
  std::vector<std::uint8_t> raw;              // the frames, one after the other
  std::vector<std::int16_t> pairs[2];         // each pair's samples as a decoder gives them back (12-bit values)
};

// `options` picks the system, length, date and timecode of the pictures (its sound settings are
// ignored). Every frame carries the count of the system's 32 kHz pattern (unlocked in 525/60, as
// camcorders record it), the sound blocks' own recording date and time packs, and in each pair a
// tone of its own on each channel.
FourChannelDv MakeFourChannelDv(DvFixtureOptions options);

}  // namespace kelvane::test
