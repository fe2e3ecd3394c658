// WAV header layout.
#include "wave_header.h"

#include <algorithm>

#include "le_bytes.h"

namespace kelvane {

// The 28 bytes are the RIFF id, size and WAVE id (12), the fmt id and size (8), and the data id
// and size (8); a 16-byte format block gives 44.
std::uint32_t WaveHeaderSize(std::size_t formatBlockSize) { return static_cast<std::uint32_t>(28 + formatBlockSize); }

std::vector<std::uint8_t> BuildWaveHeader(std::span<const std::uint8_t> formatBlock, std::uint32_t soundBytes) {
  const std::uint32_t headerSize = WaveHeaderSize(formatBlock.size());
  std::vector<std::uint8_t> header(headerSize, 0);
  std::span<std::uint8_t> bytes(header);
  WriteLE32(bytes, 0, MakeFourCC("RIFF"));
  // The RIFF size counts every byte after its own first 8: with a 16-byte block and 1000 sound
  // bytes it is 1036.
  WriteLE32(bytes, 4, soundBytes + headerSize - 8);
  WriteLE32(bytes, 8, MakeFourCC("WAVE"));
  WriteLE32(bytes, 12, MakeFourCC("fmt "));
  WriteLE32(bytes, 16, static_cast<std::uint32_t>(formatBlock.size()));
  // The format block sits right after the fmt id and size, so the data id follows at 20 plus its
  // size.
  std::copy(formatBlock.begin(), formatBlock.end(), header.begin() + 20);
  WriteLE32(bytes, 20 + formatBlock.size(), MakeFourCC("data"));
  WriteLE32(bytes, 24 + formatBlock.size(), soundBytes);
  return header;
}

}  // namespace kelvane
