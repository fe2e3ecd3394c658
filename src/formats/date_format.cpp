// Date-time patterns turned into text: the French regional settings and the pattern formatter.
#include "date_format.h"

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace kelvane {

// Built once, on the first call, by the initialiser of a function-local static; every later call
// returns the same object.
const RegionalSettings& RegionalSettings::French() {
  static const RegionalSettings settings = [] {
    RegionalSettings french;
    french.shortDateFormat = "dd/mm/yyyy";
    french.longDateFormat = "dddd d mmmm yyyy";
    french.shortTimeFormat = "hh:nn";
    french.longTimeFormat = "hh:nn:ss";
    french.dateSeparator = "/";
    french.timeSeparator = ":";
    french.timeAMString = "AM";
    french.timePMString = "PM";
    // Month names are read at month − 1 and day names at dayOfWeek − 1 through NameAt, so the day
    // arrays start with Sunday to match DateTimeFields.
    french.shortMonthNames = {"janv.", "févr.", "mars", "avr.", "mai", "juin",
                              "juil.", "août", "sept.", "oct.", "nov.", "déc."};
    french.longMonthNames = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                             "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
    french.shortDayNames = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};
    french.longDayNames = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
    return french;
  }();
  return settings;
}

namespace {
// The mutex guards only the pointer: the settings it points to are const and are never changed in
// place.
std::mutex gUserSettingsMutex;
std::shared_ptr<const RegionalSettings> gUserSettings;
}  // namespace

std::shared_ptr<const RegionalSettings> UserRegionalSettings() {
  std::lock_guard lock(gUserSettingsMutex);
  // The first reader before any SetUserRegionalSettings call installs a copy of the French
  // settings.
  if (!gUserSettings) gUserSettings = std::make_shared<const RegionalSettings>(RegionalSettings::French());
  return gUserSettings;
}

void SetUserRegionalSettings(RegionalSettings settings) {
  // The new settings are built before the lock is taken; a reader still holding the old pointer
  // keeps the old settings alive until it drops them.
  auto replacement = std::make_shared<const RegionalSettings>(std::move(settings));
  std::lock_guard lock(gUserSettingsMutex);
  gUserSettings = std::move(replacement);
}

namespace {

// A pattern may name another pattern of the settings (ddddd, tt, c, ...), which may name another in turn;
// only two levels are expanded so that a settings value naming itself cannot loop.
constexpr int kMaxPatternDepth = 2;

// ASCII only: the bytes of UTF-8 letters such as é are neither upper-cased nor counted as letters,
// so they reach the default case and are copied.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Case-insensitive test that `text` starts at `pos` with the upper-case `word`.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
  // Callers pass pos no greater than text.size(), so the unsigned subtraction does not wrap.
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (UpperAscii(text[pos + i]) != word[i]) return false;
  }
  return true;
}

bool StartsWithAmPmMarker(std::string_view text, std::size_t pos) {
  return StartsWithNoCase(text, pos, "AM/PM") || StartsWithNoCase(text, pos, "A/P") ||
         StartsWithNoCase(text, pos, "AMPM");
}

// Looks ahead from `pos` to the next hour letter (h): does an am/pm marker (outside quotes) come first?
bool AmPmMarkerFollows(std::string_view pattern, std::size_t pos) {
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '\'' || c == '"') {
      // An unclosed quote makes the rest of the pattern literal text, so no marker can follow.
      const std::size_t closing = pattern.find(c, pos + 1);
      if (closing == std::string_view::npos) return false;
      pos = closing + 1;
      continue;
    }
    // Stops at the next hour: in "hh h am/pm" the first hh sees the second h and stays on the
    // 24-hour clock, while that second h sees the marker.
    if (c == 'h' || c == 'H') return false;
    if ((c == 'a' || c == 'A') && StartsWithAmPmMarker(pattern, pos)) return true;
    ++pos;
  }
  return false;
}

template <std::size_t N>
const std::string& NameAt(const std::array<std::string, N>& names, int oneBasedIndex) {
  // An index out of range, such as month 0 from a NaN value, yields this empty name instead of
  // reading outside the array.
  static const std::string kNone;
  if (oneBasedIndex < 1 || static_cast<std::size_t>(oneBasedIndex) > N) return kNone;
  return names[static_cast<std::size_t>(oneBasedIndex - 1)];
}

