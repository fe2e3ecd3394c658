// Fixed text forms of durations, frame positions, subtitle times, timecodes and WAVE format tags.
#include "time_texts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace kelvane {

namespace {

#if defined(__GNUC__)
// Lets GCC and Clang check each call's arguments against its format string, which is argument 1,
// with the variable arguments from 2.
__attribute__((format(printf, 1, 2)))
#endif
std::string Printf(const char* format, ...) {
  // vsnprintf returns the length the whole text would need, so a text longer than 127 bytes is cut
  // to the 127 bytes actually stored; an encoding error or empty output gives an empty string.
  char buffer[128];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (written <= 0) return {};
  const auto length = static_cast<std::size_t>(written) < sizeof buffer ? static_cast<std::size_t>(written)
                                                                          : sizeof buffer - 1;
  return std::string(buffer, length);
}

struct ClockParts {
  long long hours;
  long long minutes;
  long long seconds;
};

// Hours do not wrap at 24: 90061 seconds gives 25 h 01 mn 01 s. Division truncates toward zero, so
// a negative total gives negative parts: -61 gives 0, -1, -1.
ClockParts SplitSeconds(std::int64_t totalSeconds) {
  return {static_cast<long long>(totalSeconds / 3600), static_cast<long long>((totalSeconds / 60) % 60),
          static_cast<long long>(totalSeconds % 60)};
}

// A media duration as hours, minutes and seconds plus the part below one second (frames or
// milliseconds), in the largest form whose leading number is not zero.
std::string DurationWithRemainder(std::int64_t duration, long long remainder, bool millisecondForms) {
  // Worked case, from DurationText with a 400000 period: a duration of 36610400000 units is 3661
  // whole seconds, so 1 h 1 mn 1 s, with a remainder of 400000 units, which is 1 frame. The result
  // is "1h 01mn 01s 01fr".
  const ClockParts clock = SplitSeconds(duration / kMediaTimeUnitsPerSecond);
  if (millisecondForms) {
    // A precision of 2 or 3 on an integer pads it with leading zeros, so minutes read "01", not
    // "1". The leading field is left unpadded.
    if (clock.hours > 0) return Printf("%lldh %.2lldmn %.2llds %.3lldms", clock.hours, clock.minutes, clock.seconds, remainder);
    if (clock.minutes > 0) return Printf("%lldmn %.2llds %.3lldms", clock.minutes, clock.seconds, remainder);
    if (clock.seconds > 0) return Printf("%llds %.3lldms", clock.seconds, remainder);
    // Under one second, only the remainder is printed, with no space before the word.
    return Printf("%lldmillièmes", remainder);
  }
  if (clock.hours > 0) return Printf("%lldh %.2lldmn %.2llds %.2lldfr", clock.hours, clock.minutes, clock.seconds, remainder);
  if (clock.minutes > 0) return Printf("%lldmn %.2llds %.2lldfr", clock.minutes, clock.seconds, remainder);
  if (clock.seconds > 0) return Printf("%llds %.2lldfr", clock.seconds, remainder);
  return Printf("%lldfr", remainder);
}

struct FramePosition {
  long long hours;
  long long minutes;
  long long seconds;
  long long frames;
};

// Whole seconds and the frames left over of frame `frame` at `frameRate`; nothing when the rate is not a
// positive finite number or the position in seconds would not fit a 64-bit count.
std::optional<FramePosition> SplitFramePosition(std::int32_t frame, double frameRate) {
  if (!std::isfinite(frameRate) || frameRate <= 0) return std::nullopt;
  const double wholeSeconds = std::trunc(static_cast<double>(frame) / frameRate);
  // The negated comparison also rejects NaN. The limit sits just under the largest 64-bit value,
  // so the cast below stays defined.
  if (!(std::fabs(wholeSeconds) < 9.0e18)) return std::nullopt;
  const auto totalSeconds = static_cast<std::int64_t>(wholeSeconds);
  // The frames that do not fill a whole second, rounded to the nearest frame so that fractional
  // rates work. Frame 37 at 25 gives 1 second and 12 frames. Frame 100 at 29.97 gives 3 seconds
  // and a left-over of 10.09, rounded to 10.
  const double leftOver = static_cast<double>(frame) - static_cast<double>(totalSeconds) * frameRate;
  if (!(std::fabs(leftOver) < 9.0e18)) return std::nullopt;
  const ClockParts clock = SplitSeconds(totalSeconds);
  return FramePosition{clock.hours, clock.minutes, clock.seconds,
                       static_cast<long long>(std::nearbyint(leftOver))};
}

}  // namespace

