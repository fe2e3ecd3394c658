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
inline constexpr std::uint8_t AauxSourceControl = 0x51;
inline constexpr std::uint8_t AauxRecordingDate = 0x52;
inline constexpr std::uint8_t AauxRecordingTime = 0x53;
inline constexpr std::uint8_t VauxSource = 0x60;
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

// The header, subcode and VAUX blocks (blocks 0 to 5: the first 480 bytes) of each DIF sequence of
// one frame, wherever they are kept: in the frame itself, or apart from it (the blocks a detector
// saved from a source frame). Pack offsets are the same from the start of each sequence.
inline constexpr std::size_t kHeaderBlocksSize = 6 * kDifBlockSize;
struct HeaderBlocksView {
  std::array<const std::uint8_t*, kSequences625_50> sequences{};  // each points at kHeaderBlocksSize bytes
  int count = 0;
};
// The view of the whole sequences (at most `sequences`) that the frame holds.
HeaderBlocksView HeaderBlocksOf(std::span<const std::uint8_t> frame, int sequences);

// Sequences of a frame of this length: 10 for 120000 bytes, 12 for 144000, nothing otherwise.
std::optional<int> SequencesForFrameLength(std::size_t length);

// Every operation takes the frame as a view and searches at most the whole sequences that the
// view holds, so a short buffer is never read past its end.
std::optional<DvPack> FindPack(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences);
std::optional<DifBlock> FindAudioBlock(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences);
std::optional<Datecode> ReadRecordingDateTime(std::span<const std::uint8_t> frame, int sequences);
std::optional<Timecode> ReadTimecode(std::span<const std::uint8_t> frame, int sequences);
// Channels: 12-bit sound at 32 kHz (the only rate it is recorded at) holds two stereo pairs, one in
// each half of the sequences, and counts 4; otherwise the pack's channel fields give the count.
std::optional<AudioSource> ReadAudioSource(std::span<const std::uint8_t> frame, int sequences);
std::optional<bool> ReadWideScreen(std::span<const std::uint8_t> frame, int sequences);
std::optional<DvSystem> ReadSystem(std::span<const std::uint8_t> frame);
void WriteRecordingDateTime(std::span<std::uint8_t> frame, int sequences, const Datecode& datecode);
void WriteWideScreen(std::span<std::uint8_t> frame, int sequences, bool on);
std::optional<TDateTime> DatecodeToDateTime(const Datecode& datecode);

// The same readers over header blocks kept apart from their frame.
std::optional<DvPack> FindPack(const HeaderBlocksView& blocks, std::uint8_t id);
std::optional<Datecode> ReadRecordingDateTime(const HeaderBlocksView& blocks);
std::optional<Timecode> ReadTimecode(const HeaderBlocksView& blocks);
std::optional<bool> ReadWideScreen(const HeaderBlocksView& blocks);

// Rewrites the sound blocks' own recording date and time packs (AAUX 0x52 and 0x53) in place, where
// the frame has them; no pack is added. The sound blocks then say the same date as the subcode and VAUX.
void WriteAudioRecordingDateTime(std::span<std::uint8_t> frame, int sequences, const Datecode& datecode);

// Sets the 50/60 field (PC3 bit 5) of every VAUX source pack (0x60, in the subcode and VAUX areas)
// and every AAUX source pack (0x50) to the frame's own system: set for 12 sequences, clear for 10.
void WriteSystemIntoPacks(std::span<std::uint8_t> frame, int sequences);

// The date (time) fields of `datecode` written into a date (time) pack, every other bit kept:
// a recording date pack of any area (0x62, 0x52), a recording time pack (0x63, 0x53).
void WriteDateIntoPack(std::span<std::uint8_t> pack, const Datecode& datecode);
void WriteTimeIntoPack(std::span<std::uint8_t> pack, const Datecode& datecode);
// A timecode pack (0x13) as a recorder writes it: colour frame flag clear, binary group flags set,
// the drop-frame flag as asked (only 525/60 timecodes drop frames).
DvPack MakeTimecodePack(const Timecode& timecode, bool dropFrame);

// A DV date carries only two digits of its year: 70..99 are 1970..1999 and 00..69 are 2000..2069
// (the rule other DV readers follow; recorders without a clock write 70, for 1970). A year outside
// those cannot be written without reading back as another.
inline constexpr std::int32_t kFirstDvYear = 1970;
inline constexpr std::int32_t kLastDvYear = 2069;
std::int32_t FullYearFromTwoDigits(int twoDigitYear);
bool IsDvYear(std::int32_t year);

}  // namespace kelvane
