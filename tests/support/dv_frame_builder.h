// Builds DV frame fixtures in tests: zeroed or 0xFF-filled frames with packs placed in chosen slots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kelvane::test {

class DvFrameBuilder {
 public:
  // A 10- or 12-sequence frame, every byte set to `fill` but the block IDs and the headers' system bytes.
  DvFrameBuilder(int sequences, std::uint8_t fill);

  // Subcode: block 1 or 2 of the sequence, slot 0..5. VAUX: block 3, 4 or 5, slot 0..14.
  // AAUX: audio block k (0..8) of the sequence.
  DvFrameBuilder& subcode(int sequence, int block, int slot, std::array<std::uint8_t, 5> pack);
  DvFrameBuilder& vaux(int sequence, int block, int slot, std::array<std::uint8_t, 5> pack);
  DvFrameBuilder& aaux(int sequence, int audioBlock, std::array<std::uint8_t, 5> pack);
  DvFrameBuilder& byte(std::size_t offset, std::uint8_t value);

  static std::size_t SubcodeOffset(int sequence, int block, int slot);
  static std::size_t VauxOffset(int sequence, int block, int slot);
  static std::size_t AauxOffset(int sequence, int audioBlock);

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::vector<std::uint8_t> build() const { return bytes_; }

 private:
  DvFrameBuilder& put(std::size_t offset, const std::array<std::uint8_t, 5>& pack);
  std::vector<std::uint8_t> bytes_;
};

// Packs with BCD fields, as a camcorder writes them (unused bits set).
std::array<std::uint8_t, 5> DatePack(int year2, int month, int day);
std::array<std::uint8_t, 5> TimePack(int hour, int minute, int second);
std::array<std::uint8_t, 5> TimecodePack(int hours, int minutes, int seconds, int frames);

}  // namespace kelvane::test
