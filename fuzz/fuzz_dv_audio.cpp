// Fuzzes DV sound decoding on frames made of arbitrary bytes.
#include <array>
#include <cstdint>

#include "formats/dv_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a sequence count from 0 to 13, and the rest, of any length, is the frame.
  const int sequences = data[0] % 14;
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  // Static, so one buffer with room for two channels of the largest frame serves every run.
  static std::array<std::int16_t, 2 * kelvane::kDvAudioMaxSamplesPerFrame> pcm;
  for (int pair = 0; pair < 3; ++pair)
    if (const auto layout = kelvane::ReadDvAudioPairLayout(frame, sequences, pair))
      (void)kelvane::DecodeDvAudioPair(frame, sequences, *layout, pair, pcm);
  return 0;
}
