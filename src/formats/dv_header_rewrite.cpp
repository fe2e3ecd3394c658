// Per-frame rewriting of DV metadata, in the fixed order: copies first, then shift, aspect and introduced date.
#include "dv_header_rewrite.h"

#include <algorithm>
#include <cmath>

namespace kelvane {
namespace {

constexpr std::size_t kSystemByte = 3;
constexpr double kPalFrameDays = 0.04 / kSecondsPerDay;
constexpr double kNtscFrameDays = (1001.0 / 30000.0) / kSecondsPerDay;

void CopySavedBlocks(std::span<std::uint8_t> frame, int sequences, const SavedBlocks& saved) {
  for (int i = 0; i < sequences; ++i) {
    // A 12-sequence frame made from a 10-sequence source takes sequence 0's blocks for 10 and 11.
    const SavedBlock& block = saved[static_cast<std::size_t>(i < kSequences525_60 ? i : 0)];
    std::uint8_t* sequence = frame.data() + static_cast<std::size_t>(i) * kDifSequenceSize;
    // A slot that never received a frame holds nothing worth copying: the frame keeps its own blocks.
    if (block.sampleNumber >= 0) std::copy(block.bytes.begin(), block.bytes.end(), sequence);
    sequence[kSystemByte] = sequences == kSequences525_60 ? 0x3F : 0xBF;
  }
}

}  // namespace

std::optional<Datecode> DateTimeToDatecode(TDateTime value) {
  if (!std::isfinite(value)) return std::nullopt;
  const DateTimeFields fields = DecodeDateTime(value);
  if (!IsValidDate(fields.year, fields.month, fields.day)) return std::nullopt;
  return Datecode{fields.year, static_cast<std::uint8_t>(fields.month), static_cast<std::uint8_t>(fields.day),
                  static_cast<std::uint8_t>(fields.hour), static_cast<std::uint8_t>(fields.minute),
                  static_cast<std::uint8_t>(fields.second)};
}

void RewriteDvFrame(std::span<std::uint8_t> frame, DvHeaderRewriteSettings& settings, const SavedBlocks* saved) {
  const std::optional<int> sequences = SequencesForFrameLength(frame.size());
  if (!sequences) return;
  if (settings.CopyHeaders && saved) CopySavedBlocks(frame, *sequences, *saved);
  if (settings.Shift != 0) {
    const std::optional<Datecode> recorded = ReadRecordingDateTime(frame, *sequences);
    const std::optional<TDateTime> value = recorded ? DatecodeToDateTime(*recorded) : std::nullopt;
    if (value)
      if (const std::optional<Datecode> shifted = DateTimeToDatecode(*value + settings.Shift))
        WriteRecordingDateTime(frame, *sequences, *shifted);
  }
  if (settings.RewriteAspect) WriteWideScreen(frame, *sequences, settings.WideScreen);
  if (settings.IntroduceDatecode) {
    if (const std::optional<Datecode> introduced = DateTimeToDatecode(settings.NextDatecode))
      WriteRecordingDateTime(frame, *sequences, *introduced);
    settings.NextDatecode += *sequences == kSequences525_60 ? kNtscFrameDays : kPalFrameDays;
  }
}

}  // namespace kelvane
