// kelvane-cli frames FILE.dv: the datecode, timecode, aspect, system and sound of every frame of a raw DV file.
#include <array>
#include <cstdio>
#include <ostream>
#include <vector>

#include "cli/cli_commands.h"
#include "formats/byte_source.h"
#include "formats/date_format.h"
#include "formats/dv_packs.h"

namespace kelvane::cli {
namespace {

// A DV stream starts with a header block (section type 0) followed by a subcode block (type 1).
bool LooksLikeRawDv(std::span<const std::uint8_t> start) {
  return start.size() >= kDifBlockSize + 1 && (start[0] >> 5) == 0 && (start[kDifBlockSize] >> 5) == 1;
}

// Header byte 3 bit 7 tells 625/50 from 525/60, and so the frame length of the whole stream.
std::size_t FrameLengthFromFirstHeader(std::uint8_t systemByte) {
  return (systemByte & 0x80) ? kFrameSize625_50 : kFrameSize525_60;
}

std::string DatecodeColumn(std::span<const std::uint8_t> frame, int sequences) {
  const auto datecode = ReadRecordingDateTime(frame, sequences);
  if (!datecode) return "N/A";
  const auto value = DatecodeToDateTime(*datecode);
  if (!value) return "N/A";
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", *value);
}

std::string TimecodeColumn(std::span<const std::uint8_t> frame, int sequences) {
  const auto timecode = ReadTimecode(frame, sequences);
  if (!timecode) return "N/A";
  char text[32];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d:%.2d", timecode->hours, timecode->minutes, timecode->seconds,
                timecode->frames);
  return text;
}

std::string AudioColumn(std::span<const std::uint8_t> frame, int sequences) {
  const auto audio = ReadAudioSource(frame, sequences);
  if (!audio) return "N/A";
  return std::to_string(audio->sampleRate) + "Hz/" + std::to_string(audio->bitsPerSample) + "bit/" +
         std::to_string(audio->channels) + "ch";
}

}  // namespace

int RunFramesCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 1) {
    err << "kelvane-cli frames: give exactly one raw DV file\n";
    return kUsageError;
  }
  const std::string& path = arguments.front();
  try {
    FileByteSource file(path);
    std::vector<std::uint8_t> frame(kFrameSize625_50);
    std::array<std::uint8_t, kDifBlockSize + 1> firstHeader{};
    const std::size_t headerBytes = file.readAt(0, firstHeader);
    if (headerBytes == 0) {
      err << "kelvane-cli: " << path << ": empty file, no DV frame\n";
      return kSuccess;
    }
    if (!LooksLikeRawDv(std::span<const std::uint8_t>(firstHeader).first(headerBytes))) {
      err << "kelvane-cli: " << path << ": not a raw DV stream\n";
      return kFileError;
    }
    const std::size_t frameLength = FrameLengthFromFirstHeader(firstHeader[3]);
    const int sequences = *SequencesForFrameLength(frameLength);
    std::uint64_t offset = 0;
    for (std::uint64_t number = 0;; ++number, offset += frameLength) {
      std::span<std::uint8_t> view(frame.data(), frameLength);
      const std::size_t got = file.readAt(offset, view);
      if (got == 0) break;
      if (got < frameLength) {
        err << "kelvane-cli: " << path << ": frame " << number << " is cut short (" << got << " of " << frameLength
            << " bytes), skipped\n";
        break;
      }
      const auto system = ReadSystem(view).value_or(sequences == kSequences625_50 ? DvSystem::System625_50
                                                                                   : DvSystem::System525_60);
      out << number << '\t' << DatecodeColumn(view, sequences) << '\t' << TimecodeColumn(view, sequences) << '\t'
          << (ReadWideScreen(view, sequences).value_or(false) ? "16:9" : "4:3") << '\t'
          << (system == DvSystem::System625_50 ? "PAL" : "NTSC") << '\t' << AudioColumn(view, sequences) << '\n';
    }
    return kSuccess;
  } catch (const FileError& failure) {
    err << "kelvane-cli: " << failure.what() << "\n";
    return kFileError;
  }
}

}  // namespace kelvane::cli
