// AVI files for the record, list and command tests, made at test time from ffmpeg's DV frames, dvgrab and ffmpeg.
#pragma once

#include <filesystem>
#include <string>

#include "support/ffmpeg_fixtures.h"

namespace kelvane::test {

// Runs dvgrab on a raw DV stream: "dv1" (one interleaved stream) or "dv2" (video and sound streams).
// Gives the AVI file it wrote as `destination`. Throws when dvgrab fails.
void DvgrabAvi(const std::filesystem::path& raw, const std::string& format, const std::filesystem::path& destination);

// Runs the ffmpeg program with `arguments` (inputs, codecs) writing `destination`. Throws when it fails.
void FfmpegAvi(const std::string& arguments, const std::filesystem::path& destination);

// A copy of a raw DV stream whose recording date and time packs (subcode and VAUX) are blanked.
void WriteDvWithoutDatePacks(const std::filesystem::path& raw, bool pal, const std::filesystem::path& destination);

// A type 1 AVI (one interleaved stream whose DVINFO carries the first frame's source packs) with a
// second, PCM sound stream beside it.
void WriteInterleavedWithExtraSound(const std::filesystem::path& raw, bool pal, const std::filesystem::path& destination);

bool DvgrabAvailable();

}  // namespace kelvane::test
