// DV frame metadata: where the 5-byte packs lie in a 25 Mbit/s frame, how to find, decode and rewrite them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "date_time.h"

namespace kelvane {

inline constexpr std::size_t kDifBlockSize = 80;
inline constexpr std::size_t kDifSequenceSize = 12000;  // 150 blocks
inline constexpr std::size_t kFrameSize525_60 = 120000;  // 10 sequences
inline constexpr std::size_t kFrameSize625_50 = 144000;  // 12 sequences
inline constexpr int kSequences525_60 = 10;
inline constexpr int kSequences625_50 = 12;

// Pack identifiers (PC0) the program reads or writes.
namespace PackId {
inline constexpr std::uint8_t Timecode = 0x13;
inline constexpr std::uint8_t AauxSource = 0x50;
inline constexpr std::uint8_t VauxSourceControl = 0x61;
inline constexpr std::uint8_t RecordingDate = 0x62;
inline constexpr std::uint8_t RecordingTime = 0x63;
inline constexpr std::uint8_t Empty = 0xFF;
}  // namespace PackId

using DvPack = std::array<std::uint8_t, 5>;
using DifBlock = std::array<std::uint8_t, kDifBlockSize>;

// Recording date and time of one frame; no sub-second part.
struct Datecode {
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  friend bool operator==(const Datecode&, const Datecode&) = default;
};

// Tape position of one frame.
struct Timecode {
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;
  friend bool operator==(const Timecode&, const Timecode&) = default;
};

struct AudioSource {
  std::int32_t sampleRate = 0;
  std::int32_t bitsPerSample = 0;
  std::int32_t channels = 0;
  friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

enum class DvSystem { System525_60, System625_50 };

// Sequences of a frame of this length: 10 for 120000 bytes, 12 for 144000, nothing otherwise.
std::optional<int> SequencesForFrameLength(std::size_t length);

// Every operation takes the frame as a view and searches at most the whole sequences that the
// view holds, so a short buffer is never read past its end.
std::optional<DvPack> FindPack(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences);
std::optional<DifBlock> FindAudioBlock(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences);
std::optional<Datecode> ReadRecordingDateTime(std::span<const std::uint8_t> frame, int sequences);
std::optional<Timecode> ReadTimecode(std::span<const std::uint8_t> frame, int sequences);
std::optional<AudioSource> ReadAudioSource(std::span<const std::uint8_t> frame, int sequences);
std::optional<bool> ReadWideScreen(std::span<const std::uint8_t> frame, int sequences);
std::optional<DvSystem> ReadSystem(std::span<const std::uint8_t> frame);
void WriteRecordingDateTime(std::span<std::uint8_t> frame, int sequences, const Datecode& datecode);
void WriteWideScreen(std::span<std::uint8_t> frame, int sequences, bool on);
std::optional<TDateTime> DatecodeToDateTime(const Datecode& datecode);

// Full year of a two-digit DV year: 95..99 are 1995..1999 (DV appeared in 1995), 00..94 are 2000..2094.
std::int32_t FullYearFromTwoDigits(int twoDigitYear);

}  // namespace kelvane
