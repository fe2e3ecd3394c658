// The DV header rewriter's per-frame work: saved blocks put back, 50/60 flag, date shift, aspect, introduced datecode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// What the PAL and NTSC conversions ask of the rewriter, however their graph was built: the source
// frames' packs carried into the frames made (see RewriteDvFrame), then the date shift.
DvHeaderRewriteSettings StandardConversionSettings(double shift);

using SavedBlocks = std::array<SavedBlock, kSavedBlockSlots>;

// The blocks as they stood when one frame passed the detector, and what it read in that frame:
// filters that hold pictures back (a decoder decoding ahead) pass them on with the picture, so
// those downstream see the facts of the picture's own frame and not of the detector's last one.
struct SourceHeaderBlocks {
  SavedBlocks blocks{};
  FrameInfo frame;
  // The sound the source frame carried: sample frames per channel (0 for none), at this rate, and
  // whether locked to the picture; a frame made again from it takes the same count, so that a
  // re-encoded stream keeps every sample where it was.
  int audioSamplesInFrame = 0;
  int audioSampleRate = 0;
  bool audioLocked = true;
};

// What the rewriter keeps from one frame to the next of a run (from the start of streaming): the
// frames written and where the timecode of frames made in the other system started counting.
struct DvHeaderRewriteRun {
  std::int64_t framesWritten = 0;
  std::optional<std::int64_t> timecodeStartFrame;
  Timecode timecodeStart;
};

// The sequences of the source frame the saved blocks came from (10 or 12), or 0 when no frame was saved.
int SavedSequences(const SavedBlocks& saved);

// Rewrites one frame in place. Frames of any length but 120000 and 144000 bytes are left alone.
// `saved` holds the blocks the detector kept from the source frame (needed with CopyHeaders):
// - a frame of the source's system takes them back whole, its 50/60 flag set to its own system;
// - an NTSC frame made from a PAL source keeps its own header block (system and application
//   bytes) and block identifiers, takes the subcode and VAUX packs of the source's first ten
//   sequences, and every 50/60 field of those packs says 525/60;
// - a PAL frame made from an NTSC source keeps its own blocks and receives the source's recording
//   date and time, its 16:9 flag, and a 25 fps timecode that counts from the first source
//   timecode of the run (`run`; without it each frame takes its source's timecode).
void RewriteDvFrame(std::span<std::uint8_t> frame, DvHeaderRewriteSettings& settings, const SavedBlocks* saved,
                    DvHeaderRewriteRun* run = nullptr);

// A date-time split into a datecode, the time of day rounded to the nearest millisecond and the
// milliseconds dropped; nothing outside the years a DV date can hold (1970 to 2069), which would
// read back as another year.
std::optional<Datecode> DateTimeToDatecode(TDateTime value);

}  // namespace kelvane
