// Date-time patterns ("ddddd", "tt", "yyyymmdd hh.nn.ss", ...) turned into text with the user's regional settings.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "date_time.h"

namespace kelvane {

// The user's date and time conventions. Texts are UTF-8. Day names start with Sunday.
struct RegionalSettings {
  std::string shortDateFormat;
  std::string longDateFormat;
  std::string shortTimeFormat;
  std::string longTimeFormat;
  std::string dateSeparator;
  std::string timeSeparator;
  std::string timeAMString;
  std::string timePMString;
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
  std::array<std::string, 7> shortDayNames;
  std::array<std::string, 7> longDayNames;

  // French conventions: dd/mm/yyyy, "dddd d mmmm yyyy", hh:nn, hh:nn:ss, French names.
  static const RegionalSettings& French();
};

// The user's regional settings, process-wide: French until the program sets them from the locale.
// Readers get a snapshot that stays valid while another thread sets new settings.
std::shared_ptr<const RegionalSettings> UserRegionalSettings();
void SetUserRegionalSettings(RegionalSettings settings);

// Formats `value` by `pattern`:
//   d dd ddd dddd ddddd dddddd   day, day with zero, short / long day name, short / long date
//   m mm mmm mmmm                month, with zero, short / long name; minutes right after h or hh
//   yy yyyy                      two- / four-digit year
//   h hh  n nn  s ss  z zzz      hour, minute, second, millisecond (without / with zeros)
//   t tt  c                      short / long time; short date followed by the long time
//   am/pm a/p ampm               12-hour marker (and 12-hour h)
//   / :                          the regional separators
//   'text' "text"                copied as it stands
// Every other character is copied. An empty pattern means "c".
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const RegionalSettings& settings = RegionalSettings::French());

}  // namespace kelvane
