// Tests of the fixed text forms: durations, frame positions, subtitle times, timecodes and WAVE tag names.
#include "formats/time_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvane {
namespace {

// About 29.97 frames a second. At this rate, 30 frames are one whole second with 0.03 of a frame
// left, which rounds to 0. 1800 frames are 60 seconds with 1.8 frames left, which rounds to 2,
// hence "01:00:02".
constexpr double kNtscRate = 30000.0 / 1001.0;
const double kInfinity = std::numeric_limits<double>::infinity();

// Durations count 10,000,000 units a second: 55000000 is 5.5 s, and the half second left holds 12
// whole frames at the 625/50 period. Frames are truncated, never rounded: 333666 units at the
// 525/60 period give 0fr, and 333667 give 1fr.
TEST(DurationText, FramesForm) {
  struct Case {
    std::int64_t framePeriod, duration;
    const char* expected;
  };
  // Fields start at the largest non-zero unit, and each field after the first is padded to two
  // digits. Hours do not wrap at 24. At the largest 64-bit duration, 922337203685 whole seconds
  // make 256204778h 48mn 05s, and the 4775807 units left give 11 frames. A negative period is
  // handled like zero.
  const Case cases[] = {
      {kFramePeriod625_50, 0, "0fr"},
      {kFramePeriod625_50, 4800000, "12fr"},
      {kFramePeriod625_50, 55000000, "5s 12fr"},
      {kFramePeriod625_50, 650000000, "1mn 05s 00fr"},
      {kFramePeriod625_50, 36610400000, "1h 01mn 01s 01fr"},
      {kFramePeriod625_50, 36000000000 * 25 + 599 * 10000000LL + 9999999, "25h 09mn 59s 24fr"},
      {kFramePeriod525_60, 10000000LL * 59 + 9999999, "59s 29fr"},
      {kFramePeriod525_60, 333666, "0fr"},
      {kFramePeriod525_60, 333667, "1fr"},
      {kFramePeriod625_50, std::numeric_limits<std::int64_t>::max(), "256204778h 48mn 05s 11fr"},
      // No frame period: the frame count is 0 instead of a division by zero.
      {0, 55000000, "5s 00fr"},
      {-400000, 36610400000, "1h 01mn 01s 00fr"},
      {0, 4800000, "0fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.framePeriod << ", " << c.duration);
    EXPECT_EQ(DurationText(c.framePeriod, c.duration), c.expected);
  }
}

// Under one second, the whole milliseconds are truncated and spelt out: 9999 units give 0 and
// 9999999 give 999. From one second on they become a three-digit ms field, so the 400000 units
// beyond 3661 s show as 040ms.
TEST(DurationText, MillisecondsForm) {
  struct Case {
    std::int64_t duration;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0millièmes"},
      {9999, "0millièmes"},
      {2500000, "250millièmes"},
      {9999999, "999millièmes"},
      {10000000, "1s 000ms"},
      {52500000, "5s 250ms"},
      {650000000, "1mn 05s 000ms"},
      {36610400000, "1h 01mn 01s 040ms"},
      {std::numeric_limits<std::int64_t>::max(), "256204778h 48mn 05s 477ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    EXPECT_EQ(DurationTextMs(c.duration), c.expected);
  }
}

// The colon form always shows seconds and frames, and adds minutes and then unpadded hours once
// they are non-zero. The dot form differs only in the dot before the frames. At 25 frames a
// second, 2147483647 frames are 85899345 whole seconds (23860 h 55 min 45 s) with 22 frames left.
TEST(PositionText, ThreeFormsAtUsualRates) {
  struct Case {
    std::int32_t frame;
    double rate;
    const char* colons;
    const char* dots;
    const char* words;
  };
  const Case cases[] = {
      {0, 25, "00:00", "00.00", "0fr"},
      {12, 25, "00:12", "00.12", "12fr"},
      {37, 25, "01:12", "01.12", "1s 12fr"},
      {1500, 25, "01:00:00", "01:00.00", "1mn 00s 00fr"},
      {1537, 25, "01:01:12", "01:01.12", "1mn 01s 12fr"},
      {90000, 25, "1:00:00:00", "1:00:00.00", "1h 00mn 00s 00fr"},
      {2147483647, 25, "23860:55:45:22", "23860:55:45.22", "23860h 55mn 45s 22fr"},
      {29, kNtscRate, "00:29", "00.29", "29fr"},
      {30, kNtscRate, "01:00", "01.00", "1s 00fr"},
      {1800, kNtscRate, "01:00:02", "01:00.02", "1mn 00s 02fr"},
      // Frames left over are rounded half to even: 3 - 1 x 2.5 = 0.5 gives 0, 4 - 1 x 2.5 = 1.5 gives 2.
      {3, 2.5, "01:00", "01.00", "1s 00fr"},
      {4, 2.5, "01:02", "01.02", "1s 02fr"},
      // A rate so large that no second is complete.
      {37, 1e300, "00:37", "00.37", "37fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " at " << c.rate);
    // The three direct functions and PositionText with each form must agree on every case.
    EXPECT_EQ(FramesToClock(c.frame, c.rate), c.colons);
    EXPECT_EQ(FramesToDots(c.frame, c.rate), c.dots);
    EXPECT_EQ(FramesToWords(c.frame, c.rate), c.words);
    EXPECT_EQ(PositionText(PositionForm::Colons, c.frame, c.rate), c.colons);
    EXPECT_EQ(PositionText(PositionForm::Dots, c.frame, c.rate), c.dots);
    EXPECT_EQ(PositionText(PositionForm::Words, c.frame, c.rate), c.words);
  }
}

TEST(PositionText, UnusableRatesGiveQuestionMarks) {
  // Zero, negative and non-finite rates, and a rate so small that the seconds exceed a 64-bit count.
  const double rates[] = {0.0, -0.0, -25.0, std::nan(""), kInfinity, -kInfinity, 1e-300};
  for (const double rate : rates) {
    SCOPED_TRACE(rate);
    for (const PositionForm form : {PositionForm::Dots, PositionForm::Colons, PositionForm::Words}) {
      EXPECT_EQ(PositionText(form, 37, rate), "??");
    }
  }
}

// Subtitle times round to the nearest millisecond. One NTSC frame is 33.37 ms, giving 033, and two
// are 66.73 ms, giving 067. Frame 107893 is 3600.0298 s, giving 01:00:00,030. Unlike PositionText,
// an unusable rate gives a zero time, and the held 9e18 ms is exactly 2500000000000 hours.
TEST(FramesToSrtTime, Timestamps) {
  struct Case {
    std::int32_t frame;
    double rate;
    const char* expected;
  };
  const Case cases[] = {
      {0, 25, "00:00:00,000"},
      {37, 25, "00:00:01,480"},
      {90000, 25, "01:00:00,000"},
      {1, kNtscRate, "00:00:00,033"},
      {2, kNtscRate, "00:00:00,067"},
      {107892, kNtscRate, "00:59:59,996"},
      {107893, kNtscRate, "01:00:00,030"},
      {2147483647, 25, "23860:55:45,880"},  // hours are not limited to two digits
      // Milliseconds rounded half to even: 0.5 gives 0, 1.5 gives 2.
      {1, 2000, "00:00:00,000"},
      {3, 2000, "00:00:00,002"},
      // No usable rate: the start of the film.
      {37, 0, "00:00:00,000"},
      {37, -25, "00:00:00,000"},
      {37, std::nan(""), "00:00:00,000"},
      {37, kInfinity, "00:00:00,000"},
      // A rate so small that the milliseconds overflow 64 bits: held at 9e18 ms.
      {37, 1e-300, "2500000000000:00:00,000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " at " << c.rate);
    EXPECT_EQ(FramesToSrtTime(c.frame, c.rate), c.expected);
  }
}

// The record form pads every field to two digits and joins them with dots. The detector form uses
// colons and leaves the hours unpadded. Fields of 255 are printed whole, with no clock range
// applied.
TEST(TimecodeText, RecordAndDetectorForms) {
  struct Case {
    Timecode timecode;
    const char* record;
    const char* detector;
  };
  const Case cases[] = {
      {{0, 54, 32, 10}, "00.54.32.10", "0:54:32:10"},
      {{12, 5, 3, 1}, "12.05.03.01", "12:05:03:01"},
      {{0, 0, 0, 0}, "00.00.00.00", "0:00:00:00"},
      {{255, 255, 255, 255}, "255.255.255.255", "255:255:255:255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(TimecodeRecordText(c.timecode), c.record);
    EXPECT_EQ(TimecodeDetectorText(c.timecode), c.detector);
  }
}

// Distinct tags can share a name, as 98 and 117 do. Tags in gaps between known ones, such as 513
// beside 515, and tags at either end of the 16-bit range give Inconnu.
TEST(WaveFormatName, KnownAndUnknownTags) {
  struct Case {
    std::uint16_t tag;
    const char* name;
  };
  const Case cases[] = {
      {1, "PCM"},         {2, "ADPCM"},          {3, "IEEE_FLOAT"},     {80, "MPEG"},
      {85, "MP3"},        {98, "VOXWARE"},       {117, "VOXWARE"},      {49, "GSM610"},
      {515, "CREATIVE_FASTSPEECH10"},            {4100, "OLIOPR"},      {4352, "LH_CODEC"},
      {5120, "NORRIS"},   {0, "Inconnu"},        {4, "Inconnu"},        {513, "Inconnu"},
      {65534, "Inconnu"}, {65535, "Inconnu"},    {5121, "Inconnu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(WaveFormatName(c.tag), c.name);
  }
}

}  // namespace
}  // namespace kelvane
