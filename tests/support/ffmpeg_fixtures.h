// Raw DV streams made by the ffmpeg program at test time and cached, and ffmpeg's own sound decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::test {

enum class DvFixtureSystem { Pal, Ntsc };  // 625/50 (720x576, 25 fps) or 525/60 (720x480, 30000/1001 fps)

enum class DvFixtureSound {
  TwoTones,  // 440 Hz on the left, 660 Hz on the right, half scale: a left/right swap shows
  Noise,     // independent full-scale white noise per channel (deterministic; may hit -32768)
  None,      // no sound stream: the frames carry no AAUX source pack
};

struct DvFixtureOptions {
  DvFixtureSystem system = DvFixtureSystem::Pal;
  double seconds = 1.0;
  // ffmpeg 5.1 writes 48000, 44100 and 32000 Hz (16-bit) for 625/50 but only 48000 Hz for
  // 525/60; MakeDvFixture throws for what ffmpeg refuses.
  int audioRate = 48000;
  DvFixtureSound sound = DvFixtureSound::TwoTones;
  // "2005-06-12T14:05:33Z": ffmpeg writes it (UTC) into every recording date and time pack of
  // the subcode and VAUX, advancing with the frames' elapsed whole seconds. Without it the packs
  // say 1970-01-01 00:00:00.
  std::optional<std::string> creationTime;
  // "01:02:03:04", or "01:02:03;04" for 525/60 drop-frame: the timecode pack of the first frame,
  // counting up one per frame. Without it the timecode starts at 00:00:00:00.
  std::optional<std::string> timecode;
  bool wideScreen = false;  // 16:9 display select in the VAUX source control pack
};

// True when an `ffmpeg` program on PATH answers `ffmpeg -version`.
bool FfmpegAvailable();

// The path of a raw DV file (ffmpeg's `-f dv`) made as the options ask. Made once and kept in a cache
// folder: $KELVANE_FIXTURE_CACHE, else <temp>/kelvane-fixtures-<uid>; the file name depends on
// the options and on the ffmpeg version, and files appear atomically, so parallel test processes
// may ask for the same fixture. Throws std::runtime_error with ffmpeg's message when it fails.
// Use these files only as sources of DV frames.
std::filesystem::path MakeDvFixture(const DvFixtureOptions& options);

// Copies the streams of `source` (a raw DV fixture) into an AVI file written by ffmpeg's AVI muxer
// (type 2: a dvsd video stream and PCM sound), with extra arguments placed before the output
// (`-map 0:v -map 0:a -map 0:a` gives two sound streams). Throws when ffmpeg fails.
void CopyIntoAvi(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::string& extraArguments = {});

// The interleaved 16-bit samples ffmpeg decodes from one audio stream of a file
// (`ffmpeg -i FILE -map 0:a:N -f s16le -`). Throws when ffmpeg fails.
std::vector<std::int16_t> FfmpegDecodeAudio(const std::filesystem::path& file, int audioStream);

// Moves the recording date and time of every PAL frame of a raw DV stream from `firstFrame` on by
// `days`; false when a frame carries no recording date to move.
bool ShiftRecordingDates(std::vector<std::uint8_t>& raw, std::size_t firstFrame, double days);

}  // namespace kelvane::test

// Skips the current test when ffmpeg is not installed.
#define KELVANE_REQUIRE_FFMPEG() \
  if (!::kelvane::test::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH"
