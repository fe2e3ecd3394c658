// Tests of the date-time value: calendar rules, encoding, decoding, the sign rule before day 0 and odd values.
#include "formats/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kelvane {
namespace {

// A plain year, month and day triple, used for table rows and expected successors.
struct Civil {
  int year, month, day;
};

// Compares each field in its own assertion, so a failure names the field, dayOfWeek included.
void ExpectFields(const DateTimeFields& got, const DateTimeFields& want) {
  EXPECT_EQ(got.year, want.year);
  EXPECT_EQ(got.month, want.month);
  EXPECT_EQ(got.day, want.day);
  EXPECT_EQ(got.hour, want.hour);
  EXPECT_EQ(got.minute, want.minute);
  EXPECT_EQ(got.second, want.second);
  EXPECT_EQ(got.millisecond, want.millisecond);
  EXPECT_EQ(got.dayOfWeek, want.dayOfWeek);
}

// These are Gregorian rules applied back to year 1: 1900 and 2100 are not leap years, 1600 and
// 2000 are. Month 0 or 13 yields 0 days instead of failing.
TEST(DateTimeCalendar, LeapYearsAndMonthLengths) {
  struct Case {
    int year, month, days;
    bool leap;
  };
  const Case cases[] = {
      {2005, 2, 28, false}, {2004, 2, 29, true},  {2000, 2, 29, true},  {1900, 2, 28, false},
      {2100, 2, 28, false}, {1600, 2, 29, true},  {1, 2, 28, false},    {4, 2, 29, true},
      {2005, 1, 31, false}, {2005, 4, 30, false}, {2005, 12, 31, false}, {2005, 0, 0, false},
      {2005, 13, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
    EXPECT_EQ(IsLeapYear(c.year), c.leap);
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
  }
}

// Valid years run from 1 to 9999. Each bad date must fail the check and both encoders.
TEST(DateTimeCalendar, RejectsInvalidDatesAndTimes) {
  const Civil badDates[] = {{2005, 2, 29}, {2004, 2, 30}, {1900, 2, 29}, {2005, 4, 31}, {2005, 13, 1},
                            {2005, 0, 1},  {2005, 1, 0},  {2005, 1, 32}, {0, 1, 1},     {10000, 1, 1},
                            {-1, 6, 12},   {2005, -6, 12}};
  for (const Civil& d : badDates) {
    SCOPED_TRACE(testing::Message() << d.year << "-" << d.month << "-" << d.day);
    EXPECT_FALSE(IsValidDate(d.year, d.month, d.day));
    EXPECT_FALSE(TryEncodeDate(d.year, d.month, d.day).has_value());
    EXPECT_FALSE(TryEncodeDateTime(d.year, d.month, d.day, 12, 0, 0).has_value());
  }
  struct Time {
    int hour, minute, second, millisecond;
  };
  // Valid times are hours 0–23, minutes and seconds 0–59 and milliseconds 0–999. Negatives are
  // rejected as well.
  const Time badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000},
                           {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const Time& t : badTimes) {
    SCOPED_TRACE(testing::Message() << t.hour << ":" << t.minute << ":" << t.second << "." << t.millisecond);
    EXPECT_FALSE(IsValidTime(t.hour, t.minute, t.second, t.millisecond));
    EXPECT_FALSE(TryEncodeTime(t.hour, t.minute, t.second, t.millisecond).has_value());
    EXPECT_FALSE(TryEncodeDateTime(2005, 6, 12, t.hour, t.minute, t.second, t.millisecond).has_value());
  }
  // The largest valid values are accepted, so the limits above are inclusive.
  EXPECT_TRUE(TryEncodeDate(2004, 2, 29).has_value());
  EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999).has_value());
}

// Day 0 is 1899-12-30, a Saturday, so dayOfWeek is 7, and earlier days count negative. For
// example, 38515 = 7 × 5502 + 1, one day after a Saturday, so 2005-06-12 is a Sunday (1).
TEST(DateTimeEncode, KnownDayNumbersAndWeekdays) {
  struct Case {
    Civil date;
    double dayNumber;
    int dayOfWeek;  // 1 = Sunday
  };
  const Case cases[] = {
      {{1899, 12, 30}, 0, 7},   {{1899, 12, 31}, 1, 1},     {{1900, 1, 1}, 2, 2},
      {{1970, 1, 1}, 25569, 5}, {{2000, 2, 29}, 36585, 3},  {{2005, 6, 12}, 38515, 1},
      {{1, 1, 1}, -693593, 2},  {{9999, 12, 31}, 2958465, 6}, {{1600, 3, 1}, -109511, 4},
      {{1899, 12, 29}, -1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    const std::optional<TDateTime> value = TryEncodeDate(c.date.year, c.date.month, c.date.day);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.dayNumber);
    ExpectFields(DecodeDateTime(*value), {c.date.year, c.date.month, c.date.day, 0, 0, 0, 0, c.dayOfWeek});
  }
}

