// The date-time value (days since 30 December 1899, the fraction being the time of day) and its calendar.
#pragma once

#include <optional>

namespace kelvane {

using TDateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMillisecondsPerDay = 86400000.0;

struct DateTimeFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 0;  // 1 = Sunday ... 7 = Saturday
};

// Proleptic Gregorian calendar, years 1 to 9999.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);

std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond);
// Date plus time of day; for days before 30 December 1899 the time is subtracted, as the value's sign rule wants.
std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                           int millisecond = 0);

// Splits a value into calendar fields, rounding to the nearest millisecond so that a value made by
// TryEncodeDateTime decodes to exactly the fields it was made from.
DateTimeFields DecodeDateTime(TDateTime value);

// The current local date and time, to the millisecond.
TDateTime CurrentLocalDateTime();

}  // namespace kelvane
