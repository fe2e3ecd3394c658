// Reading RIFF chunk headers from a byte source: identifier, declared length and where the body lies.
#pragma once

#include <cstdint>
#include <optional>

#include "byte_source.h"
#include "le_bytes.h"

namespace kelvane {

// How deep lists may nest before a walker stops descending: an AVI file needs four levels (RIFF,
// hdrl, strl, their chunks), so anything near this is damage or a trap, and a walk that followed
// thousands of levels would exhaust the stack.
inline constexpr int kMaxRiffNesting = 32;

struct RiffChunkHeader {
  FourCC id = 0;
  std::uint32_t length = 0;    // declared body length, without the pad byte
  std::uint64_t headerStart = 0;
  std::uint64_t bodyStart = 0;

  std::uint64_t bodyEnd() const { return bodyStart + length; }
  // Where the next chunk starts: bodies are padded to an even length.
  std::uint64_t next() const { return bodyStart + length + (length & 1u); }
};

// Reads the 8-byte header at `position` (moved up to the next even offset first, since chunks
// are word-aligned). Nothing when the 8 bytes are not all there.
std::optional<RiffChunkHeader> ReadRiffChunkHeader(ByteSource& source, std::uint64_t position);

// Reads a 4-character code (a form or list type) at `position`.
std::optional<FourCC> ReadFourCCAt(ByteSource& source, std::uint64_t position);

}  // namespace kelvane
