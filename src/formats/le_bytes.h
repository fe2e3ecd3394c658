// Little-endian field readers and writers over byte spans: the one place bytes become numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvane {

// Every reader takes the field's offset and returns 0 when the field does not fit in the span,
// so a short buffer can never be read past its end.
inline std::uint8_t ReadU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return offset < bytes.size() ? bytes[offset] : std::uint8_t{0};
}

inline std::uint16_t ReadLE16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t ReadLE32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::uint64_t ReadLE64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 8) return 0;
  return static_cast<std::uint64_t>(ReadLE32(bytes, offset)) |
         (static_cast<std::uint64_t>(ReadLE32(bytes, offset + 4)) << 32);
}

inline std::int16_t ReadLE16Signed(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(ReadLE16(bytes, offset));
}

inline std::int32_t ReadLE32Signed(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(ReadLE32(bytes, offset));
}

// Writers do nothing when the field does not fit.
inline void WriteLE16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return;
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLE32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return;
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void WriteLE64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 8) return;
  for (std::size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A four-character code: the first character sits in the lowest byte.
using FourCC = std::uint32_t;

constexpr FourCC MakeFourCC(const char (&text)[5]) {
  return static_cast<FourCC>(static_cast<std::uint8_t>(text[0])) |
         (static_cast<FourCC>(static_cast<std::uint8_t>(text[1])) << 8) |
         (static_cast<FourCC>(static_cast<std::uint8_t>(text[2])) << 16) |
         (static_cast<FourCC>(static_cast<std::uint8_t>(text[3])) << 24);
}

inline FourCC FourCCFromText(std::string_view text) {
  FourCC code = 0;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i)
    code |= static_cast<FourCC>(static_cast<std::uint8_t>(text[i])) << (8 * i);
  return code;
}

// The four bytes as characters, exactly as stored.
inline std::string FourCCToText(FourCC code) {
  std::string text(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

// The four bytes as characters with every control byte (below 32) shown as a space; bytes above
// 127 are taken as Latin-1 so that the text stays valid UTF-8.
inline std::string FourCCToPrintable(FourCC code) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>((code >> (8 * i)) & 0xFF);
    if (byte < 32) {
      text += ' ';
    } else if (byte < 128) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

inline char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace kelvane
