// Four-channel 12-bit DV fixtures: ffmpeg's pictures, our sound blocks.
#include "support/dv_sound_fixtures.h"

#include <cmath>
#include <numbers>
#include <span>

#include "formats/dv_audio.h"
#include "formats/dv_audio_encode.h"
#include "formats/dv_packs.h"
#include "support/test_paths.h"

namespace kelvane::test {

FourChannelDv MakeFourChannelDv(DvFixtureOptions options) {
  // Sound is forced off so that ffmpeg writes no audio; the sound blocks are filled below instead.
  options.sound = DvFixtureSound::None;
  FourChannelDv made;
  made.raw = ReadWholeFile(MakeDvFixture(options));
  const int sequences = options.system == DvFixtureSystem::Pal ? kSequences625_50 : kSequences525_60;
  const std::size_t frameSize = static_cast<std::size_t>(sequences) * kDifSequenceSize;
  constexpr double kFrequencies[2][2] = {{440, 660}, {880, 1320}};
  std::int64_t sampleNumber = 0;
  // Only whole frames are filled; a trailing partial frame is left as it was read.
  for (std::size_t k = 0; k * frameSize + frameSize <= made.raw.size(); ++k) {
    const std::span<std::uint8_t> frame(made.raw.data() + k * frameSize, frameSize);
    // Each frame takes the sample count DvAudioSamplesInFrame gives for frame k at 32 kHz.
    const int count = DvAudioSamplesInFrame(static_cast<std::int64_t>(k), 32000, sequences);
    std::vector<std::int16_t> pcm[2];
    for (int pair = 0; pair < 2; ++pair)
      for (int t = 0; t < count; ++t)
        for (int channel = 0; channel < 2; ++channel) {
          // sampleNumber carries over from frame to frame, so each tone's phase continues without
          // a jump at frame boundaries.
          const double seconds = static_cast<double>(sampleNumber + t) / 32000;
          // Samples are interleaved, left then right for each t. Pair 0 holds 440 and 660 Hz, pair
          // 1 holds 880 and 1320 Hz, all at amplitude 12000.
          pcm[pair].push_back(static_cast<std::int16_t>(
              std::lround(12000 * std::sin(2 * std::numbers::pi * kFrequencies[pair][channel] * seconds))));
        }
    sampleNumber += count;
    DvAudioEncodeOptions encoding;
    encoding.locked = IsDvAudioLocked(32000, sequences);
    // The date and time packs are copied into the sound blocks only when the frame has a readable
    // recording date.
    if (ReadRecordingDateTime(frame, sequences)) {
      encoding.recordingDate = FindPack(frame, PackId::RecordingDate, sequences);
      encoding.recordingTime = FindPack(frame, PackId::RecordingTime, sequences);
    }
    EncodeDvAudioFrame12Bit(frame, sequences, pcm[0], pcm[1], encoding);
    // The expected samples pass through the same 12-bit compress and expand, so they equal what a
    // decoder returns rather than the exact tone.
    for (int pair = 0; pair < 2; ++pair)
      for (std::int16_t sample : pcm[pair]) made.pairs[pair].push_back(ExpandDvAudio12Bit(CompressDvAudio12Bit(sample)));
  }
  return made;
}

}  // namespace kelvane::test
