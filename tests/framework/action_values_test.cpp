// The compound values of the actions and their text forms: colours, fonts, script literals, float texts.
#include "framework/action_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "framework_test_helpers.h"

namespace kelvane {
namespace {

// Each case is checked both ways, so the value packs as 0x00BBGGRR with red lowest: 0x00C0DCC0
// gives red 0xC0 = 192, green 0xDC = 220 and blue 0xC0 = 192.
TEST(ActionValuesTest, ColourValuesKeepRedInTheLowByte) {
  struct Case {
    std::int32_t value;
    QColor colour;
  };
  const Case cases[] = {
      {0x000000FF, QColor(255, 0, 0)},
      {0x0000FF00, QColor(0, 255, 0)},
      {0x00FF0000, QColor(0, 0, 255)},
      {0x00C0DCC0, QColor(192, 220, 192)},
  };
  for (const Case& c : cases) {
    // The raw value is streamed after each expectation so that a failing case names itself in the
    // output.
    EXPECT_EQ(ColourFromColorValue(c.value), c.colour) << c.value;
    EXPECT_EQ(ColorValueFromColour(c.colour), c.value) << c.value;
  }
  // A system colour has no fixed value here: it shows as black.
  EXPECT_EQ(ColourFromColorValue(static_cast<std::int32_t>(0xFF00000Fu)), QColor(Qt::black));
}

TEST(ActionValuesTest, FontValueToQtAndBack) {
  FontValue value;
  value.name = "Courier New";
  value.size = 13;
  value.bold = true;
  value.strikeOut = true;
  value.pitch = static_cast<int>(FontPitch::Fixed);
  value.color = 0x00112233;
  const QFont font = value.ToQFont();
  EXPECT_EQ(font.family(), "Courier New");
  EXPECT_EQ(font.pointSize(), 13);
  EXPECT_TRUE(font.bold());
  EXPECT_FALSE(font.italic());
  EXPECT_FALSE(font.underline());
  EXPECT_TRUE(font.strikeOut());
  EXPECT_TRUE(font.fixedPitch());
  // back.color is preset to the same value because a QFont carries no colour, so AssignFrom cannot
  // restore it and the equality below would otherwise fail on that field.
  FontValue back;
  back.color = 0x00112233;
  back.AssignFrom(font);
  EXPECT_EQ(back, value);
  // 0x00112233 reads as red 0x33, green 0x22, blue 0x11, the same low-byte-red order as the colour
  // values.
  EXPECT_EQ(value.Colour(), QColor(0x33, 0x22, 0x11));
}

TEST(ActionValuesTest, ScriptStringLiterals) {
  struct Case {
    const char* text;
    const char* literal;
  };
  const Case cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"l'été", "'l''été'"},
      {"a\r\nb", "'a'#13#10'b'"},
      {"\tx", "#9'x'"},
  };
  // Quotes are doubled inside the literal and control characters become #code outside the quotes,
  // joined with no separator; a text that starts with a control character, such as "\tx", begins
  // with #9 and no empty '' before it.
  for (const Case& c : cases) EXPECT_EQ(ScriptStringLiteral(QString::fromUtf8(c.text)), QString::fromUtf8(c.literal));
}

TEST(ActionValuesTest, FloatTextsReadBackWhatTheyWrote) {
  // The values cover both zero signs, a subnormal (1e-310), the largest double and a fraction with
  // no short decimal form; EXPECT_EQ compares with ==, under which -0.0 equals 0.0, so the sign of
  // zero is not checked here.
  for (const double value : {0.0, -0.0, 0.1, -2.5, 1.0 / 3.0, 1e-310, 1e308, 400000.0,
                             std::numeric_limits<double>::max()}) {
    const auto back = FloatFromText(FloatToText(value));
    ASSERT_TRUE(back.has_value()) << FloatToText(value).toStdString();
    EXPECT_EQ(*back, value);
  }
  EXPECT_EQ(FloatToText(0.5), "0.5");
  // Only a dot is accepted as the decimal separator; a comma, an empty text and a space used as a
  // thousands separator all give no value.
  EXPECT_FALSE(FloatFromText("1,5").has_value());
  EXPECT_FALSE(FloatFromText("").has_value());
  EXPECT_FALSE(FloatFromText("1 000").has_value());
}

}  // namespace
}  // namespace kelvane
