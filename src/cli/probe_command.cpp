// kelvane-cli probe FILE: every field of the media probe's record, one "Name: value" line each.
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "cli/cli_commands.h"
#include "dshow/graphs/media_probe.h"
#include "formats/date_format.h"

namespace kelvane::cli {
namespace {

// Each byte becomes two lowercase hex digits with no separator; for example {0x0a, 0xff} gives
// "0aff". The buffer holds the two digits and the terminating zero.
template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  char pair[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Gives the words "true" and "false" rather than the 1 and 0 a stream prints for a bool.
const char* YesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

int RunProbeCommand(const std::vector<std::string>& givenArguments, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> arguments = OperandsOf(givenArguments);
  if (arguments.size() != 1) {
    err << "kelvane-cli probe: give exactly one file\n";
    return kUsageError;
  }
  const std::string& path = arguments.front();
  std::error_code error;
  // The error_code overloads do not throw. A path that exists but is not a regular file, such as a
  // folder, is reported as "not a file".
  if (!std::filesystem::is_regular_file(path, error)) {
    err << "kelvane-cli: " << path << ": " << (std::filesystem::exists(path, error) ? "not a file" : "no such file") << "\n";
    return kFileError;
  }
  bool ran = false;
  // `ran` tells whether probing took place at all. A probe that ran but found nothing still prints
  // every field.
  const dshow::MediaProbe probe = dshow::TdmList::Shared().ProbeFileAndCopy(path, &ran);
  if (!ran) {
    err << "kelvane-cli: " << path << ": the file cannot be probed\n";
    return kFileError;
  }
  char timecode[32];
  // "%.2d" pads each part to at least two digits; for example 1, 2, 3 and 4 give "01:02:03:04". 32
  // bytes leave room for larger values.
  std::snprintf(timecode, sizeof timecode, "%.2d:%.2d:%.2d:%.2d", probe.FirstTimecode.hours, probe.FirstTimecode.minutes,
                probe.FirstTimecode.seconds, probe.FirstTimecode.frames);
  // The datecode and the timecode are printed only when their Valid flag is set, and "N/A"
  // otherwise.
  out << "ProbeAudioFormat: " << Hex(probe.ProbeAudioFormat) << "\n"
      << "ProbeVideoFormat: " << Hex(probe.ProbeVideoFormat) << "\n"
      << "ProbeDvInfo: " << Hex(probe.ProbeDvInfo) << "\n"
      << "HasAudioFormat: " << YesNo(probe.HasAudioFormat) << "\n"
      << "HasVideoFormat: " << YesNo(probe.HasVideoFormat) << "\n"
      << "HasDvInfo: " << YesNo(probe.HasDvInfo) << "\n"
      << "StreamCount: " << probe.StreamCount << "\n"
      << "VideoDuration: " << probe.VideoDuration << "\n"
      << "AudioDuration: " << probe.AudioDuration << "\n"
      << "DetectorConnected: " << YesNo(probe.DetectorConnected) << "\n"
      << "FirstDatecodeValid: " << YesNo(probe.FirstDatecodeValid) << "\n"
      << "FirstTimecodeValid: " << YesNo(probe.FirstTimecodeValid) << "\n"
      << "FirstDatecode: " << (probe.FirstDatecodeValid ? FormatDateTime("yyyy-mm-dd hh:nn:ss", probe.FirstDatecode) : "N/A")
      << "\n"
      << "FirstTimecode: " << (probe.FirstTimecodeValid ? timecode : "N/A") << "\n"
      << "FirstWideScreen: " << YesNo(probe.FirstWideScreen) << "\n";
  return kSuccess;
}

}  // namespace kelvane::cli
