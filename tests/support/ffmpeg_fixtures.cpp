// Test helpers: raw DV fixtures made and cached with the ffmpeg program, and ffmpeg's sound decoding.
#include "support/ffmpeg_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "formats/date_time.h"
#include "formats/dv_packs.h"
#include "support/test_paths.h"

namespace kelvane::test {
namespace {

// Raise when the commands below change, so that fixtures from older helpers are not reused.
constexpr int kFixtureRecipeVersion = 1;

struct FfmpegVersion {
  bool available = false;
  std::string firstLine;
};

// The function-local static runs `ffmpeg -version` once per process, and later calls reuse that
// result. A nonzero exit leaves `available` false.
const FfmpegVersion& InstalledFfmpeg() {
  static const FfmpegVersion version = [] {
    FfmpegVersion found;
    const CommandResult result = RunCommand("ffmpeg -version");
    if (result.exitStatus != 0) return found;
    found.available = true;
    // The first output line names the build. If there is no newline, find returns npos and the
    // whole output is kept.
    found.firstLine = result.standardOutput.substr(0, result.standardOutput.find('\n'));
    return found;
  }();
  return version;
}

// 64-bit FNV-1a: a stable digest for cache file names.
std::uint64_t Fnv1a(const std::string& text) {
  // Each byte is XORed in and then multiplied by the prime. The same key text therefore gives the
  // same file name in every run.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Hex(std::uint64_t value) {
  // The buffer holds 16 hex digits plus the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::filesystem::path CacheFolder() {
  // A non-empty KELVANE_FIXTURE_CACHE is created if needed and returned at once, so the ownership
  // check below never applies to it.
  if (const char* override = std::getenv("KELVANE_FIXTURE_CACHE"); override && *override) {
    std::filesystem::create_directories(override);
    return override;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kelvane-fixtures-" + std::to_string(::getuid()));
  std::filesystem::create_directories(folder);
  // A shared temporary folder: only use one that is ours, and close it to others.
  struct stat status {};
  // lstat does not follow links, so a symbolic link at this name fails the directory test and
  // throws. So does a folder owned by another user.
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
    throw std::runtime_error("fixture cache folder is not a folder of this user: " + folder.string());
  // Replaces the folder's mode with owner-only read, write and search.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  return folder;
}

std::string SecondsText(double seconds) {
  std::ostringstream text;
  // Six fixed decimals give equal values the same text, and so the same cache key: 2.5 becomes
  // "2.500000".
  text.precision(6);
  text << std::fixed << seconds;
  return text.str();
}

std::string SoundSource(const DvFixtureOptions& options) {
  // Noise draws each channel from its own random(n) source, mapped from 0..1 to -1..1. Tones are
  // 440 Hz left and 660 Hz right at half scale.
  const std::string expressions = options.sound == DvFixtureSound::Noise ? "2*random(0)-1|2*random(1)-1"
                                                                         : "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t)";
  return "aevalsrc=exprs=" + expressions + ":s=" + std::to_string(options.audioRate) + ":c=stereo";
}

// The ffmpeg arguments (after `ffmpeg -v error -y`) that make the fixture, output file excluded.
std::string Recipe(const DvFixtureOptions& options) {
  const bool pal = options.system == DvFixtureSystem::Pal;
  // PAL pictures are 720x576 at 25 frames per second, and NTSC pictures are 720x480 at 30000/1001.
  // The source text is shell-quoted as one argument.
  std::string arguments =
      "-f lavfi -i " + ShellQuote(pal ? "testsrc=size=720x576:rate=25" : "testsrc=size=720x480:rate=30000/1001");
  if (options.sound != DvFixtureSound::None) arguments += " -f lavfi -i " + ShellQuote(SoundSource(options));
  arguments += " -t " + SecondsText(options.seconds);
  arguments += " -c:v dvvideo -pix_fmt ";
  // The chroma layout depends on the system: yuv420p for PAL and yuv411p for NTSC.
  arguments += pal ? "yuv420p" : "yuv411p";
  if (options.wideScreen) arguments += " -aspect 16:9";
  if (options.sound != DvFixtureSound::None)
    arguments += " -c:a pcm_s16le -ar " + std::to_string(options.audioRate) + " -ac 2";
  // The date and timecode options enter the recipe only when set, so they change the recipe text,
  // and the hash, only when used.
  if (options.creationTime) arguments += " -metadata " + ShellQuote("creation_time=" + *options.creationTime);
  if (options.timecode) arguments += " -timecode " + ShellQuote(*options.timecode);
  return arguments + " -f dv";
}

std::string ReadableName(const DvFixtureOptions& options) {
  std::string name = options.system == DvFixtureSystem::Pal ? "pal" : "ntsc";
  // Milliseconds are truncated: 2.5 s gives "2500ms". Options missing from this name, such as the
  // date or timecode, are told apart by the hash suffix.
  name += "_" + std::to_string(static_cast<long long>(options.seconds * 1000)) + "ms";
  switch (options.sound) {
    case DvFixtureSound::TwoTones:
      name += "_tones" + std::to_string(options.audioRate);
      break;
    case DvFixtureSound::Noise:
      name += "_noise" + std::to_string(options.audioRate);
      break;
    case DvFixtureSound::None:
      name += "_silent";
      break;
  }
  if (options.wideScreen) name += "_169";
  return name;
}

}  // namespace

bool FfmpegAvailable() { return InstalledFfmpeg().available; }

std::filesystem::path MakeDvFixture(const DvFixtureOptions& options) {
  if (!FfmpegAvailable()) throw std::runtime_error("ffmpeg is not on PATH");
  const std::string recipe = Recipe(options);
  // The key joins the recipe version, ffmpeg's version line and the recipe. A change in any of
  // them gives a new file name instead of reusing an old file.
  const std::string key = std::to_string(kFixtureRecipeVersion) + "\n" + InstalledFfmpeg().firstLine + "\n" + recipe;
  const std::filesystem::path folder = CacheFolder();
  const std::filesystem::path target = folder / (ReadableName(options) + "_" + Hex(Fnv1a(key)) + ".dv");
  // An existing file is returned as it is; files reach this name only through the rename below.
  if (std::filesystem::is_regular_file(target)) return target;

  // Written under a private name and renamed into place, so that no process sees half a file.
  std::random_device seed;
  // The process id and a random number keep concurrent makers of the same fixture from sharing one
  // partial file.
  const std::filesystem::path partial =
      folder / (target.filename().string() + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
  const CommandResult result = RunCommand("ffmpeg -nostdin -v error -y " + recipe + " " + ShellQuote(partial.string()));
  std::error_code ignored;
  // A failed run, a missing output or an empty one removes the partial file and throws with
  // ffmpeg's error text.
  if (result.exitStatus != 0 || !std::filesystem::is_regular_file(partial) ||
      std::filesystem::file_size(partial, ignored) == 0) {
    std::filesystem::remove(partial, ignored);
    throw std::runtime_error("ffmpeg could not make the DV fixture " + target.filename().string() + ": " +
                             result.standardError);
  }
  // Renaming within one folder puts the whole file under the final name in one step. If two
  // processes race, each renames a whole file and one of them remains.
  std::filesystem::rename(partial, target);
  return target;
}

std::vector<std::int16_t> FfmpegDecodeAudio(const std::filesystem::path& file, int audioStream) {
  // Writes the chosen audio stream to standard output as raw signed 16-bit little-endian samples.
  const CommandResult result = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) +
                                          " -map 0:a:" + std::to_string(audioStream) + " -f s16le -");
  if (result.exitStatus != 0)
    throw std::runtime_error("ffmpeg could not decode the sound of " + file.string() + ": " + result.standardError);
  const std::string& bytes = result.standardOutput;
  // Halving the byte count drops an odd trailing byte.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    // The low byte comes first: bytes 0x34 and 0x12 give 0x1234.
    samples[i] = static_cast<std::int16_t>(low | (high << 8));
  }
  return samples;
}

