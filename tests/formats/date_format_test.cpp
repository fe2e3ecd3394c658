// Tests of the date-time pattern formatter with French settings and with settings made for the test.
#include "formats/date_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kelvane {
namespace {

struct Moment {
  int year, month, day, hour, minute, second, millisecond;
};

// Encodes the moment. An invalid moment fails the current test through EXPECT_TRUE and falls back
// to 0, which decodes as 1899-12-30 at midnight, so the row still runs and also reports a
// formatting mismatch.
TDateTime At(const Moment& m) {
  const std::optional<TDateTime> value =
      TryEncodeDateTime(m.year, m.month, m.day, m.hour, m.minute, m.second, m.millisecond);
  EXPECT_TRUE(value.has_value());
  return value.value_or(0);
}

// One table row: the pattern, the moment to format and the exact string expected. The fields point
// at string literals, so the tables own no memory.
struct PatternCase {
  const char* pattern;
  Moment moment;
  const char* expected;
};

// Walks the half-open range [begin, end). SCOPED_TRACE adds the pattern to every failure message,
// so a failing row in a long table names itself.
void ExpectPatterns(const PatternCase* begin, const PatternCase* end, const RegionalSettings& settings) {
  for (const PatternCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(testing::Message() << "pattern \"" << c->pattern << "\"");
    EXPECT_EQ(FormatDateTime(c->pattern, At(c->moment), settings), c->expected);
  }
}

// Sunday 12 June 2005, 14:05:33.047.
constexpr Moment kSunday{2005, 6, 12, 14, 5, 33, 47};

// With French settings, "ddddd" is the short date, "dddddd" the long date with day and month
// names, "tt" the long time and "t" the short time, and "/" and ":" print as the settings'
// separators. "d" and "h" have no padding, so 5 January gives "5/01/2005". "mm" after an hour is
// minutes. Years 1 and 9999 are the ends of the encodable range.
TEST(FormatDateTime, PatternsOfTheProgram) {
  const PatternCase cases[] = {
      {"ddddd", kSunday, "12/06/2005"},
      {"tt", kSunday, "14:05:33"},
      {"dddddd", kSunday, "dimanche 12 juin 2005"},
      {"ddddd tt", kSunday, "12/06/2005 14:05:33"},
      {"dddddd tt", kSunday, "dimanche 12 juin 2005 14:05:33"},
      {"d mmm yyyy", kSunday, "12 juin 2005"},
      {"d mmm yyyy", {2004, 2, 3, 0, 0, 0, 0}, "3 févr. 2004"},
      {"ddddd t", kSunday, "12/06/2005 14:05"},
      {"yyyymmdd hh.nn.ss", kSunday, "20050612 14.05.33"},
      {"yyyymmdd hh.nn.ss", {1999, 1, 2, 3, 4, 5, 0}, "19990102 03.04.05"},
      {"dd.mm.yyyy_hh.nn.ss", kSunday, "12.06.2005_14.05.33"},
      {"dddddd 'à' hh:mm:ss", kSunday, "dimanche 12 juin 2005 à 14:05:33"},
      {"dddddd 'à' hh:mm:ss", {2007, 8, 1, 9, 7, 8, 0}, "mercredi 1 août 2007 à 09:07:08"},
      {"d/mm/yyyy", kSunday, "12/06/2005"},
      {"d/mm/yyyy", {2005, 1, 5, 0, 0, 0, 0}, "5/01/2005"},
      {"h:mm:ss", kSunday, "14:05:33"},
      {"h:mm:ss", {2005, 1, 5, 9, 7, 8, 0}, "9:07:08"},
      {"yyyy-mm-dd hh:nn:ss", kSunday, "2005-06-12 14:05:33"},
      {"yyyy-mm-dd hh:nn:ss", {1899, 12, 29, 12, 30, 0, 0}, "1899-12-29 12:30:00"},
      {"dddddd", {1, 1, 1, 0, 0, 0, 0}, "lundi 1 janvier 0001"},
      {"dddddd", {9999, 12, 31, 23, 59, 59, 999}, "vendredi 31 décembre 9999"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

// A run longer than a letter's longest meaning falls back to that meaning: seven d act as six,
// five m as four, "yyy" prints four digits, "hhh" two, "zz" acts as "z" and "zzzz" as "zzz", and
// "ttt" as "tt". "y" and "yy" print the last two digits, so year 1 gives "01".
TEST(FormatDateTime, FieldLettersAndCounts) {
  const PatternCase cases[] = {
      {"d", {2005, 6, 2, 0, 0, 0, 0}, "2"},
      {"dd", {2005, 6, 2, 0, 0, 0, 0}, "02"},
      {"ddd", kSunday, "dim."},
      {"dddd", kSunday, "dimanche"},
      {"ddddddd", kSunday, "dimanche 12 juin 2005"},
      {"m", kSunday, "6"},
      {"mm", kSunday, "06"},
      {"mmm", {2005, 7, 1, 0, 0, 0, 0}, "juil."},
      {"mmmm", {2005, 8, 1, 0, 0, 0, 0}, "août"},
      {"mmmmm", {2005, 2, 1, 0, 0, 0, 0}, "février"},
      {"y", kSunday, "05"},
      {"yy", {2000, 1, 1, 0, 0, 0, 0}, "00"},
      {"yyy", kSunday, "2005"},
      {"yyyy", {987, 1, 1, 0, 0, 0, 0}, "0987"},
      {"yy", {1, 1, 1, 0, 0, 0, 0}, "01"},
      {"h", {2005, 6, 12, 7, 8, 9, 5}, "7"},
      {"hhh", {2005, 6, 12, 7, 8, 9, 5}, "07"},
      {"n", {2005, 6, 12, 7, 8, 9, 5}, "8"},
      {"nnn", {2005, 6, 12, 7, 8, 9, 5}, "08"},
      {"s", {2005, 6, 12, 7, 8, 9, 5}, "9"},
      {"sss", {2005, 6, 12, 7, 8, 9, 5}, "09"},
      {"z", {2005, 6, 12, 7, 8, 9, 5}, "5"},
      {"zz", {2005, 6, 12, 7, 8, 9, 5}, "5"},
      {"zzz", {2005, 6, 12, 7, 8, 9, 5}, "005"},
      {"zzzz", kSunday, "047"},
      {"t", kSunday, "14:05"},
      {"ttt", kSunday, "14:05:33"},
      // Pattern letters work in either case; a run is made of one and the same character only.
      {"DD/MM/YYYY", kSunday, "12/06/2005"},
      {"Dd", kSunday, "1212"},
      {"mM", kSunday, "66"},
      {"MMMM", kSunday, "juin"},
      {"HH:NN:SS", kSunday, "14:05:33"},
      {"DDDDD", kSunday, "12/06/2005"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

// An empty pattern acts as "c", and a doubled "c" acts as one: the short date, then a space and
// the long time. The time part is dropped only when hour, minute and second are all zero. Text
// after "c" is still copied, as the "!" row shows.
TEST(FormatDateTime, DateAndTimeTogether) {
  const PatternCase cases[] = {
      {"", kSunday, "12/06/2005 14:05:33"},
      {"c", kSunday, "12/06/2005 14:05:33"},
      {"cc", kSunday, "12/06/2005 14:05:33"},
      {"", {2005, 6, 12, 0, 0, 0, 0}, "12/06/2005"},
      {"c", {2005, 6, 12, 0, 0, 0, 999}, "12/06/2005"},  // milliseconds alone do not show the time
      {"c", {2005, 6, 12, 0, 0, 1, 0}, "12/06/2005 00:00:01"},
      {"c!", {1899, 12, 30, 0, 0, 0, 0}, "30/12/1899!"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

// "m" is read as minutes when the last field letter before it was an hour. Quoted text,
// punctuation and UTF-8 bytes are skipped in that search, but any other ASCII letter breaks the
// link. In "hh:mm mmm" the letter before "mmm" is "m", not "h", so it is the month name again.
TEST(FormatDateTime, MonthAfterHourMeansMinutes) {
  const PatternCase cases[] = {
      {"hh mm", kSunday, "14 05"},
      {"h:m", kSunday, "14:5"},
      {"hh'x'mm", kSunday, "14x05"},     // quoted text does not count as a letter
      {"hh - mm", kSunday, "14 - 05"},   // nor does punctuation
      {"hh é mm", kSunday, "14 é 05"},   // nor do bytes of UTF-8 characters
      {"hh x mm", kSunday, "14 x 06"},   // any other letter does
      {"hh d mm", kSunday, "14 12 06"},
      {"hh:nn mm", kSunday, "14:05 06"},
      {"mm/dd hh:mm", kSunday, "06/12 14:05"},
      {"hhmmmm", kSunday, "1405"},  // minutes never take more than two digits
      {"hh:mm mmm", kSunday, "14:05 juin"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

// A marker turns the hour next to it into 12-hour form, so hour 0 prints 12 and 12:00 is PM.
// "am/pm" and "a/p" copy the letter case written in the pattern, as in "Am/pM" giving "pM". "ampm"
// prints the settings' AM and PM strings. A marker before the hour also counts. "aaa" between the
// hour and the marker does not block the link. Quoted markers are plain text.
TEST(FormatDateTime, TwelveHourClock) {
  const PatternCase cases[] = {
      {"h:nn am/pm", kSunday, "2:05 pm"},
      {"hh:nn AM/PM", {2005, 6, 12, 0, 30, 0, 0}, "12:30 AM"},
      {"hh:nn AM/PM", {2005, 6, 12, 12, 0, 0, 0}, "12:00 PM"},
      {"hh:nn AM/PM", {2005, 6, 12, 11, 59, 0, 0}, "11:59 AM"},
      {"hh:nn AM/PM", {2005, 6, 12, 23, 1, 0, 0}, "11:01 PM"},
      {"h Am/pM", kSunday, "2 pM"},
      {"h a/p", kSunday, "2 p"},
      {"h A/P", {2005, 6, 12, 9, 0, 0, 0}, "9 A"},
      {"h ampm", kSunday, "2 PM"},
      {"h AmPm", {2005, 6, 12, 3, 0, 0, 0}, "3 AM"},
      {"h:mm:ss am/pm", kSunday, "2:05:33 pm"},
      {"AMPM h:nn", kSunday, "PM 2:05"},  // a marker before the hour also counts
      {"hh h am/pm", kSunday, "14 2 pm"},  // only the hour right before the marker
      {"hh 'am/pm'", kSunday, "14 am/pm"},
      {"hh \"a/p\"", kSunday, "14 a/p"},
      {"hh aaa am/pm", kSunday, "02 dim. pm"},
      {"hh:nn", {2005, 6, 12, 0, 30, 0, 0}, "00:30"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

// A run of a that is not a marker counts its length: four letters give the long day name and three
// the short one. Five letters give the long name plus a literal "a". One or two letters are copied
// as text. In "am", the "m" is read on its own as the month.
TEST(FormatDateTime, LetterAWithoutAMarker) {
  const PatternCase cases[] = {
      {"aaaa", kSunday, "dimanche"},
      {"AAAA d", kSunday, "dimanche 12"},
      {"aaa", kSunday, "dim."},
      {"aaaaa", kSunday, "dimanchea"},
      {"a", kSunday, "a"},
      {"aa", kSunday, "aa"},
      {"a/", kSunday, "a/"},
      {"am", kSunday, "a6"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

// Single and double quotes both start literal text. Inside single quotes a double quote is plain,
// and the reverse also holds. "''" is an empty quote, so "'it''s'" is two quoted pieces joined. An
// unclosed quote runs to the end of the pattern. Characters that are not pattern letters,
// including UTF-8 bytes, are copied unchanged.
TEST(FormatDateTime, QuotedTextAndOtherCharacters) {
  const PatternCase cases[] = {
      {"'dd' dd", kSunday, "dd 12"},
      {"\"yyyy\"", kSunday, "yyyy"},
      {"'it''s'", kSunday, "its"},
      {"\"it's\" d", kSunday, "it's 12"},
      {"'l\"heure' h", kSunday, "l\"heure 14"},
      {"d 'unclosed mm", kSunday, "12 unclosed mm"},
      {"d \"", kSunday, "12 "},
      {"''d", kSunday, "12"},
      {"é d ü", kSunday, "é 12 ü"},
      {"[d]#,;-_ xqw", kSunday, "[12]#,;-_ xqw"},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), RegionalSettings::French());
}

TEST(FormatDateTime, SeparatorsComeFromTheSettings) {
  // Outside quotes, "/" and ":" are replaced by the settings' separators, whether they come from
  // the pattern or from a settings pattern such as the short date. Inside quotes they stay as
  // written.
  RegionalSettings settings = RegionalSettings::French();
  settings.dateSeparator = "-";
  settings.timeSeparator = "h";
  const PatternCase withOthers[] = {
      {"ddddd", kSunday, "12-06-2005"},
      {"tt", kSunday, "14h05h33"},
      {"dd/mm", kSunday, "12-06"},
      {"'dd/mm'", kSunday, "dd/mm"},
  };
  ExpectPatterns(std::begin(withOthers), std::end(withOthers), settings);

  // Empty separators remove "/" and ":" entirely instead of printing a default.
  settings.dateSeparator.clear();
  settings.timeSeparator.clear();
  const PatternCase withNone[] = {
      {"dd/mm/yyyy", kSunday, "12062005"},
      {"hh:nn:ss", kSunday, "140533"},
  };
  ExpectPatterns(std::begin(withNone), std::end(withNone), settings);
}

// A settings pattern may refer to other settings patterns only one level deep. A reference that
// would be a third level prints nothing. "ddddd" expands to the short date "ddddd", whose inner
// copy is empty. "c" at the top gives the empty date, the space and the empty time, hence " ".
TEST(FormatDateTime, NestedSettingsPatternsStopAtTwoLevels) {
  RegionalSettings settings = RegionalSettings::French();
  settings.shortDateFormat = "ddddd";
  settings.longDateFormat = "dddddd x";
  settings.shortTimeFormat = "c";
  settings.longTimeFormat = "tt";
  const PatternCase cases[] = {
      {"ddddd", kSunday, ""},
      {"dddddd", kSunday, " x"},
      {"t|tt", kSunday, " |"},  // t: "c" whose own date and time patterns are a third level
      {"c", kSunday, " "},
  };
  ExpectPatterns(std::begin(cases), std::end(cases), settings);

  // "dd" inside the short date still prints, but its "tt" would be a third level. Reached
  // directly, "tt" is only the second level, so the long time pattern prints in full.
  settings.shortDateFormat = "dd tt";
  settings.longTimeFormat = "hh'h'nn";
  EXPECT_EQ(FormatDateTime("ddddd", At(kSunday), settings), "12 ");  // tt would be a third level
  EXPECT_EQ(FormatDateTime("tt", At(kSunday), settings), "14h05");
}

// Name arrays are indexed from zero, with Sunday at index 0 of the day names and June at index 5
// of the month names. "AMPM" takes its text from timeAMString and timePMString. An empty pattern
// uses the short date and long time patterns from the settings.
TEST(FormatDateTime, SettingsDrivePatternsAndNames) {
  RegionalSettings settings = RegionalSettings::French();
  settings.shortDateFormat = "yyyy/mm/dd";
  settings.longTimeFormat = "h:nn:ss AMPM";
  settings.timeAMString = "matin";
  settings.timePMString = "soir";
  settings.longDayNames[0] = "Sonntag";
  settings.shortMonthNames[5] = "Jun";
  EXPECT_EQ(FormatDateTime("", At(kSunday), settings), "2005/06/12 2:05:33 soir");
  EXPECT_EQ(FormatDateTime("tt", At({2005, 6, 12, 9, 1, 2, 0}), settings), "9:01:02 matin");
  EXPECT_EQ(FormatDateTime("dddd d mmm", At(kSunday), settings), "Sonntag 12 Jun");
}

// NaN decodes to all-zero fields. Numbers print as zero-padded zeros. Day 0 and month 0 have no
// names and print as empty strings, leaving only the space.
TEST(FormatDateTime, NotANumberGivesZeroFields) {
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", std::nan("")), "00/00/0000 00:00:00.000");
  EXPECT_EQ(FormatDateTime("dddd mmmm", std::nan("")), " ");
}

}  // namespace
}  // namespace kelvane
