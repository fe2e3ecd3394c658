// Fixed text forms of durations, frame positions, subtitle times, timecodes and WAVE format tags.
#pragma once

#include <cstdint>
#include <string>

#include "dv_packs.h"

namespace kelvane {

inline constexpr std::int64_t kMediaTimeUnitsPerSecond = 10000000;  // 100 ns units
inline constexpr std::int64_t kFramePeriod625_50 = 400000;
inline constexpr std::int64_t kFramePeriod525_60 = 333667;

// "1h 01mn 01s 01fr", "1mn 05s 00fr", "5s 12fr", "0fr" (frame period and duration in 100 ns units).
std::string DurationText(std::int64_t framePeriod, std::int64_t duration);
// "1h 01mn 01s 250ms" ... "250millièmes".
std::string DurationTextMs(std::int64_t duration);

// Positions of frame `frame` at `frameRate`; "??" when the rate is 0.
std::string FramesToClock(std::int32_t frame, double frameRate);  // "1:00:00:00", "01:00:00", "01:12"
std::string FramesToDots(std::int32_t frame, double frameRate);   // "1:00:00.00", "01:00.00", "01.12"
std::string FramesToWords(std::int32_t frame, double frameRate);  // "1h 00mn 00s 00fr", "1s 12fr", "12fr"

// The display setting that picks one of the three position forms.
enum class PositionForm { Dots = 0, Colons = 1, Words = 2 };
std::string PositionText(PositionForm form, std::int32_t frame, double frameRate);

// "00:00:01,480".
std::string FramesToSrtTime(std::int32_t frame, double frameRate);

// "00.54.32.10" as the file record writes it; "0:54:32:10" as the datecode detector writes it.
std::string TimecodeRecordText(const Timecode& timecode);
std::string TimecodeDetectorText(const Timecode& timecode);

// Name of a WAVE format tag ("PCM", ...); "Inconnu" for a tag not in the table.
std::string WaveFormatName(std::uint16_t formatTag);

}  // namespace kelvane