// A period of 400000 units is 25 frames a second. The sub-second part of the duration is divided
// by that period and truncated, so a part frame counts as none.
std::string DurationText(std::int64_t framePeriod, std::int64_t duration) {
  // A frame period of zero or less has no frames to count.
  const std::int64_t frames = framePeriod > 0 ? (duration % kMediaTimeUnitsPerSecond) / framePeriod : 0;
  return DurationWithRemainder(duration, static_cast<long long>(frames), false);
}

std::string DurationTextMs(std::int64_t duration) {
  // 10000 units of 100 ns make one millisecond: a sub-second part of 2500000 units prints as 250.
  const std::int64_t milliseconds = (duration % kMediaTimeUnitsPerSecond) / 10000;
  return DurationWithRemainder(duration, static_cast<long long>(milliseconds), true);
}

// Frame 90000 at 25 is 3600 seconds, which gives "1:00:00:00". Only the hours are left unpadded.
std::string FramesToClock(std::int32_t frame, double frameRate) {
  const std::optional<FramePosition> at = SplitFramePosition(frame, frameRate);
  if (!at) return "??";
  if (at->hours > 0) return Printf("%lld:%.2lld:%.2lld:%.2lld", at->hours, at->minutes, at->seconds, at->frames);
  if (at->minutes > 0) return Printf("%.2lld:%.2lld:%.2lld", at->minutes, at->seconds, at->frames);
  return Printf("%.2lld:%.2lld", at->seconds, at->frames);
}

std::string FramesToDots(std::int32_t frame, double frameRate) {
  const std::optional<FramePosition> at = SplitFramePosition(frame, frameRate);
  if (!at) return "??";
  if (at->hours > 0) return Printf("%lld:%.2lld:%.2lld.%.2lld", at->hours, at->minutes, at->seconds, at->frames);
  if (at->minutes > 0) return Printf("%.2lld:%.2lld.%.2lld", at->minutes, at->seconds, at->frames);
  return Printf("%.2lld.%.2lld", at->seconds, at->frames);
}

std::string FramesToWords(std::int32_t frame, double frameRate) {
  const std::optional<FramePosition> at = SplitFramePosition(frame, frameRate);
  if (!at) return "??";
  if (at->hours > 0) return Printf("%lldh %.2lldmn %.2llds %.2lldfr", at->hours, at->minutes, at->seconds, at->frames);
  if (at->minutes > 0) return Printf("%lldmn %.2llds %.2lldfr", at->minutes, at->seconds, at->frames);
  if (at->seconds > 0) return Printf("%llds %.2lldfr", at->seconds, at->frames);
  return Printf("%lldfr", at->frames);
}

// Maps the display setting to one of the three forms; the switch has no default.
std::string PositionText(PositionForm form, std::int32_t frame, double frameRate) {
  switch (form) {
    case PositionForm::Dots:
      return FramesToDots(frame, frameRate);
    case PositionForm::Colons:
      return FramesToClock(frame, frameRate);
    case PositionForm::Words:
      return FramesToWords(frame, frameRate);
  }
  // Reached only by a value converted into the enum from outside its three members.
  return FramesToDots(frame, frameRate);  // a setting value outside the three forms
}

std::string FramesToSrtTime(std::int32_t frame, double frameRate) {
  // Callers always have a positive rate; any other rate gives the start of the film.
  if (!std::isfinite(frameRate) || frameRate <= 0) return "00:00:00,000";
  // Rounded to the nearest millisecond: frame 37 at 25 gives 1480 ms, printed as "00:00:01,480".
  const double exactMs = std::nearbyint(static_cast<double>(frame) * 1000.0 / frameRate);
  // Beyond a 64-bit millisecond count (absurdly small rates) the time is held at the largest count.
  constexpr double kLimit = 9.0e18;
  // Holds the count within the range the 64-bit cast can represent.
  const std::int64_t totalMs = exactMs >= kLimit    ? static_cast<std::int64_t>(kLimit)
                               : exactMs <= -kLimit ? -static_cast<std::int64_t>(kLimit)
                                                    : static_cast<std::int64_t>(exactMs);
  const ClockParts clock = SplitSeconds(totalMs / 1000);
  return Printf("%.2lld:%.2lld:%.2lld,%.3lld", clock.hours, clock.minutes, clock.seconds,
                static_cast<long long>(totalMs % 1000));
}

