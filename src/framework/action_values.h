// The compound values that actions carry (font, rectangle) and the text forms of action values.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kelvane {

// A rectangle as the settings and scripts know it: four edges, Right and Bottom included in the
// numbers as given (no width arithmetic).
struct RectValue {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const RectValue&, const RectValue&) = default;
};

// Font pitch as stored in the settings.
enum class FontPitch : int { Default = 0, Variable = 1, Fixed = 2 };

// A font as the settings keep it. `color` is a colour value in the settings' form 0x00BBGGRR;
// `charset` and `pixelsPerInch` have no meaning for Qt and are kept only to be written back.
struct FontValue {
  QString name = QStringLiteral("Arial");
  int size = 10;  // points
  std::int32_t color = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 1;  // the "default" character set
  int pitch = static_cast<int>(FontPitch::Default);
  int pixelsPerInch = 96;
  friend bool operator==(const FontValue&, const FontValue&) = default;

  QFont ToQFont() const;
  QColor Colour() const;
  void SetColour(const QColor& colour);
  // Name, size, styles and pitch from `font`; the colour and the kept fields stay.
  void AssignFrom(const QFont& font);
};

// Colour value 0x00BBGGRR <-> QColor. A system colour (high byte set) is shown as black.
QColor ColourFromColorValue(std::int32_t color);
std::int32_t ColorValueFromColour(const QColor& colour);

// Decimal integer (blanks around it allowed), or `fallback`.
int IntegerFromText(const QString& text, int fallback);
// Decimal number with the user's decimal separator (the point is always accepted), or `fallback`.
double DoubleFromText(const QString& text, double fallback);
// Trimmed and lower-cased: "true", "vrai", "t", "v" or a non-zero decimal integer; anything else is false.
bool BooleanFromText(const QString& text);
// Items separated by commas, and by blanks outside double quotes; "" inside quotes is one quote.
QStringList CommaTextToList(const QString& text);
// "(left, top, right, bottom)": parentheses and four comma-separated parts, each a number or 0.
std::optional<RectValue> RectFromText(const QString& text);

// The one float text form of the settings and the macro lines: the shortest text that reads back
// the same number, with a point.
QString FloatToText(double value);
std::optional<double> FloatFromText(const QString& text);

// A text as a quoted script literal: quotes doubled, control characters as #n between quoted runs.
QString ScriptStringLiteral(const QString& text);

}  // namespace kelvane
