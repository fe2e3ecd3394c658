// The DV header rewriter's per-frame work: saved blocks put back, 50/60 flag, date shift, aspect, introduced datecode.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "date_time.h"
#include "dv_scenedetect.h"

namespace kelvane {

struct DvHeaderRewriteSettings {
  bool IntroduceDatecode = false;
  TDateTime NextDatecode = 0;  // advances by one frame's duration for every frame written
  bool CopyHeaders = true;
  bool RewriteAspect = false;
  bool WideScreen = false;
  double Shift = 0;  // days
};

using SavedBlocks = std::array<SavedBlock, kSavedBlockSlots>;

// The blocks as they stood when one frame passed the detector, and what it read in that frame:
// filters that hold pictures back (a decoder decoding ahead) pass them on with the picture, so
// those downstream see the facts of the picture's own frame and not of the detector's last one.
struct SourceHeaderBlocks {
  SavedBlocks blocks{};
  FrameInfo frame;
};

// Rewrites one frame in place. Frames of any length but 120000 and 144000 bytes are left alone.
// `saved` holds the blocks the detector kept from the source frame (needed with CopyHeaders).
void RewriteDvFrame(std::span<std::uint8_t> frame, DvHeaderRewriteSettings& settings, const SavedBlocks* saved);

// A date-time split into a datecode, the time of day rounded to the nearest millisecond and the
// milliseconds dropped; nothing outside the years a datecode can hold.
std::optional<Datecode> DateTimeToDatecode(TDateTime value);

}  // namespace kelvane
