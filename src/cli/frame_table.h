// One line of the per-frame table that `kelvane-cli frames` prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/dv_scenedetect.h"

namespace kelvane::cli {

// frame, datecode, timecode, aspect, system, sound: separated by tabs, ended by a newline.
std::string FrameTableLine(const FrameInfo& info, std::span<const std::uint8_t> frame, int sequences);

}  // namespace kelvane::cli
