// Case-insensitive placeholder replacement for the title, subtitle and name templates.
#include "text_replace.h"

#include <cstddef>

namespace kelvane {
namespace {

// Folds only the ASCII letters A to Z; any other byte, including each byte of a UTF-8 accented
// letter, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Requires position <= text.size(), so the subtraction cannot wrap; a code longer than the rest of
// the text fails before any byte is compared.
bool MatchesNoCaseAt(std::string_view text, std::size_t position, std::string_view code) {
  if (text.size() - position < code.size()) return false;
  for (std::size_t i = 0; i < code.size(); ++i)
    if (LowerAscii(text[position + i]) != LowerAscii(code[i])) return false;
  return true;
}

}  // namespace

void ReplaceAllNoCaseInto(std::string_view text, std::string_view code, std::string_view value, std::string& result) {
  result.clear();
  if (code.empty()) {
    result.append(text);
    return;
  }
  std::size_t copiedUpTo = 0;
  std::size_t position = 0;
  // After a match the scan jumps past the whole code, so occurrences never overlap: "aaa" with
  // code "aa" and value "X" gives "Xa".
  while (position < text.size()) {
    if (MatchesNoCaseAt(text, position, code)) {
      // Unmatched text is appended in runs from copiedUpTo rather than byte by byte.
      result.append(text.substr(copiedUpTo, position - copiedUpTo));
      result.append(value);
      position += code.size();
      copiedUpTo = position;
    } else {
      ++position;
    }
  }
  // The tail after the last match, or the whole text when nothing matched.
  result.append(text.substr(copiedUpTo));
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view code, std::string_view value) {
  std::string result;
  ReplaceAllNoCaseInto(text, code, value, result);
  return result;
}

}  // namespace kelvane
