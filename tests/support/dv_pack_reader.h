// A second reading of DV frames for tests, written from the DIF layout alone: blocks are found by their own IDs and
// packs decoded here, without the program's pack code, so that what the program writes is judged by another reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kelvane::test {

using RawPack = std::array<std::uint8_t, 5>;

// One pack as found: the DIF sequence (from the block ID), the block's number in its section
// and the slot in the block.
struct FoundPack {
  int sequence = 0;
  int block = 0;
  int slot = 0;
  RawPack bytes{};
};

// What an AAUX source pack (0x50) says.
struct AauxSourceFields {
  bool locked = false;     // LF clear
  int samples = 0;         // sample frames of this frame (the system's minimum + AF SIZE); 0 for a rate code outside the table
  int sampleRate = 0;      // 48000, 44100, 32000, 0 for another code
  int quantisation = 0;    // 16, 12, 0 for another code
  bool fiftyFields = false;
  int channelsPerBlock = 0;  // CHN + 1
  int audioMode = 0;
  bool operator==(const AauxSourceFields&) const = default;
};

struct DvFrameReading {
  bool wellFormed = false;  // 10 or 12 whole sequences whose blocks carry the IDs of the DIF layout, in order
  int sequences = 0;
  bool headerSays625 = false;  // DSF bit of the header blocks (all of them agree when wellFormed)
  int applicationId = 0;       // APT of the first header block
  std::vector<FoundPack> subcode;
  std::vector<FoundPack> vaux;
  std::vector<FoundPack> aaux;

  // Packs of one identifier in an area, in the order found.
  static std::vector<RawPack> WithId(const std::vector<FoundPack>& area, std::uint8_t id);
};

// Never throws: a frame of another length, or whose blocks are out of place, reads as not well formed.
DvFrameReading ReadDvFrameIndependently(std::span<const std::uint8_t> frame);

// Texts: "yyyy-mm-dd" (two-digit years 70..99 are 1970..1999, 00..69 2000..2069), "hh:mm:ss", "hh:mm:ss:ff".
std::string DatePackText(const RawPack& pack);
std::string TimePackText(const RawPack& pack);
std::string TimecodePackText(const RawPack& pack);
AauxSourceFields AauxSourceOf(const RawPack& pack, int sequences);

// The facts a frame states, area by area, as a viewer would check them.
struct DvFrameFacts {
  bool wellFormed = false;
  bool headerSays625 = false;
  int applicationId = 0;
  // Every date and time text found in each area (a frame saying one date has one of each, equal in all areas).
  std::set<std::string> subcodeDates, subcodeTimes, vauxDates, vauxTimes, aauxDates, aauxTimes;
  std::set<std::string> timecodes;       // every subcode and VAUX timecode
  std::optional<std::string> firstTimecode;  // the first subcode timecode, or the first VAUX one
  std::set<bool> vauxSourceSays625;      // the 50/60 field of every VAUX source pack (0x60)
  std::set<bool> aauxSourceSays625;      // the 50/60 field of every AAUX source pack (0x50)
  std::optional<int> displaySelect;      // of the first VAUX source control pack (0x61)
  std::optional<AauxSourceFields> firstHalfSound, secondHalfSound;  // the first 0x50 of each half

  // "yyyy-mm-dd hh:mm:ss" when every area with a date says the same one date and time; empty when
  // no area has one; "conflict" otherwise.
  std::string RecordingDate() const;
};

DvFrameFacts FactsOfFrame(std::span<const std::uint8_t> frame);

// The frames of a raw DV stream or of a list of AVI chunks.
std::vector<DvFrameFacts> FactsOfFrames(const std::vector<std::vector<std::uint8_t>>& frames);

}  // namespace kelvane::test
