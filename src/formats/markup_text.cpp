// Visible text of marked-up labels and the text-length helpers the report layout needs.
#include "markup_text.h"

#include <cstdint>

namespace kelvane {
namespace {

// Compares an ASCII-uppercased copy, so "br" and "BR CENTER" count as breaks, while "BRX" or " BR"
// (leading space) do not.
bool TagIsLineBreak(std::string_view tag) {
  std::string upper;
  for (char c : tag) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return upper == "BR" || upper.starts_with("BR ");
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    // The sequence needs `extra` continuation bytes after the lead, so fewer than extra + 1 bytes
    // left from `i` means it was cut short.
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
    // 0x10FFFF and UTF-16 surrogates.
    const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string MarkupToPlainText(std::string_view markup) {
  std::string visible;
  std::string tag;
  bool insideTag = false;
  for (char c : markup) {
    if (!insideTag) {
      if (c == '<') {
        insideTag = true;
        tag.clear();
      } else {
        visible += c;
      }
    } else if (c == '>') {
      insideTag = false;
      if (TagIsLineBreak(tag)) visible += "\r\n";
    } else if (c == '<') {
      visible += c;
    } else {
      tag += c;
    }
  }
  return visible;
}

std::size_t WideLength(std::string_view utf8) {
  std::size_t units = 0;
  for (char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Counts lead bytes only, assuming well-formed input: "é😀" (C3 A9, F0 9F 98 80) gives 1 + 2 =
    // 3.
    if ((byte & 0xC0) != 0x80) ++units;  // every character once
    if ((byte & 0xF8) == 0xF0) ++units;  // and characters outside the first plane twice
  }
  return units;
}

std::string BytesToUtf8(std::string_view bytes) {
  // The check covers the whole text, so one stray byte makes every byte above 0x7F convert,
  // including those of valid sequences.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // Latin-1 byte 0xE9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace kelvane
