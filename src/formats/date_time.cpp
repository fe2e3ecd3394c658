// The date-time value: encoding calendar fields into days since 30 December 1899 and decoding them back.
#include "date_time.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdint>

namespace kelvane {

namespace {

// 30 December 1899, day 0 of the value, counted from 1 January 1970.
constexpr std::int64_t kDayZeroFromUnixEpoch = -25569;
// An integer copy of kMillisecondsPerDay, so that the clamping and splitting in DecodeDateTime
// stay exact.
constexpr std::int64_t kMillisecondsPerDayInt = 86400000;
// 1 January 0001 and 31 December 9999 as day numbers of the value.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kLastDay = 2958465;

// Days from 1 January 1970 to the given proleptic Gregorian date (any year, month 1..12).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from 1 March, so January and February belong to the year before and the leap
  // day falls at the end of the year.
  year -= month <= 2 ? 1 : 0;
  // Floor division, so negative years fall into the right 400-year era of 146097 days.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Days since 1 March: March 1 gives 0, and January 1 (month index 10) gives (1530 + 2) / 5 =
  // 306.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 gives era 4 and dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int year;
  int month;
  int day;
};

// The inverse of DaysFromCivil.
CivilDate CivilFromDays(std::int64_t daysFromUnixEpoch) {
  const std::int64_t shifted = daysFromUnixEpoch + 719468;
  // The same floor division, on day counts.
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  // Removes the leap days within the era before dividing by 365, giving the year of the era,
  // 0..399.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  // Months from March are mapped back to 1..12.
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February go back to the following civil year, as DaysFromCivil counted them in the
  // year before.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int>(year), month, day};
}

}  // namespace

// 1900 is not a leap year, while 2000 and 2024 are.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range gives 0 days, so IsValidDate then rejects any day.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
         millisecond >= 0 && millisecond <= 999;
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return std::nullopt;
  // 1 January 1970 gives 0 − (−25569) = 25569.
  return static_cast<TDateTime>(DaysFromCivil(year, month, day) - kDayZeroFromUnixEpoch);
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond) {
  if (!IsValidTime(hour, minute, second, millisecond)) return std::nullopt;
  const std::int64_t milliseconds =
      ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  // 12:00 gives 43200000 / 86400000 = 0.5.
  return static_cast<TDateTime>(milliseconds) / kMillisecondsPerDay;
}

std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                           int millisecond) {
  const std::optional<TDateTime> date = TryEncodeDate(year, month, day);
  const std::optional<TDateTime> time = TryEncodeTime(hour, minute, second, millisecond);
  if (!date || !time) return std::nullopt;
  // 29 December 1899 06:00 gives −1 − 0.25 = −1.25; day 0 itself is not negative, so its time is
  // added.
  return *date < 0 ? *date - *time : *date + *time;
}

// NaN decodes to all-zero fields (no date at all); values before 1 January 0001 00:00:00.000 or after
// 31 December 9999 23:59:59.999, infinities included, are clamped to those two moments.
DateTimeFields DecodeDateTime(TDateTime value) {
  // NaN leaves month and dayOfWeek at 0, so FormatDateTime writes empty names for it.
  if (std::isnan(value)) return {};
  // Before day 0 the time of day is subtracted, so the earliest moment is the most negative value.
  constexpr std::int64_t kLowestMs = kFirstDay * kMillisecondsPerDayInt - (kMillisecondsPerDayInt - 1);
  constexpr std::int64_t kHighestMs = kLastDay * kMillisecondsPerDayInt + (kMillisecondsPerDayInt - 1);
  const double scaled = value * kMillisecondsPerDay;
  std::int64_t totalMs = 0;
  // The comparisons with doubles also catch the infinities before llround.
  if (scaled <= static_cast<double>(kLowestMs)) {
    totalMs = kLowestMs;
  } else if (scaled >= static_cast<double>(kHighestMs)) {
    totalMs = kHighestMs;
  } else {
    totalMs = std::llround(scaled);
  }

  // −1.25 days is −108000000 ms: truncation gives day −1, and the magnitude leaves 21600000 ms,
  // which is 06:00; −0.5 and 0.5 both decode to day 0 at 12:00.
  const std::int64_t dayNumber = totalMs / kMillisecondsPerDayInt;  // truncates towards zero
  std::int64_t timeMs = (totalMs < 0 ? -totalMs : totalMs) % kMillisecondsPerDayInt;

  DateTimeFields fields;
  const CivilDate date = CivilFromDays(dayNumber + kDayZeroFromUnixEpoch);
  fields.year = date.year;
  fields.month = date.month;
  fields.day = date.day;
  fields.millisecond = static_cast<int>(timeMs % 1000);
  timeMs /= 1000;
  fields.second = static_cast<int>(timeMs % 60);
  timeMs /= 60;
  fields.minute = static_cast<int>(timeMs % 60);
  fields.hour = static_cast<int>(timeMs / 60);
  // Day 0 was a Saturday (7).
  const std::int64_t weekday = ((dayNumber + 6) % 7 + 7) % 7;
  fields.dayOfWeek = static_cast<int>(weekday) + 1;
  return fields;
}

TDateTime CurrentLocalDateTime() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  // A failed conversion gives 0, which is 30 December 1899 at 00:00.
  if (!::localtime_r(&seconds, &local)) return 0;
  // A leap second (tm_sec 60) is clamped to 59 so that IsValidTime accepts it; any other invalid
  // field also gives 0.
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           std::min(local.tm_sec, 59), static_cast<int>(now.tv_usec / 1000))
      .value_or(0);
}

}  // namespace kelvane