class PatternWriter {
 public:
  PatternWriter(DateTimeFields fields, const RegionalSettings& settings)
      : fields_(fields), settings_(settings) {}

  // The top call has depth 0; "ddddd" writes shortDateFormat at depth 1, and any pattern that one
  // names would be asked for at depth 2 and write nothing.
  void Write(std::string_view pattern, int depth) {
    if (pattern.empty() || depth >= kMaxPatternDepth) return;
    // Holds the last letter token read; a space or ':' leaves it alone, so in "h mm" and "hh:mm"
    // the m's become minutes.
    char lastLetter = ' ';
    // Once an am/pm marker has been seen at this level every later hour is on the 12-hour clock,
    // so "AMPM h:nn" works as well as "h:nn AMPM".
    bool twelveHourClock = false;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
      // A run is made only of the very same character, so "dD" is two runs of one character each,
      // even though both are read as D.
      const char starter = pattern[pos++];
      char token = UpperAscii(starter);
      if (IsAsciiLetter(starter)) {
        // Only the first character of a run is renamed, and lastLetter then becomes N, so a later
        // m with no h just before it is a month again.
        if (token == 'M' && lastLetter == 'H') token = 'N';
        lastLetter = token;
      }
      // Length of the run of exactly this character, the starter included; consumes the run.
      const auto takeRun = [&] {
        int count = 1;
        while (pos < pattern.size() && pattern[pos] == starter) {
          ++pos;
          ++count;
        }
        return count;
      };
      switch (token) {
        case 'Y': {
          const int count = takeRun();
          // y and yy give the year modulo 100 in two digits (2024 gives "24"); three or more y's
          // give at least four digits.
          if (count <= 2) {
            AppendNumber(fields_.year % 100, 2);
          } else {
            AppendNumber(fields_.year, 4);
          }
          break;
        }
        case 'M': {
          const int count = takeRun();
          if (count <= 2) {
            // m gives "3" and mm gives "03"; three m's give the short name and four or more the
            // long one.
            AppendNumber(fields_.month, count);
          } else if (count == 3) {
            text_ += NameAt(settings_.shortMonthNames, fields_.month);
          } else {
            text_ += NameAt(settings_.longMonthNames, fields_.month);
          }
          break;
        }
        case 'D': {
          const int count = takeRun();
          if (count <= 2) {
            AppendNumber(fields_.day, count);
          } else if (count == 3) {
            text_ += NameAt(settings_.shortDayNames, fields_.dayOfWeek);
          } else if (count == 4) {
            text_ += NameAt(settings_.longDayNames, fields_.dayOfWeek);
          } else if (count == 5) {
            // Five d's give the short date and six or more the long date, each written from the
            // settings one level deeper.
            Write(settings_.shortDateFormat, depth + 1);
          } else {
            Write(settings_.longDateFormat, depth + 1);
          }
          break;
        }
        case 'H': {
          const int count = takeRun();
          // The look-ahead is needed because the marker usually comes after the hour; once it sets
          // the flag, the flag stays set for the rest of this level.
          if (AmPmMarkerFollows(pattern, pos)) twelveHourClock = true;
          int hour = fields_.hour;
          if (twelveHourClock) {
            // 0 becomes 12 and 13..23 become 1..11, while 12 stays 12: 13:05 under "h:nn am/pm"
            // gives "1:05 pm".
            if (hour == 0) {
              hour = 12;
            } else if (hour > 12) {
              hour -= 12;
            }
          }
          // Three or more h's are padded like hh.
          AppendNumber(hour, count > 2 ? 2 : count);
          break;
        }
        case 'N': {
          const int count = takeRun();
          AppendNumber(fields_.minute, count > 2 ? 2 : count);
          break;
        }
        case 'S': {
          const int count = takeRun();
          AppendNumber(fields_.second, count > 2 ? 2 : count);
          break;
        }
        case 'Z': {
          const int count = takeRun();
          // z and zz give the milliseconds with no padding, and zzz or more give three digits ("7"
          // against "007").
          AppendNumber(fields_.millisecond, count < 3 ? 1 : 3);
          break;
        }
        case 'T': {
          const int count = takeRun();
          // t gives the short time and tt or more the long time.
          Write(count == 1 ? settings_.shortTimeFormat : settings_.longTimeFormat, depth + 1);
          break;
        }
        case 'C': {
          takeRun();
          Write(settings_.shortDateFormat, depth + 1);
          // Only the hour, minute and second are tested, so exact midnight and a moment with only
          // milliseconds both get the date alone.
          if (fields_.hour != 0 || fields_.minute != 0 || fields_.second != 0) {
            text_ += ' ';
            Write(settings_.longTimeFormat, depth + 1);
          }
          break;
        }
        // Reached for both a and A; WriteMarker decides what the letters mean and how many of them
        // to consume.
        case 'A':
          WriteMarker(pattern, pos, starter, twelveHourClock);
          break;
        case '/':
          text_ += settings_.dateSeparator;
          break;
        case ':':
          text_ += settings_.timeSeparator;
          break;
        case '\'':
        case '"': {
          // The search starts after the opening quote and looks only for the same kind of quote,
          // so the other kind is copied inside; a missing close copies the rest of the pattern.
          const std::size_t closing = pattern.find(starter, pos);
          const std::size_t end = closing == std::string_view::npos ? pattern.size() : closing;
          text_ += pattern.substr(pos, end - pos);
          pos = closing == std::string_view::npos ? pattern.size() : closing + 1;
          break;
        }
        default:
          // Any other byte, UTF-8 bytes included, is copied one at a time.
          text_ += starter;
          break;
      }
    }
  }

  // Moves the text out, so it is meant to be called once, after Write.
  std::string Take() { return std::move(text_); }

 private:
  // An "a" at pos - 1: am/pm, a/p, ampm, aaaa, aaa, or a plain letter.
  void WriteMarker(std::string_view pattern, std::size_t& pos, char starter, bool& twelveHourClock) {
    // pos is already past the 'a', so start is the index of the 'a' itself.
    const std::size_t start = pos - 1;
    const bool afternoon = fields_.hour >= 12;
    // Prefixes that overlap are tested longest first: aaaa comes before aaa, or "aaaa" would give
    // a short day name followed by a literal a.
    if (StartsWithNoCase(pattern, start, "AM/PM")) {
      // At 15:00, "am/pm" gives "pm" and "AM/PM" gives "PM": the two letters are copied from the
      // pattern.
      text_ += pattern.substr(afternoon ? start + 3 : start, 2);  // in the pattern's own letter case
      pos = start + 5;
      twelveHourClock = true;
    } else if (StartsWithNoCase(pattern, start, "A/P")) {
      // At 15:00, "a/p" gives "p": the letter after the slash.
      text_ += pattern[afternoon ? start + 2 : start];
      pos = start + 3;
      twelveHourClock = true;
    } else if (StartsWithNoCase(pattern, start, "AMPM")) {
      // ampm is the only marker whose text comes from the settings.
      text_ += afternoon ? settings_.timePMString : settings_.timeAMString;
      pos = start + 4;
      twelveHourClock = true;
    } else if (StartsWithNoCase(pattern, start, "AAAA")) {
      // The day-name forms do not switch the hour to the 12-hour clock.
      text_ += NameAt(settings_.longDayNames, fields_.dayOfWeek);
      pos = start + 4;
    } else if (StartsWithNoCase(pattern, start, "AAA")) {
      text_ += NameAt(settings_.shortDayNames, fields_.dayOfWeek);
      pos = start + 3;
    } else {
      // A lone a is copied, and pos stays where it is.
      text_ += starter;
    }
  }

  // "%.*d": at least `digits` digits.
  void AppendNumber(int number, int digits) {
    char buffer[32];
    // The precision pads with zeros to at least `digits` digits: −5 with two digits gives "-05",
    // and 32 bytes hold any int.
    const int written = std::snprintf(buffer, sizeof buffer, "%.*d", digits, number);
    if (written > 0) text_.append(buffer, static_cast<std::size_t>(written));
  }

  const DateTimeFields fields_;
  // A reference: the settings passed to FormatDateTime must outlive the writer.
  const RegionalSettings& settings_;
  std::string text_;
};

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const RegionalSettings& settings) {
  PatternWriter writer(DecodeDateTime(value), settings);
  // An empty pattern means "c": the short date, followed by the long time unless the time is
  // midnight.
  writer.Write(pattern.empty() ? std::string_view("c") : pattern, 0);
  return writer.Take();
}

}  // namespace kelvane
