// The per-frame table line, built from the datecode detector's record of the frame.
#include "cli/frame_table.h"

#include <cstdio>

#include "formats/date_format.h"
#include "formats/dv_packs.h"

namespace kelvane::cli {

std::string FrameTableLine(const FrameInfo& info, std::span<const std::uint8_t> frame, int sequences) {
  std::string line = std::to_string(info.frameNumber);
  line += '\t';
  line += info.datecodeValid ? FormatDateTime("yyyy-mm-dd hh:nn:ss", info.datecode) : "N/A";
  line += '\t';
  if (info.timecodeValid) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d:%.2d", info.timecode.hours, info.timecode.minutes,
                  info.timecode.seconds, info.timecode.frames);
    line += text;
  } else {
    line += "N/A";
  }
  line += info.wide ? "\t16:9\t" : "\t4:3\t";
  line += info.is525_60 ? "NTSC\t" : "PAL\t";
  // The record keeps the sound fields of the last frame that had them; the table says N/A for a
  // frame without its own AAUX source pack.
  if (const auto audio = ReadAudioSource(frame, sequences))
    line += std::to_string(audio->sampleRate) + "Hz/" + std::to_string(audio->bitsPerSample) + "bit/" +
            std::to_string(audio->channels) + "ch";
  else
    line += "N/A";
  line += '\n';
  return line;
}

}  // namespace kelvane::cli
