// Codes one DV video segment (five macroblocks in five DIF blocks) from YUV planes.
#pragma once

#include <cstdint>

#include "formats/dv_packs.h"
#include "formats/vector_clones.h"
#include "formats/yuv_to_rgb.h"

namespace kelvane {

// Codes the five macroblocks of video segment `segment` (0 to 26) of DIF sequence `sequence`
// from `planes`, a whole picture of the system (720x576 4:2:0 or 720x480 4:1:1), into `blocks`:
// the segment's five DIF blocks in a frame (400 bytes). The three ID bytes of each block stay as
// they are. Each macroblock gets the finest quantization for which the segment's codes fit in
// its 2680 bits; beyond the coarsest, the highest frequencies go.
// The fastest loops and the portable ones code the same bytes.
void EncodeVideoSegment(const ConstYuvPlanes& planes, DvSystem system, int sequence, int segment,
                        std::uint8_t* blocks, RowLoops loops = RowLoops::Fastest);

}  // namespace kelvane
