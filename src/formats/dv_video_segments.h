// Where a DV frame keeps the compressed picture: its video segments, their DIF blocks and the macroblocks they code.
#pragma once

#include <array>
#include <cstddef>

#include "formats/dv_packs.h"

namespace kelvane {

inline constexpr int kSegmentsPerSequence = 27;    // video segments in each DIF sequence
inline constexpr int kMacroblocksPerSegment = 5;  // one per DIF block of the segment
inline constexpr std::size_t kVideoSegmentSize = kMacroblocksPerSegment * kDifBlockSize;

// DIF sequences of a frame: 10 (525/60) or 12 (625/50).
constexpr int SequencesOf(DvSystem system) {
  return system == DvSystem::System625_50 ? kSequences625_50 : kSequences525_60;
}
constexpr int VideoSegmentsOf(DvSystem system) { return SequencesOf(system) * kSegmentsPerSequence; }

// Byte offset in the frame of the first of the five DIF blocks of a segment (0 to 26) of a
// sequence: after the sequence's header, subcode and VAUX blocks, one audio block before each
// three segments.
constexpr std::size_t VideoSegmentOffset(int sequence, int segment) {
  const int block = 6 + segment * 5 + segment / 3 + 1;
  return static_cast<std::size_t>(sequence) * kDifSequenceSize + static_cast<std::size_t>(block) * kDifBlockSize;
}

// Where a macroblock lies in the picture, in luma pixels. 625/50 macroblocks are 16x16 (4:2:0);
// 525/60 ones are 32 wide by 8 rows (4:1:1), except those of the right 16 columns, 16x16 with
// their chroma of 4 columns by 16 rows.
struct DvMacroblock {
  int x = 0;
  int y = 0;
  int width = 16;
  int height = 16;
};

// The macroblock coded in DIF block `index` (0 to 4) of a segment: the five are taken from five
// superblocks spread over the picture, so that a damaged stretch of tape spoils no whole region.
DvMacroblock MacroblockOf(DvSystem system, int sequence, int segment, int index);

}  // namespace kelvane
