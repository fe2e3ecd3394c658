// The date superimposer's arithmetic: where the two lines go, the automatic font size, the display countdown.
#pragma once

#include <cstdint>

#include "formats/date_time.h"

namespace kelvane::dshow {

// How the two lines sit around the anchor point.
enum class SuperposerAlignment : int { Left = 0, Centred = 1, Right = 2, FrameCentred = 3 };

// When the lines are shown.
enum class SuperposerDisplayMode : int { Permanent = 0, Once = 1, EachScene = 2, EachDay = 3 };

struct TextOrigin {
  int x = 0;  // left edge of the text
  int y = 0;  // top of the text cell
  friend bool operator==(const TextOrigin&, const TextOrigin&) = default;
};

struct LinePlacement {
  TextOrigin line1;
  TextOrigin line2;
  friend bool operator==(const LinePlacement&, const LinePlacement&) = default;
};

// Anchor (X, Y) = (width x xThousandths / 1000, height x yThousandths / 1000) is the bottom of the text
// block; in the left, centred and right alignments X is the centre of line 2, and line 1 lines up on
// line 2's left end, its own centre or line 2's right end. Frame-centred puts each line in the middle
// of the picture. `fontHeight` is the height of a line in pixels (line 1 two lines above Y, line 2
// one). An alignment outside 0..3 is taken as right, the one a new superimposer starts with.
LinePlacement PlaceLines(int alignment, int pictureWidth, int pictureHeight, int xThousandths, int yThousandths,
                         int fontHeight, int line1Width, int line2Width);

// Anchors are given in thousandths of the picture: anything outside 0..1000 is brought back to it.
int ClampThousandths(int value);

// The font size that keeps the text in proportion with the picture: -21 (a 21-pixel cell) at 720 pixels wide.
int AutoFontSize(int pictureWidth);

// A duration in seconds as a number of frames of `framePeriod` (100 ns units), rounded to the nearest
// whole frame with halves to even; never below 0. `framePeriod` must be positive.
int DurationInFrames(double seconds, std::int64_t framePeriod);

// The countdown that decides, frame by frame, whether the lines are shown in the modes other than
// permanent. Not thread-safe: its owner guards it.
class DisplayCountdown {
 public:
  static constexpr int kDefaultDurationFrames = 125;

  int mode() const { return mode_; }
  int durationFrames() const { return duration_; }
  int countdown() const { return countdown_; }
  TDateTime previousDatecode() const { return previousDatecode_; }

  // Both restart the countdown: the lines show on the next `duration` frames, the duration the
  // user set, as the subtitles made by the datecode detector do.
  void SetMode(int mode);
  void SetDurationFrames(int frames);
  // At each stream start, the same (the previous datecode is kept from one stream to the next).
  void Restart();

  // One frame: counts down, restarts on a new scene (mode 2) or a new day (mode 3), remembers the
  // datecode (0 when not valid). True when the lines are to be shown on this frame.
  bool Step(bool datecodeValid, TDateTime datecode);

 private:
  int mode_ = static_cast<int>(SuperposerDisplayMode::Permanent);
  int duration_ = kDefaultDurationFrames;
  int countdown_ = 0;
  TDateTime previousDatecode_ = 0.0;
};

}  // namespace kelvane::dshow