std::string TimecodeRecordText(const Timecode& timecode) {
  return Printf("%.2d.%.2d.%.2d.%.2d", timecode.hours, timecode.minutes, timecode.seconds, timecode.frames);
}

std::string TimecodeDetectorText(const Timecode& timecode) {
  return Printf("%d:%.2d:%.2d:%.2d", timecode.hours, timecode.minutes, timecode.seconds, timecode.frames);
}

// Searched from the top, first equal tag wins. Tags 98 and 117 both give "VOXWARE", so a name does
// not always identify a single tag.
std::string WaveFormatName(std::uint16_t formatTag) {
  struct TagName {
    std::uint16_t tag;
    const char* name;
  };
  static constexpr TagName kNames[] = {
      {1, "PCM"},
      {2, "ADPCM"},
      {3, "IEEE_FLOAT"},
      {5, "IBM_CVSD"},
      {6, "ALAW"},
      {7, "MULAW"},
      {16, "OKI_ADPCM"},
      {17, "DVI_ADPCM"},
      {18, "MEDIASPACE_ADPCM"},
      {19, "SIERRA_ADPCM"},
      {20, "G723_ADPCM"},
      {21, "DIGISTD"},
      {22, "DIGIFIX"},
      {23, "DIALOGIC_OKI_ADPCM"},
      {24, "MEDIAVISION_ADPCM"},
      {32, "YAMAHA_ADPCM"},
      {33, "SONARC"},
      {34, "DSPGROUP_TRUESPEECH"},
      {35, "ECHOSC1"},
      {36, "AUDIOFILE_AF36"},
      {37, "APTX"},
      {38, "AUDIOFILE_AF10"},
      {48, "DOLBY_AC2"},
      {49, "GSM610"},
      {50, "MSNAUDIO"},
      {51, "ANTEX_ADPCME"},
      {52, "CONTROL_RES_VQLPC"},
      {53, "DIGIREAL"},
      {54, "DIGIADPCM"},
      {55, "CONTROL_RES_CR10"},
      {56, "NMS_VBXADPCM"},
      {57, "CS_IMAADPCM"},
      {58, "ECHOSC3"},
      {59, "ROCKWELL_ADPCM"},
      {60, "ROCKWELL_DIGITALK"},
      {61, "XEBEC"},
      {64, "G721_ADPCM"},
      {65, "G728_CELP"},
      {80, "MPEG"},
      {85, "MP3"},
      {96, "CIRRUS"},
      {97, "ESPCM"},
      {98, "VOXWARE"},
      {99, "CANOPUS_ATRAC"},
      {100, "G726_ADPCM"},
      {101, "G722_ADPCM"},
      {102, "DSAT"},
      {103, "DSAT_DISPLAY"},
      {117, "VOXWARE"},
      {128, "SOFTSOUND"},
      {256, "RHETOREX_ADPCM"},
      {512, "CREATIVE_ADPCM"},
      {514, "CREATIVE_FASTSPEECH8"},
      {515, "CREATIVE_FASTSPEECH10"},
      {544, "QUARTERDECK"},
      {768, "FM_TOWNS_SND"},
      {1024, "BTV_DIGITAL"},
      {4096, "OLIGSM"},
      {4097, "OLIADPCM"},
      {4098, "OLICELP"},
      {4099, "OLISBC"},
      {4100, "OLIOPR"},
      {4352, "LH_CODEC"},
      {5120, "NORRIS"},
  };
  for (const TagName& entry : kNames) {
    if (entry.tag == formatTag) return entry.name;
  }
  // Any tag not listed, 0 included, gives this same French word.
  return "Inconnu";
}

}  // namespace kelvane
