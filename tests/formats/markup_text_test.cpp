// Visible text of marked-up labels and the text-length helpers.
#include "formats/markup_text.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(MarkupText, TagsDisappearAndLineBreaksBecomeCrLf) {
  struct Case {
    const char* markup;
    const char* visible;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<B>bold</B> plain", "bold plain"},
      {"<COLOR maroon>x</COLOR>", "x"},
      {"title<BR CENTER>next", "title\r\nnext"},
      {"a<br>b", "a\r\nb"},
      {"a<BRA>b", "ab"},
      {"<COLOR Red>>>> junk</COLOR>", ">>> junk"},
      {"<B a<b>c", "<c"},  // a "<" inside a tag is shown and the tag stays open
      {"end <unclosed", "end "},
      {"<LINK closeOptions>Fermer</LINK>", "Fermer"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkupToPlainText(c.markup), c.visible) << c.markup;
}

TEST(MarkupText, WideLengthCountsUtf16Units) {
  EXPECT_EQ(WideLength(""), 0u);
  EXPECT_EQ(WideLength("abc"), 3u);
  EXPECT_EQ(WideLength("Début"), 5u);
  EXPECT_EQ(WideLength("\xF0\x9F\x8E\xA5"), 2u);  // a character outside the first plane
}

TEST(MarkupText, BytesBecomeUtf8) {
  EXPECT_EQ(BytesToUtf8("Lavf59"), "Lavf59");
  EXPECT_EQ(BytesToUtf8("f\xC3\xAAte"), "f\xC3\xAAte");       // already UTF-8
  EXPECT_EQ(BytesToUtf8("f\xEAte"), "f\xC3\xAAte");           // Latin-1
  EXPECT_EQ(BytesToUtf8("\xC0\x80"), "\xC3\x80\xC2\x80");     // overlong form is not UTF-8
  EXPECT_EQ(BytesToUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // nor is a surrogate
}

}  // namespace
}  // namespace kelvane