// The time is stored as a fraction of a day. It is added from day 0 on and subtracted before. For
// example, 1899-12-28 is day -2, and 18:00 is 0.75 of a day, so the value is -2 − 0.75 = -2.75,
// not -1.25.
TEST(DateTimeEncode, TimeOfDayIsAddedFromDayZeroAndSubtractedBefore) {
  struct Case {
    Civil date;
    int hour, minute;
    double value;
  };
  const Case cases[] = {
      {{1899, 12, 30}, 6, 0, 0.25},  {{1899, 12, 31}, 12, 0, 1.5},  {{1899, 12, 29}, 12, 0, -1.5},
      {{1899, 12, 29}, 6, 0, -1.25}, {{1899, 12, 28}, 18, 0, -2.75}, {{2005, 6, 12}, 18, 0, 38515.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.hour);
    const std::optional<TDateTime> value =
        TryEncodeDateTime(c.date.year, c.date.month, c.date.day, c.hour, c.minute, 0);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
    const DateTimeFields fields = DecodeDateTime(*value);
    EXPECT_EQ(fields.year, c.date.year);
    EXPECT_EQ(fields.month, c.date.month);
    EXPECT_EQ(fields.day, c.date.day);
    EXPECT_EQ(fields.hour, c.hour);
    EXPECT_EQ(fields.minute, c.minute);
  }
}

// Rounding to the nearest millisecond can carry into the seconds and even the day. 86399.9996 s
// rounds to 86400 s, which becomes 00:00 on 13 June, a Monday (2).
TEST(DateTimeDecode, RoundsToTheNearestMillisecond) {
  const TDateTime day = *TryEncodeDate(2005, 6, 12);
  struct Case {
    double seconds;  // time of day
    DateTimeFields want;
  };
  const Case cases[] = {
      {14 * 3600 + 5 * 60 + 33, {2005, 6, 12, 14, 5, 33, 0, 1}},
      {14 * 3600 + 5 * 60 + 32.9996, {2005, 6, 12, 14, 5, 33, 0, 1}},
      {14 * 3600 + 5 * 60 + 33.0004, {2005, 6, 12, 14, 5, 33, 0, 1}},
      {14 * 3600 + 5 * 60 + 33.0476, {2005, 6, 12, 14, 5, 33, 48, 1}},
      {86399.9996, {2005, 6, 13, 0, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ExpectFields(DecodeDateTime(day + c.seconds / kSecondsPerDay), c.want);
  }
  // Between day -1 and day 0 the whole value truncates to day 0, the time being its distance from 0.
  ExpectFields(DecodeDateTime(-0.25), {1899, 12, 30, 6, 0, 0, 0, 7});
}

// The fixed seed makes the run repeat. Day, month and year are drawn apart, and invalid
// combinations are skipped without counting, so exactly 200000 valid moments are checked. Seconds
// reuse the 0–59 minute distribution.
TEST(DateTimeDecode, RandomFieldsSurviveEncodeAndDecode) {
  std::mt19937 random(20050612);
  std::uniform_int_distribution<int> year(1, 9999), month(1, 12), day(1, 31), hour(0, 23), minute(0, 59),
      millisecond(0, 999);
  int checked = 0;
  while (checked < 200000) {
    const int y = year(random), mo = month(random), d = day(random);
    if (!IsValidDate(y, mo, d)) continue;
    const int h = hour(random), mi = minute(random), s = minute(random), ms = millisecond(random);
    const std::optional<TDateTime> value = TryEncodeDateTime(y, mo, d, h, mi, s, ms);
    ASSERT_TRUE(value.has_value());
    const DateTimeFields fields = DecodeDateTime(*value);
    ASSERT_TRUE(fields.year == y && fields.month == mo && fields.day == d && fields.hour == h &&
                fields.minute == mi && fields.second == s && fields.millisecond == ms)
        << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s << "." << ms << " decoded as "
        << fields.year << "-" << fields.month << "-" << fields.day << " " << fields.hour << ":" << fields.minute
        << ":" << fields.second << "." << fields.millisecond;
    ++checked;
  }
}

// Walks every day number from year 1 to 9999. Each date must be the calendar successor of the
// previous one, and the weekday must step 7 → 1 through % 7 + 1. Re-encoding must give back the
// same day number. ASSERT stops at the first mismatch instead of flooding millions of failures.
TEST(DateTimeDecode, EveryDayFollowsTheDayBefore) {
  const int firstDay = static_cast<int>(*TryEncodeDate(1, 1, 1));
  const int lastDay = static_cast<int>(*TryEncodeDate(9999, 12, 31));
  DateTimeFields previous = DecodeDateTime(firstDay);
  for (int dayNumber = firstDay + 1; dayNumber <= lastDay; ++dayNumber) {
    const DateTimeFields today = DecodeDateTime(dayNumber);
    Civil expected{previous.year, previous.month, previous.day + 1};
    if (expected.day > DaysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
    ASSERT_TRUE(today.year == expected.year && today.month == expected.month && today.day == expected.day &&
                today.dayOfWeek == previous.dayOfWeek % 7 + 1)
        << "day " << dayNumber;
    ASSERT_EQ(TryEncodeDate(today.year, today.month, today.day), static_cast<TDateTime>(dayNumber));
    previous = today;
  }
}

TEST(DateTimeDecode, NonFiniteAndOutOfRangeValues) {
  const double infinity = std::numeric_limits<double>::infinity();
  const DateTimeFields earliest{1, 1, 1, 23, 59, 59, 999, 2};
  const DateTimeFields latest{9999, 12, 31, 23, 59, 59, 999, 6};
  struct Case {
    double value;
    DateTimeFields want;
  };
  const Case cases[] = {
      {std::nan(""), DateTimeFields{}},
      {infinity, latest},
      {-infinity, earliest},
      {1e300, latest},
      {-1e300, earliest},
      {std::numeric_limits<double>::max(), latest},
      {2958466.5, latest},
      {-693595.0, earliest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectFields(DecodeDateTime(c.value), c.want);
  }
}

}  // namespace
}  // namespace kelvane
