// DV frame fixture builder for tests.
#include "support/dv_frame_builder.h"

#include <stdexcept>

namespace kelvane::test {
namespace {
// Packs a number into one BCD byte, tens in the high nibble and units in the low one: 47 becomes
// 0x47. Only values 0..99 fit in two digits.
std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }
}  // namespace

// Each sequence is 150 blocks of 80 bytes, hence 12000 bytes. With 12 sequences the header bytes
// below mark the 625/50 system; any other count marks the other one.
DvFrameBuilder::DvFrameBuilder(int sequences, std::uint8_t fill)
    : bytes_(static_cast<std::size_t>(sequences) * 12000, fill) {
  // Every block starts with its ID: section type, sequence number and block number in the section.
  for (int sequence = 0; sequence < sequences; ++sequence) {
    // These counters restart for each sequence, so audio and video block numbers count within
    // their own sequence.
    int audio = 0;
    int video = 0;
    for (int block = 0; block < 150; ++block) {
      int section = 4;
      int number = 0;
      if (block == 0) {
        section = 0;
      } else if (block <= 2) {
        section = 1;
        number = block - 1;
      } else if (block <= 5) {
        section = 2;
        number = block - 3;
      } else if ((block - 6) % 16 == 0) {
        section = 3;
        number = audio++;
      } else {
        number = video++;
      }
      const std::size_t start = static_cast<std::size_t>(sequence * 12000 + block * 80);
      // The section goes in the top three bits, where the reader takes it back with block[0] >> 5.
      // The five low bits are set.
      bytes_[start] = static_cast<std::uint8_t>((section << 5) | 0x1F);
      // The sequence number goes in the high nibble, where the reader takes it back with block[1]
      // >> 4.
      bytes_[start + 1] = static_cast<std::uint8_t>((sequence << 4) | 0x07);
      bytes_[start + 2] = static_cast<std::uint8_t>(number);
    }
  }
  // The header block of every sequence says the system (DSF bit), as recorders write it.
  for (int sequence = 0; sequence < sequences; ++sequence)
    bytes_[static_cast<std::size_t>(sequence) * 12000 + 3] = sequences == 12 ? 0xBF : 0x3F;
}

std::size_t DvFrameBuilder::SubcodeOffset(int sequence, int block, int slot) {
  // A subcode block holds six 8-byte sync blocks from byte 3, and each pack starts 3 bytes into
  // its sync block. For example, sequence 1, block 2, slot 3 gives 12000 + 160 + 6 + 24 = 12190.
  return static_cast<std::size_t>(sequence * 12000 + block * 80 + 6 + 8 * slot);
}
std::size_t DvFrameBuilder::VauxOffset(int sequence, int block, int slot) {
  // VAUX packs are 5 bytes each, starting at byte 3 of the block. Slot 14 ends at byte 78 of the
  // 80.
  return static_cast<std::size_t>(sequence * 12000 + block * 80 + 3 + 5 * slot);
}
std::size_t DvFrameBuilder::AauxOffset(int sequence, int audioBlock) {
  // Audio block k sits at block index 6 + 16k, and its AAUX pack follows the 3-byte ID.
  return static_cast<std::size_t>(sequence * 12000 + (6 + 16 * audioBlock) * 80 + 3);
}

DvFrameBuilder& DvFrameBuilder::put(std::size_t offset, const std::array<std::uint8_t, 5>& pack) {
  // A pack that would run past the frame throws std::out_of_range before any byte of it is
  // written.
  if (offset + 5 > bytes_.size()) throw std::out_of_range("pack outside the frame");
  for (std::size_t i = 0; i < 5; ++i) bytes_[offset + i] = pack[i];
  return *this;
}

DvFrameBuilder& DvFrameBuilder::subcode(int sequence, int block, int slot, std::array<std::uint8_t, 5> pack) {
  return put(SubcodeOffset(sequence, block, slot), pack);
}
DvFrameBuilder& DvFrameBuilder::vaux(int sequence, int block, int slot, std::array<std::uint8_t, 5> pack) {
  return put(VauxOffset(sequence, block, slot), pack);
}
DvFrameBuilder& DvFrameBuilder::aaux(int sequence, int audioBlock, std::array<std::uint8_t, 5> pack) {
  return put(AauxOffset(sequence, audioBlock), pack);
}
// vector::at throws std::out_of_range for an offset past the frame, so a stray offset fails the
// same way as put.
DvFrameBuilder& DvFrameBuilder::byte(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

// Date pack 0x62 holds day, month and two-digit year in BCD, with the spare high bits set. For
// example, day 12 becomes 0xC0 | 0x12 = 0xD2; DatePackText masks those bits away when reading.
std::array<std::uint8_t, 5> DatePack(int year2, int month, int day) {
  return {0x62, 0xFF, static_cast<std::uint8_t>(0xC0 | Bcd(day)), static_cast<std::uint8_t>(0xE0 | Bcd(month)),
          Bcd(year2)};
}
std::array<std::uint8_t, 5> TimePack(int hour, int minute, int second) {
  return {0x63, 0xFF, static_cast<std::uint8_t>(0x80 | Bcd(second)), static_cast<std::uint8_t>(0x80 | Bcd(minute)),
          static_cast<std::uint8_t>(0xC0 | Bcd(hour))};
}
// Frames go in byte 1 and hours in byte 4, with fixed high bits set the same way as in TimePack.
std::array<std::uint8_t, 5> TimecodePack(int hours, int minutes, int seconds, int frames) {
  return {0x13, static_cast<std::uint8_t>(0xC0 | Bcd(frames)), static_cast<std::uint8_t>(0x80 | Bcd(seconds)),
          static_cast<std::uint8_t>(0x80 | Bcd(minutes)), static_cast<std::uint8_t>(0xC0 | Bcd(hours))};
}

}  // namespace kelvane::test
