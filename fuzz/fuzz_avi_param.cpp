// Fuzzes the AVI RIFF walk on arbitrary bytes.
#include <cstdint>

#include "formats/avi_riff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
  const kelvane::TAviParam avi(source, "fuzz.avi");
  (void)avi.videoCodec();
  for (const auto& stream : avi.streams()) (void)stream.rate();
  return 0;
}
