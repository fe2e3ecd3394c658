// RIFF chunk header reading shared by the AVI walk, the header patcher and the structure report.
#include "riff_chunk.h"

#include <array>

namespace kelvane {

std::optional<RiffChunkHeader> ReadRiffChunkHeader(ByteSource& source, std::uint64_t position) {
  position += position & 1u;
  std::array<std::uint8_t, 8> bytes{};
  if (!source.readExact(position, bytes)) return std::nullopt;
  RiffChunkHeader header;
  header.id = ReadLE32(bytes, 0);
  header.length = ReadLE32(bytes, 4);
  header.headerStart = position;
  header.bodyStart = position + 8;
  return header;
}

std::optional<FourCC> ReadFourCCAt(ByteSource& source, std::uint64_t position) {
  std::array<std::uint8_t, 4> bytes{};
  if (!source.readExact(position, bytes)) return std::nullopt;
  return ReadLE32(bytes, 0);
}

}  // namespace kelvane
