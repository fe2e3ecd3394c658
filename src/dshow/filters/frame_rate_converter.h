// Frame-rate conversion arithmetic: which output frames each input picture fills, and their times.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvane::dshow {

// A frame period in 100 ns units as an exact fraction (a 29.97 fps frame lasts 1001000/3 units,
// which no whole number of units says).
struct ExactPeriod {
  std::int64_t numerator = 400000;
  std::int64_t denominator = 1;
  bool operator==(const ExactPeriod&) const = default;
};

inline constexpr ExactPeriod kExactPeriod625_50{400000, 1};
inline constexpr ExactPeriod kExactPeriod525_60{1001000, 3};

// The exact period behind a rounded AvgTimePerFrame: whole rates (25, 30...) and the 1000/1001
// rates (29.97, 23.976...) up to 120 fps are recognised; any other value is taken as it is.
// Nothing (no period) for values of 0 or less, or longer than 10 seconds.
std::optional<ExactPeriod> ExactFramePeriod(std::int64_t avgTimePerFrame);

// Places input pictures on the output frame grid as a frame-rate filter does: output frame k
// (at base + k x output period) shows the picture that covers that moment, so pictures are
// repeated or dropped and the duration, and thereby the sync with the untouched sound, is kept.
//
// Each picture is placed as it arrives: its slot on its own frame grid (from its start time, or
// the slot after the previous picture when it has none) gives the output frames from
// round(slot x input period / output period) up to, not including, round((slot + 1) x ...). All
// of them are known when the picture arrives, so nothing is held back for the end of the stream.
// A picture that starts after the end of the previous one (a hole in the times) first repeats
// the previous picture up to its own first frame.
class FrameRateConverter {
 public:
  explicit FrameRateConverter(ExactPeriod outputPeriod = kExactPeriod625_50);

  // Changes the output rate and starts a new time base.
  void SetOutputPeriod(ExactPeriod outputPeriod);
  ExactPeriod outputPeriod() const { return output_; }

  // Starts a new time base (start of streaming, new segment, discontinuity). The first picture
  // placed after it sets the base with its start time; pictures without times start at
  // `untimedStart`.
  void Restart(std::int64_t untimedStart = 0);
  // False until a picture has been placed since the last restart.
  bool started() const { return started_; }

  struct Placement {
    std::int64_t firstOutput = 0;        // index (from the base) of the first frame given below
    std::int64_t repeatsOfPrevious = 0;  // frames that show the previous picture again, first
    std::int64_t framesOfPicture = 0;    // then frames that show this picture (0: it is dropped)
    std::int64_t total() const { return repeatsOfPrevious + framesOfPicture; }
  };
  // Places the next picture. `start` is its start time when it has one; `avgTimePerFrame` is the
  // input's period as the media type gives it (0 when unknown: the output's period is taken).
  Placement PlacePicture(std::optional<std::int64_t> start, std::int64_t avgTimePerFrame);

  // Media times of output frame `index` (from the base): base + round(index x output period).
  std::int64_t OutputStart(std::int64_t index) const;
  std::int64_t OutputStop(std::int64_t index) const { return OutputStart(index + 1); }
  // Output frame `index` counted on the output grid from time 0 (its media-time frame number).
  std::int64_t OutputFrameNumber(std::int64_t index) const { return baseFrameNumber_ + index; }
  // The index the next output frame gets, i.e. the frames given since the restart.
  std::int64_t nextOutput() const { return nextOutput_; }
  // Where the output given so far ends (the untimed start before any picture).
  std::int64_t EndOfOutput() const { return started_ ? OutputStart(nextOutput_) : untimedStart_; }

 private:
  ExactPeriod output_;
  std::int64_t untimedStart_ = 0;
  bool started_ = false;
  std::int64_t base_ = 0;
  std::int64_t baseFrameNumber_ = 0;
  std::int64_t lastSlot_ = -1;
  std::int64_t nextOutput_ = 0;
  bool havePrevious_ = false;
  std::int64_t cachedAvgTimePerFrame_ = -1;
  std::optional<ExactPeriod> cachedInputPeriod_;
};

}  // namespace kelvane::dshow
