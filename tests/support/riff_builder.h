// Builds RIFF byte fixtures in tests: chunks, lists and forms with little-endian lengths and pad bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvane::test {

using Bytes = std::vector<std::uint8_t>;

// A chunk: 4-character id, 32-bit length, body, and a pad byte when the body length is odd.
Bytes Chunk(const std::string& id, const Bytes& body);
// Same, with a declared length that need not match the body (for faults), no pad.
Bytes ChunkWithLength(const std::string& id, std::uint32_t declaredLength, const Bytes& body);
// "LIST" or "RIFF" with a type followed by its sub-chunks.
Bytes List(const std::string& type, std::initializer_list<Bytes> children);
Bytes Riff(const std::string& formType, std::initializer_list<Bytes> children);
Bytes Concat(std::initializer_list<Bytes> parts);
// A RIFF "AVI " form holding `depth` lists each inside the one before, `innermost` inside the last.
Bytes NestedLists(int depth, const Bytes& innermost);

// Little-endian field writers for fixture bodies.
void PutLE16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void PutLE32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void PutText(Bytes& bytes, std::size_t offset, const std::string& text);

// A 56-byte stream header with type, handler, scale and rate.
Bytes StreamHeader(const std::string& type, const std::string& handler, std::uint32_t scale, std::uint32_t rate);
// A 40-byte BITMAPINFOHEADER (optionally followed by a 32-byte DVINFO).
Bytes BitmapInfoHeader(std::int32_t width, std::int32_t height, const std::string& compression, bool withDvInfo);
// An 18-byte WAVEFORMATEX for PCM.
Bytes WaveFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample);

// A small type 2 DV AVI (vids/dvsd + auds) and a type 1 one (iavs), movi holding `frames` dummy chunks.
Bytes SmallType2Avi(int frames = 2);
Bytes SmallType1Avi(int frames = 2);

// The positions of the headers of the `id` chunks of an AVI file's first movi list, in file order.
std::vector<std::size_t> MoviChunkHeaders(const Bytes& avi, const std::string& id);
// The file without its idx1 (which must be its last chunk), the RIFF length set to match.
Bytes WithoutOldIndex(const Bytes& avi);

// A type 1 AVI (one 'iavs' stream, '00__' chunks, idx1) holding the frames of a raw DV stream.
Bytes Type1AviFromRawDv(const Bytes& raw);

}  // namespace kelvane::test