void CopyIntoAvi(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::string& extraArguments) {
  // extraArguments sit after the input and before -c copy, so they act as output options. The
  // streams are then copied without re-encoding.
  const CommandResult result = RunCommand("ffmpeg -v error -y -i " + ShellQuote(source.string()) + " " + extraArguments +
                                          " -c copy " + ShellQuote(destination.string()));
  if (result.exitStatus != 0) throw std::runtime_error("ffmpeg could not write " + destination.string() + ": " + result.standardError);
}

bool ShiftRecordingDates(std::vector<std::uint8_t>& raw, std::size_t firstFrame, double days) {
  // Walks whole 625/50 frames from `firstFrame` on; a trailing partial frame is skipped.
  for (std::size_t offset = firstFrame * kFrameSize625_50; offset + kFrameSize625_50 <= raw.size();
       offset += kFrameSize625_50) {
    std::span<std::uint8_t> frame(raw.data() + offset, kFrameSize625_50);
    const std::optional<Datecode> datecode = ReadRecordingDateTime(frame, kSequences625_50);
    // Returns false at the first frame without a readable date. Frames before it have already been
    // shifted.
    if (!datecode || !DatecodeToDateTime(*datecode)) return false;
    // Adds `days` to the frame's date-time value and writes the moved fields back as the frame's
    // recording date and time.
    const DateTimeFields moved = DecodeDateTime(*DatecodeToDateTime(*datecode) + days);
    WriteRecordingDateTime(frame, kSequences625_50,
                           {moved.year, static_cast<std::uint8_t>(moved.month), static_cast<std::uint8_t>(moved.day),
                            static_cast<std::uint8_t>(moved.hour), static_cast<std::uint8_t>(moved.minute),
                            static_cast<std::uint8_t>(moved.second)});
  }
  return true;
}

}  // namespace kelvane::test
