// The shuffling of macroblocks into video segments, for both systems.
#include "formats/dv_video_segments.h"

namespace kelvane {
namespace {

// The superblock row each of a segment's macroblocks comes from, counted from the sequence's own.
constexpr std::array<int, kMacroblocksPerSegment> kSuperblockRowOffset{2, 6, 8, 0, 4};
// 625/50: the superblock column (of 9 macroblock columns) of each macroblock of a segment.
constexpr std::array<int, kMacroblocksPerSegment> kSuperblockColumn625{2, 1, 3, 0, 4};
// 525/60: the first 32-pixel column of each macroblock's superblock (superblocks are 4.5 columns
// wide, the half columns shared with the neighbour), and the slot its first macroblock takes.
constexpr std::array<int, kMacroblocksPerSegment> kFirstColumn525{9, 4, 13, 0, 18};
constexpr std::array<int, kMacroblocksPerSegment> kFirstSlot525{0, 3, 3, 0, 0};

// Inside a superblock, macroblocks go down one column and up the next.
constexpr int Serpentine(int slot, int rows) {
  const int column = slot / rows;
  const int row = slot % rows;
  return column % 2 == 0 ? row : rows - 1 - row;
}

}  // namespace

DvMacroblock MacroblockOf(DvSystem system, int sequence, int segment, int index) {
  const int sequences = SequencesOf(system);
  const int superblockRow = (sequence + kSuperblockRowOffset[index]) % sequences;
  if (system == DvSystem::System625_50) {
    // Superblocks of 9 columns by 3 rows of macroblocks.
    const int column = kSuperblockColumn625[index] * 9 + segment / 3;
    const int row = superblockRow * 3 + Serpentine(segment, 3);
    return {column * 16, row * 16, 16, 16};
  }
  // Superblocks of 6 rows of 8 pixels.
  const int slot = segment + kFirstSlot525[index];
  const int column = kFirstColumn525[index] + slot / 6;
  const int row = Serpentine(slot, 6);
  if (column * 32 >= 704) {
    // The right 16 columns: three square macroblocks down the superblock's 48 rows.
    return {704, superblockRow * 48 + row * 16, 16, 16};
  }
  return {column * 32, superblockRow * 48 + row * 8, 32, 8};
}

}  // namespace kelvane
