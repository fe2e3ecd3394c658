// Fuzzes the AVI demuxing index and checks every chunk it lists lies inside the bytes, no two of a
// stream overlap, and every damaged stretch it skipped lies inside the bytes.
#include <cstdint>
#include <cstdlib>

#include "formats/avi_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
  const kelvane::AviFileIndex index = kelvane::AviFileIndex::Read(source);
  std::vector<int> streams;
  for (std::size_t s = 0; s < index.chunks.size(); ++s) {
    streams.push_back(static_cast<int>(s));
    std::uint64_t previousEnd = 0;
    for (const auto& chunk : index.chunks[s]) {
      if (chunk.offset + chunk.size > size) std::abort();
      if (chunk.offset < previousEnd) std::abort();
      previousEnd = chunk.offset + chunk.size;
    }
  }
  for (const auto& damage : index.damage)
    if (damage.length == 0 || damage.offset + damage.length > size) std::abort();
  (void)kelvane::ChunksInFileOrder(index, streams);
  return 0;
}
