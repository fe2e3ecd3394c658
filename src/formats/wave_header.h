// The header of a WAV file as the WAV writer lays it out: RIFF, fmt (the format block as given), data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane {

// Bytes the header takes before the sound: 28 + the format block's size.
std::uint32_t WaveHeaderSize(std::size_t formatBlockSize);

// The header for `soundBytes` bytes of sound described by `formatBlock` (copied unchanged, no pad byte).
std::vector<std::uint8_t> BuildWaveHeader(std::span<const std::uint8_t> formatBlock, std::uint32_t soundBytes);

}  // namespace kelvane
