// The compound values that actions carry (font, rectangle) and the text forms of action values.
#include "framework/action_values.h"

#include <QLocale>
#include <cmath>

namespace kelvane {

// A size of 0 or below keeps QFont's default point size. Only Fixed pitch sets the fixed-pitch
// flag.
QFont FontValue::ToQFont() const {
  QFont font(name);
  if (size > 0) font.setPointSize(size);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeOut);
  if (pitch == static_cast<int>(FontPitch::Fixed)) font.setFixedPitch(true);
  return font;
}

QColor FontValue::Colour() const { return ColourFromColorValue(color); }

void FontValue::SetColour(const QColor& colour) { color = ColorValueFromColour(colour); }

// pointSize() is -1 for a font sized in pixels, so `size` keeps its old value then.
void FontValue::AssignFrom(const QFont& font) {
  name = font.family();
  if (font.pointSize() > 0) size = font.pointSize();
  bold = font.bold();
  italic = font.italic();
  underline = font.underline();
  strikeOut = font.strikeOut();
  pitch = static_cast<int>(font.fixedPitch() ? FontPitch::Fixed : FontPitch::Default);
}

// Example: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF. Any bit set in the high byte gives
// black.
QColor ColourFromColorValue(std::int32_t color) {
  const auto bits = static_cast<std::uint32_t>(color);
  if ((bits & 0xFF000000u) != 0) return QColor(Qt::black);
  return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                static_cast<int>((bits >> 16) & 0xFFu));
}

// The alpha is dropped and the high byte is always zero. For example, QColor(255, 0, 0) gives
// 0x000000FF.
std::int32_t ColorValueFromColour(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(rgb.red()) |
                                   (static_cast<std::uint32_t>(rgb.green()) << 8) |
                                   (static_cast<std::uint32_t>(rgb.blue()) << 16));
}

int IntegerFromText(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : fallback;
}

// The user's locale is tried first and then the C locale, so "2.5" reads even where the decimal
// separator is a comma. Group separators are rejected in both, so "1,000" fails in the C locale.
double DoubleFromText(const QString& text, double fallback) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  QLocale user;
  user.setNumberOptions(QLocale::RejectGroupSeparator);
  double value = user.toDouble(trimmed, &ok);
  if (ok) return value;
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  value = c.toDouble(trimmed, &ok);
  return ok ? value : fallback;
}

// Examples: "1" and "-3" are true; "0", "yes" and "" are false.
bool BooleanFromText(const QString& text) {
  const QString word = text.trimmed().toLower();
  if (word == u"true" || word == u"vrai" || word == u"t" || word == u"v") return true;
  bool ok = false;
  const int number = word.toInt(&ok, 10);
  return ok && number != 0;
}

namespace {

// Blanks are the code units 1 to 32; NUL is not a blank.
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= u' '; }

// A double-quoted item starting at `position`: doubled quotes are one quote; without a closing
// quote the item runs to the end. `position` ends after the closing quote.
QString ExtractQuotedItem(const QString& text, qsizetype& position) {
  // Example: at the first quote of `"a""b",c` the item is a"b, and `position` stops at the comma.
  QString item;
  ++position;  // the opening quote
  while (position < text.size()) {
    const QChar c = text[position];
    if (c == u'"') {
      if (position + 1 < text.size() && text[position + 1] == u'"') {
        item += u'"';
        position += 2;
        continue;
      }
      ++position;
      return item;
    }
    item += c;
    ++position;
  }
  return item;
}

}  // namespace

// Trace of "a, b c,": a, then b (ended by the blank), then c, then an empty item for the final
// comma. For "a,,b" an empty item lies between the commas. An empty text gives an empty list.
QStringList CommaTextToList(const QString& text) {
  QStringList items;
  qsizetype position = 0;
  const qsizetype end = text.size();
  while (position < end && IsBlank(text[position])) ++position;
  while (position < end) {
    QString item;
    if (text[position] == u'"') {
      item = ExtractQuotedItem(text, position);
    } else {
      const qsizetype start = position;
      while (position < end && text[position].unicode() > u' ' && text[position] != u',') ++position;
      item = text.mid(start, position - start);
    }
    items.append(item);
    while (position < end && IsBlank(text[position])) ++position;
    if (position < end && text[position] == u',') {
      // Only a comma that is the very last character adds the empty item: "a," gives two items,
      // while "a, " gives one.
      if (position + 1 == end) items.append(QString());
      do {
        ++position;
      } while (position < end && IsBlank(text[position]));
    }
  }
  return items;
}

// Example: "(1, 2,3 ,4)" gives {1, 2, 3, 4}. "(1,2,3)" gives nothing because the third split finds
// no comma. In "(1,2,3,4,5)" the fourth part "4,5" is not a number and becomes 0.
std::optional<RectValue> RectFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.startsWith(u'(') || !trimmed.endsWith(u')') || trimmed.size() < 2) return std::nullopt;
  QString rest = trimmed.mid(1, trimmed.size() - 2);
  std::int32_t numbers[4] = {0, 0, 0, 0};
  for (int index = 0; index < 4; ++index) {
    QString part;
    if (index < 3) {
      const qsizetype comma = rest.indexOf(u',');
      if (comma < 0) return std::nullopt;
      part = rest.left(comma);
      rest = rest.mid(comma + 1);
    } else {
      part = rest;
    }
    numbers[index] = IntegerFromText(part.trimmed(), 0);
  }
  return RectValue{numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString FloatToText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Unlike DoubleFromText, only the point form is read, and a failure gives no value instead of a
// fallback.
std::optional<double> FloatFromText(const QString& text) {
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double value = c.toDouble(text.trimmed(), &ok);
  if (ok) return value;
  return std::nullopt;
}

// Example: "It's" + tab + "ok" gives 'It''s'#9'ok'. A text made only of control characters has no
// quotes at all, so "\n" gives #10.
QString ScriptStringLiteral(const QString& text) {
  QString literal;
  bool inQuotes = false;
  for (const QChar c : text) {
    if (c.unicode() < u' ') {
      if (inQuotes) literal += u'\'';
      inQuotes = false;
      literal += u'#' + QString::number(c.unicode());
      continue;
    }
    if (!inQuotes) literal += u'\'';
    inQuotes = true;
    if (c == u'\'') literal += u'\'';
    literal += c;
  }
  if (inQuotes) literal += u'\'';
  if (literal.isEmpty()) literal = QStringLiteral("''");
  return literal;
}

}  // namespace kelvane
