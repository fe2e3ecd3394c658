// The small tag language of the program's rich labels ("<B>", "<COLOR Red>", "<BR CENTER>", ...): visible text.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// The text a reader sees once the tags are gone: "<" opens a tag and ">" closes it, a "<" inside a
// tag is shown, a BR tag becomes CR LF, an unclosed tag at the end is dropped.
std::string MarkupToPlainText(std::string_view markup);

// Number of UTF-16 code units of a UTF-8 text: the length the program's wide strings measure.
std::size_t WideLength(std::string_view utf8);

// The text as UTF-8: kept when it already is valid UTF-8, otherwise each byte read as Latin-1.
std::string BytesToUtf8(std::string_view bytes);

}  // namespace kelvane
