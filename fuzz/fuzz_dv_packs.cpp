// Fuzzes every DV pack reader and writer on frames made of arbitrary bytes.
#include <cstdint>
#include <vector>

#include "formats/dv_packs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  if (size == 0) return 0;
  // The first byte picks how many sequences the caller claims, the rest is the frame (any length).
  const int sequences = data[0] % 14;
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  (void)FindPack(frame, data[0], sequences);
  (void)FindAudioBlock(frame, data[0], sequences);
  if (const auto datecode = ReadRecordingDateTime(frame, sequences)) (void)DatecodeToDateTime(*datecode);
  (void)ReadTimecode(frame, sequences);
  (void)ReadAudioSource(frame, sequences);
  (void)ReadWideScreen(frame, sequences);
  (void)ReadSystem(frame);
  std::vector<std::uint8_t> copy(frame.begin(), frame.end());
  const Datecode datecode{1990 + data[0] % 120, static_cast<std::uint8_t>(data[0] % 40),
                          static_cast<std::uint8_t>(data[0] % 50), static_cast<std::uint8_t>(data[0] % 45),
                          static_cast<std::uint8_t>(data[0] % 90), static_cast<std::uint8_t>(data[0] % 90)};
  WriteRecordingDateTime(copy, sequences, datecode);
  WriteWideScreen(copy, sequences, (data[0] & 1) != 0);
  return 0;
}
