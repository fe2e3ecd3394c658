// The independent DV pack reader of the tests: DIF blocks by their IDs, packs by their place in each kind of block.
#include "support/dv_pack_reader.h"

#include <initializer_list>

namespace kelvane::test {
namespace {

constexpr std::size_t kBlock = 80;
constexpr int kBlocksPerSequence = 150;
// A sequence is 12000 bytes, and only frames of 10 or 12 sequences are read.
constexpr std::size_t kSequenceBytes = kBlock * kBlocksPerSequence;

// Section types in the top three bits of a block's first ID byte.
enum Section { kHeader = 0, kSubcode = 1, kVaux = 2, kAudio = 3, kVideo = 4 };

// The section and number in its section of block `index` of a sequence: header, two subcode,
// three VAUX, then 9 times an audio block followed by 15 video blocks.
void ExpectedPlace(int index, int& section, int& number) {
  if (index == 0) {
    section = kHeader;
    number = 0;
  } else if (index < 3) {
    section = kSubcode;
    number = index - 1;
  } else if (index < 6) {
    section = kVaux;
    number = index - 3;
  } else if ((index - 6) % 16 == 0) {
    section = kAudio;
    // The audio number is the count of 16-block groups past the fixed six: index 22 gives (22 - 6)
    // / 16 = 1.
    number = (index - 6) / 16;
  } else {
    section = kVideo;
    // The video number is the offset past the fixed six, less the audio blocks up to and including
    // this group. For example, index 7 gives 1 - 0 - 1 = 0, and index 23 gives 17 - 1 - 1 = 15.
    number = (index - 6) - (index - 6) / 16 - 1;
  }
}

// `tensMask` keeps only the tens bits, so flag bits above them drop out. For example, 0xD2 with
// mask 0x30 gives 1 * 10 + 2 = 12.
int Digits(std::uint8_t byte, std::uint8_t tensMask) { return ((byte & tensMask) >> 4) * 10 + (byte & 0x0F); }

// Numbers of two digits, zero-filled, joined by `separator`.
std::string TwoDigits(std::initializer_list<int> numbers, char separator) {
  std::string text;
  for (int number : numbers) {
    if (!text.empty()) text += separator;
    // Numbers are zero-filled to two digits only; 100 or more is written as it is.
    if (number < 10) text += '0';
    text += std::to_string(number);
  }
  return text;
}

// This table gives the system's minimum samples per frame, to which AF SIZE is added. 12 sequences
// picks the 625/50 column, and an unknown rate gives 0.
int MinimumSamples(int sampleRate, int sequences) {
  const bool fifty = sequences == 12;
  switch (sampleRate) {
    case 48000: return fifty ? 1896 : 1580;
    case 44100: return fifty ? 1742 : 1452;
    case 32000: return fifty ? 1264 : 1053;
    default: return 0;
  }
}

}  // namespace

std::vector<RawPack> DvFrameReading::WithId(const std::vector<FoundPack>& area, std::uint8_t id) {
  // Every pack whose first byte equals `id` is kept, in the order found, duplicates included.
  std::vector<RawPack> packs;
  for (const FoundPack& found : area)
    if (found.bytes[0] == id) packs.push_back(found.bytes);
  return packs;
}

DvFrameReading ReadDvFrameIndependently(std::span<const std::uint8_t> frame) {
  DvFrameReading reading;
  // A frame of any other length returns the default reading: not well formed, zero sequences and
  // no packs.
  if (frame.size() != 10 * kSequenceBytes && frame.size() != 12 * kSequenceBytes) return reading;
  reading.sequences = static_cast<int>(frame.size() / kSequenceBytes);
  reading.wellFormed = true;
  // Every 80-byte block is visited. `index` is the block's place within its sequence and
  // `positionSequence` is the sequence its position implies; both are checked against what the
  // block's ID claims.
  for (std::size_t at = 0; at < frame.size(); at += kBlock) {
    const std::uint8_t* block = frame.data() + at;
    const int index = static_cast<int>((at / kBlock) % kBlocksPerSequence);
    const int positionSequence = static_cast<int>(at / kSequenceBytes);
    const int section = block[0] >> 5;
    const int sequence = block[1] >> 4;
    const int number = block[2];
    int expectedSection = 0;
    int expectedNumber = 0;
    ExpectedPlace(index, expectedSection, expectedNumber);
    // A single mismatch marks the frame not well formed, but reading carries on, so packs are
    // still collected from the rest.
    if (section != expectedSection || number != expectedNumber || sequence != positionSequence) reading.wellFormed = false;
    // Copies the five bytes that start `offset` bytes into the current block.
    auto pack = [&](std::size_t offset) {
      RawPack bytes{};
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = block[offset + i];
      return bytes;
    };
    switch (section) {
      case kHeader: {
        // This is the DSF bit. The first header block sets the frame's system and its application
        // ID (the low three bits of byte 4), and every later header must agree with it.
        const bool says625 = (block[3] & 0x80) != 0;
        if (at == 0) {
          reading.headerSays625 = says625;
          reading.applicationId = block[4] & 0x07;
        } else if (says625 != reading.headerSays625) {
          reading.wellFormed = false;
        }
        break;
      }
      case kSubcode:
        // Six sync blocks of 8 bytes after the 3-byte ID: two ID bytes, a reserved byte, the pack.
        for (int slot = 0; slot < 6; ++slot)
          reading.subcode.push_back({sequence, number, slot, pack(3 + 8 * static_cast<std::size_t>(slot) + 3)});
        break;
      // Each pack is stored with the sequence and block number from its block ID, not from its
      // position. A misplaced block's packs are therefore filed where its ID says.
      case kVaux:
        for (int slot = 0; slot < 15; ++slot)
          reading.vaux.push_back({sequence, number, slot, pack(3 + 5 * static_cast<std::size_t>(slot))});
        break;
      // Each audio block carries one AAUX pack at byte 3, so the slot is always 0.
      case kAudio: reading.aaux.push_back({sequence, number, 0, pack(3)}); break;
      default: break;
    }
  }
  return reading;
}

std::string DatePackText(const RawPack& pack) {
  const int twoDigits = Digits(pack[4], 0xF0);
  // Two-digit years pivot at 70: 05 reads as 2005 and 99 as 1999.
  const int year = twoDigits >= 70 ? 1900 + twoDigits : 2000 + twoDigits;
  // The month's tens digit is one bit (mask 0x10), and the day's tens digit is two bits (mask
  // 0x30).
  return std::to_string(year) + "-" + TwoDigits({Digits(pack[3], 0x10), Digits(pack[2], 0x30)}, '-');
}

std::string TimePackText(const RawPack& pack) {
  // Hours are masked with 0x30, minutes and seconds with 0x70. This keeps the flag bits TimePack
  // sets out of the digits.
  return TwoDigits({Digits(pack[4], 0x30), Digits(pack[3], 0x70), Digits(pack[2], 0x70)}, ':');
}

std::string TimecodePackText(const RawPack& pack) {
  // The fields match the time pack shifted by one byte, with frames in byte 1 under tens mask
  // 0x30.
  return TwoDigits({Digits(pack[4], 0x30), Digits(pack[3], 0x70), Digits(pack[2], 0x70), Digits(pack[1], 0x30)}, ':');
}

AauxSourceFields AauxSourceOf(const RawPack& pack, int sequences) {
  AauxSourceFields fields;
  // A set LF bit means the sound is unlocked.
  fields.locked = (pack[1] & 0x80) == 0;
  static constexpr int kRates[] = {48000, 44100, 32000};
  // The rate code sits in bits 3..5 of byte 4. Codes 0, 1 and 2 index kRates; a higher code gives
  // rate 0 and therefore 0 samples.
  const int rateCode = (pack[4] >> 3) & 0x07;
  fields.sampleRate = rateCode < 3 ? kRates[rateCode] : 0;
  // For example, 48000 Hz with 12 sequences and AF SIZE 24 gives 1896 + 24 = 1920 samples.
  fields.samples = fields.sampleRate ? MinimumSamples(fields.sampleRate, sequences) + (pack[1] & 0x3F) : 0;
  const int quantisation = pack[4] & 0x07;
  fields.quantisation = quantisation == 0 ? 16 : quantisation == 1 ? 12 : 0;
  fields.fiftyFields = (pack[3] & 0x20) != 0;
  // The two-bit CHN field, plus one.
  fields.channelsPerBlock = ((pack[2] >> 5) & 0x03) + 1;
  fields.audioMode = pack[2] & 0x0F;
  return fields;
}

std::string DvFrameFacts::RecordingDate() const {
  std::set<std::string> said;
  // An area counts only when it holds exactly one date and one time. An area with only one of the
  // two, or with several values, is a conflict.
  auto take = [&](const std::set<std::string>& dates, const std::set<std::string>& times) {
    if (dates.empty() && times.empty()) return;
    if (dates.size() != 1 || times.size() != 1) {
      // Inserting two distinct texts keeps said.size() above one. The result is then "conflict"
      // even when the other areas agree.
      said.insert("conflict");
      said.insert("within an area");
      return;
    }
    said.insert(*dates.begin() + " " + *times.begin());
  };
  take(subcodeDates, subcodeTimes);
  take(vauxDates, vauxTimes);
  take(aauxDates, aauxTimes);
  if (said.empty()) return {};
  // For example, if subcode and VAUX both say "2005-06-12 14:05:33" and AAUX is empty, said holds
  // one entry and it is returned. If they differ, the result is "conflict".
  return said.size() == 1 ? *said.begin() : "conflict";
}

DvFrameFacts FactsOfFrame(std::span<const std::uint8_t> frame) {
  const DvFrameReading reading = ReadDvFrameIndependently(frame);
  DvFrameFacts facts;
  facts.wellFormed = reading.wellFormed;
  facts.headerSays625 = reading.headerSays625;
  facts.applicationId = reading.applicationId;
  // Subcode packs are told apart by their first byte: 0x13 timecode, 0x62 date, 0x63 time, and
  // 0x60 source, whose byte 3 bit 0x20 is the 50/60 field.
  for (const FoundPack& found : reading.subcode) {
    switch (found.bytes[0]) {
      case 0x13:
        facts.timecodes.insert(TimecodePackText(found.bytes));
        if (!facts.firstTimecode) facts.firstTimecode = TimecodePackText(found.bytes);
        break;
      case 0x62: facts.subcodeDates.insert(DatePackText(found.bytes)); break;
      case 0x63: facts.subcodeTimes.insert(TimePackText(found.bytes)); break;
      case 0x60: facts.vauxSourceSays625.insert((found.bytes[3] & 0x20) != 0); break;
      default: break;
    }
  }
  std::optional<std::string> firstVauxTimecode;
  for (const FoundPack& found : reading.vaux) {
    switch (found.bytes[0]) {
      case 0x13:
        facts.timecodes.insert(TimecodePackText(found.bytes));
        if (!firstVauxTimecode) firstVauxTimecode = TimecodePackText(found.bytes);
        break;
      case 0x62: facts.vauxDates.insert(DatePackText(found.bytes)); break;
      case 0x63: facts.vauxTimes.insert(TimePackText(found.bytes)); break;
      case 0x60: facts.vauxSourceSays625.insert((found.bytes[3] & 0x20) != 0); break;
      case 0x61:
        // Only the first 0x61 pack counts; display select is the low three bits of its byte 2.
        if (!facts.displaySelect) facts.displaySelect = found.bytes[2] & 0x07;
        break;
      default: break;
    }
  }
  // Subcode packs are read first, so the VAUX timecode is used only when no subcode timecode was
  // found.
  if (!facts.firstTimecode) facts.firstTimecode = firstVauxTimecode;
  for (const FoundPack& found : reading.aaux) {
    switch (found.bytes[0]) {
      case 0x50: {
        facts.aauxSourceSays625.insert((found.bytes[3] & 0x20) != 0);
        // Sequences below half the count form the first half: with 12 sequences, 0..5 and 6..11.
        // The first 0x50 pack of each half is kept.
        std::optional<AauxSourceFields>& half =
            found.sequence < reading.sequences / 2 ? facts.firstHalfSound : facts.secondHalfSound;
        if (!half) half = AauxSourceOf(found.bytes, reading.sequences);
        break;
      }
      // In the AAUX area, dates and times carry ids 0x52 and 0x53.
      case 0x52: facts.aauxDates.insert(DatePackText(found.bytes)); break;
      case 0x53: facts.aauxTimes.insert(TimePackText(found.bytes)); break;
      default: break;
    }
  }
  return facts;
}

std::vector<DvFrameFacts> FactsOfFrames(const std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<DvFrameFacts> facts;
  facts.reserve(frames.size());
  // Produces one facts entry per frame, in order. A frame of the wrong length yields facts with
  // nothing found.
  for (const std::vector<std::uint8_t>& frame : frames) facts.push_back(FactsOfFrame(frame));
  return facts;
}

}  // namespace kelvane::test
