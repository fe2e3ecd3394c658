// Fuzzes the AVI demuxing index and checks every chunk it lists lies inside the bytes.
#include <cstdint>
#include <cstdlib>

#include "formats/avi_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
  const kelvane::AviFileIndex index = kelvane::AviFileIndex::Read(source);
  std::vector<int> streams;
  for (std::size_t s = 0; s < index.chunks.size(); ++s) {
    streams.push_back(static_cast<int>(s));
    for (const auto& chunk : index.chunks[s])
      if (chunk.offset + chunk.size > size) std::abort();
  }
  (void)kelvane::ChunksInFileOrder(index, streams);
  return 0;
}
