// Fuzzes the header patcher's scan and checks that every position it gives lies inside the file.
#include <cstdint>
#include <cstdlib>

#include "formats/avi_header_patcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
  const kelvane::AviHeaderPositions positions = kelvane::ScanAviHeaderPositions(source);
  if (positions.handler && *positions.handler + 4 > size) std::abort();
  if (positions.scale && *positions.scale + 8 > size) std::abort();
  if (positions.compression && *positions.compression + 4 > size) std::abort();
  return 0;
}
