// The date superimposer's arithmetic: line placement, automatic font size, duration in frames, display countdown.
#include "dshow/filters/superposer_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "formats/time_texts.h"

namespace kelvane::dshow {
namespace {

constexpr int kThousandths = 1000;
constexpr int kReferenceWidth = 720;
constexpr int kReferenceFontSize = 21;
constexpr int kLargestDurationFrames = std::numeric_limits<int>::max() / 2;

// Datecodes hold whole seconds: comparing them in rounded milliseconds keeps a step of exactly two
// seconds (or a whole day) on the same side of its threshold whatever the rounding of the day fractions.
constexpr std::int64_t kNewSceneStepMs = 2000;
constexpr std::int64_t kNewDayStepMs = 86400000;

std::int64_t DifferenceMs(TDateTime later, TDateTime earlier) {
  return std::llround((later - earlier) * kMillisecondsPerDay);
}

int AnchorOf(int size, int thousandths) {
  return static_cast<int>(static_cast<std::int64_t>(size) * thousandths / kThousandths);
}

double RoundHalfToEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  if (fraction < 0.5) return lower;
  if (fraction > 0.5) return lower + 1.0;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace

LinePlacement PlaceLines(int alignment, int pictureWidth, int pictureHeight, int xThousandths, int yThousandths,
                         int fontHeight, int line1Width, int line2Width) {
  const int anchorX = AnchorOf(pictureWidth, xThousandths);
  const int anchorY = AnchorOf(pictureHeight, yThousandths);
  const int height = std::abs(fontHeight);
  LinePlacement placement;
  placement.line1.y = anchorY - 2 * height;
  placement.line2.y = anchorY - height;
  placement.line2.x = anchorX - line2Width / 2;
  switch (static_cast<SuperposerAlignment>(alignment)) {
    case SuperposerAlignment::Left:
      placement.line1.x = anchorX - line2Width / 2;
      break;
    case SuperposerAlignment::Centred:
      placement.line1.x = anchorX - line1Width / 2;
      break;
    case SuperposerAlignment::FrameCentred:
      placement.line1.x = (pictureWidth - line1Width) / 2;
      placement.line2.x = (pictureWidth - line2Width) / 2;
      break;
    case SuperposerAlignment::Right:
    default:
      placement.line1.x = anchorX + line2Width / 2 - line1Width;
      break;
  }
  return placement;
}

int ClampThousandths(int value) { return std::clamp(value, 0, kThousandths); }

int AutoFontSize(int pictureWidth) {
  return -static_cast<int>(static_cast<std::int64_t>(pictureWidth) * kReferenceFontSize / kReferenceWidth);
}

int DurationInFrames(double seconds, std::int64_t framePeriod) {
  if (framePeriod <= 0) return 0;
  const double frames =
      RoundHalfToEven(seconds * static_cast<double>(kMediaTimeUnitsPerSecond) / static_cast<double>(framePeriod));
  if (!(frames > 0)) return 0;  // also a NaN duration
  return frames >= kLargestDurationFrames ? kLargestDurationFrames : static_cast<int>(frames);
}

void DisplayCountdown::SetMode(int mode) {
  mode_ = mode;
  Restart();
}

void DisplayCountdown::SetDurationFrames(int frames) {
  duration_ = frames;
  Restart();
}

// Each frame takes one off before the test: starting one above the duration shows the lines on
// exactly `duration` frames.
void DisplayCountdown::Restart() { countdown_ = duration_ < std::numeric_limits<int>::max() ? duration_ + 1 : duration_; }

bool DisplayCountdown::Step(bool datecodeValid, TDateTime datecode) {
  if (countdown_ > 0) --countdown_;
  if (datecodeValid) {
    const std::int64_t stepMs = DifferenceMs(datecode, previousDatecode_);
    if (mode_ == static_cast<int>(SuperposerDisplayMode::EachScene)) {
      if (stepMs > kNewSceneStepMs || stepMs < 0) countdown_ = duration_;
    } else if (mode_ == static_cast<int>(SuperposerDisplayMode::EachDay)) {
      const bool otherDay = DecodeDateTime(datecode).day != DecodeDateTime(previousDatecode_).day;
      if (otherDay || std::llabs(stepMs) > kNewDayStepMs) countdown_ = duration_;
    }
  }
  previousDatecode_ = datecode;
  return mode_ == static_cast<int>(SuperposerDisplayMode::Permanent) || countdown_ > 0;
}

}  // namespace kelvane::dshow
