// The message format texts.
#include "framework/format_text.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Each case pairs a pattern with its arguments. It covers %s and %d taken in order, %% giving one
// percent sign, %1:s picking an argument by index from zero, directives with no argument left or
// unknown letters kept as written, a lone trailing percent sign, and an empty pattern.
TEST(FormatText, ReplacesEachDirectiveWithItsArgument) {
  struct Case {
    const char* pattern;
    QVariantList arguments;
    const char* expected;
  };
  const Case cases[] = {
      {"Conversion de %s (%d)", {"a.avi", 2}, "Conversion de a.avi (2)"},
      {"100%% de %s", {"x"}, "100% de x"},
      {"%1:s puis %0:s", {"a", "b"}, "b puis a"},
      {"%d%s", {7, "z"}, "7z"},
      {"manque %s et %d", {"un"}, "manque un et %d"},
      {"inconnu %x %s", {"y"}, "inconnu %x y"},
      {"fin %", {}, "fin %"},
      {"", {"a"}, ""},
  };
  // The pattern is streamed into each failure message so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(FormatText(QString::fromUtf8(c.pattern), c.arguments), QString::fromUtf8(c.expected)) << c.pattern;
}

}  // namespace
}  // namespace kelvane
