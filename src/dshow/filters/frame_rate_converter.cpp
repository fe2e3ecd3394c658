// Frame-rate conversion arithmetic in exact fractions of 100 ns, rounding to the nearest frame.
#include "dshow/filters/frame_rate_converter.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kelvane::dshow {
namespace {

// Products of times and periods may pass 64 bits on absurd inputs; they are worked out in 128.
__extension__ typedef __int128 WideInt;

// numerator / denominator rounded to the nearest whole number, halves upwards (denominator > 0).
std::int64_t RoundDivide(WideInt numerator, WideInt denominator) {
  WideInt doubled = 2 * numerator + denominator;
  WideInt divisor = 2 * denominator;
  WideInt quotient = doubled / divisor;
  if (doubled % divisor != 0 && doubled < 0) --quotient;  // floor, not truncation
  constexpr WideInt kLargest = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp<WideInt>(quotient, -kLargest, kLargest));
}

constexpr std::int64_t kLongestFramePeriod = 10 * 10000000LL;  // 10 s: slower than any video
constexpr std::int64_t kFastestRecognisedRate = 120;

}  // namespace

std::optional<ExactPeriod> ExactFramePeriod(std::int64_t avgTimePerFrame) {
  if (avgTimePerFrame <= 0 || avgTimePerFrame > kLongestFramePeriod) return std::nullopt;
  for (std::int64_t rate = 1; rate <= kFastestRecognisedRate; ++rate) {
    const ExactPeriod whole{10000000, rate};           // `rate` frames per second
    const ExactPeriod televisionRate{10010000, rate};  // rate x 1000/1001
    for (const ExactPeriod& candidate : {whole, televisionRate})
      if (RoundDivide(candidate.numerator, candidate.denominator) == avgTimePerFrame) {
        // Reduced, so that equal rates compare equal (400000/1 for 25 fps).
        std::int64_t a = candidate.numerator;
        std::int64_t b = candidate.denominator;
        while (b != 0) a = std::exchange(b, a % b);
        return ExactPeriod{candidate.numerator / a, candidate.denominator / a};
      }
  }
  return ExactPeriod{avgTimePerFrame, 1};
}

FrameRateConverter::FrameRateConverter(ExactPeriod outputPeriod) : output_(outputPeriod) {}

void FrameRateConverter::SetOutputPeriod(ExactPeriod outputPeriod) {
  output_ = outputPeriod;
  Restart(untimedStart_);
}

void FrameRateConverter::Restart(std::int64_t untimedStart) {
  untimedStart_ = untimedStart;
  started_ = false;
  base_ = 0;
  baseFrameNumber_ = 0;
  lastSlot_ = -1;
  nextOutput_ = 0;
  havePrevious_ = false;
}

std::int64_t FrameRateConverter::OutputStart(std::int64_t index) const {
  return base_ + RoundDivide(WideInt{index} * output_.numerator, output_.denominator);
}

FrameRateConverter::Placement FrameRateConverter::PlacePicture(std::optional<std::int64_t> start,
                                                               std::int64_t avgTimePerFrame) {
  if (avgTimePerFrame != cachedAvgTimePerFrame_) {
    cachedAvgTimePerFrame_ = avgTimePerFrame;
    cachedInputPeriod_ = ExactFramePeriod(avgTimePerFrame);
  }
  // Without a usable input rate, pictures are taken as frames of the output rate.
  const ExactPeriod input = cachedInputPeriod_.value_or(output_);
  const std::int64_t nominalInputPeriod =
      cachedInputPeriod_ ? avgTimePerFrame
                         : std::max<std::int64_t>(1, RoundDivide(output_.numerator, output_.denominator));

  if (!started_) {
    started_ = true;
    base_ = start.value_or(untimedStart_);
    baseFrameNumber_ = RoundDivide(WideInt{base_} * output_.denominator, output_.numerator);
  }
  // Start times are whole multiples of the rounded period when they come from a file's frame
  // count: the slot is taken on that grid, and only then turned into exact time, so that a
  // 29.97 fps stream stays frame for frame on a 29.97 fps output however long it runs.
  const std::int64_t slot = start ? RoundDivide(WideInt{*start} - base_, nominalInputPeriod) : lastSlot_ + 1;
  lastSlot_ = slot;

  // Output frames per input slot: (input period / output period), as one fraction.
  const WideInt ratioNumerator = WideInt{input.numerator} * output_.denominator;
  const WideInt ratioDenominator = WideInt{input.denominator} * output_.numerator;
  const std::int64_t firstOfPicture = RoundDivide(WideInt{slot} * ratioNumerator, ratioDenominator);
  const std::int64_t endOfPicture = RoundDivide((WideInt{slot} + 1) * ratioNumerator, ratioDenominator);

  Placement placement;
  placement.firstOutput = nextOutput_;
  std::int64_t pictureFrom = std::max(firstOfPicture, nextOutput_);
  if (firstOfPicture > nextOutput_) {
    // A hole before this picture: the previous picture goes on showing, or, when there is none
    // yet, this one shows from the start.
    if (havePrevious_)
      placement.repeatsOfPrevious = firstOfPicture - nextOutput_;
    else
      pictureFrom = nextOutput_;
  }
  placement.framesOfPicture = std::max<std::int64_t>(0, endOfPicture - pictureFrom);
  nextOutput_ += placement.total();
  if (placement.framesOfPicture > 0) havePrevious_ = true;
  return placement;
}

}  // namespace kelvane::dshow
