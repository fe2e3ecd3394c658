// Per-frame rewriting of DV metadata, in the fixed order: copies first, then shift, aspect and introduced date.
#include "dv_header_rewrite.h"

#include <algorithm>
#include <cmath>

namespace kelvane {
namespace {

constexpr std::size_t kSystemByte = 3;
constexpr double kPalFrameDays = 0.04 / kSecondsPerDay;
constexpr double kNtscFrameDays = (1001.0 / 30000.0) / kSecondsPerDay;

constexpr std::size_t kSubcodeBlocks[] = {1, 2};
constexpr std::size_t kVauxBlocks[] = {3, 4, 5};
constexpr std::size_t kSubcodeSlots = 6;
constexpr std::size_t kVauxSlots = 15;
constexpr std::size_t SubcodePackOffset(std::size_t block, std::size_t slot) { return block * kDifBlockSize + 6 + 8 * slot; }
constexpr std::size_t VauxPackOffset(std::size_t block, std::size_t slot) { return block * kDifBlockSize + 3 + 5 * slot; }
// The VAUX slots of each block where the date and time go, twice, as DV recorders place them.
constexpr std::size_t kVauxDateSlots[] = {2, 11};

constexpr DvPack kEmptyPack{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A date or time pack as recorders write them before the fields go in: unused bits set, no time zone.
constexpr DvPack kBlankDatePack{PackId::RecordingDate, 0xFF, 0xC0, 0xE0, 0x00};
constexpr DvPack kBlankTimePack{PackId::RecordingTime, 0xFF, 0x80, 0x80, 0xC0};

constexpr int kPalFramesPerSecond = 25;
constexpr int kNtscFramesPerSecond = 30;

void PutPack(std::uint8_t* at, const DvPack& pack) { std::copy(pack.begin(), pack.end(), at); }

// Same system: the saved blocks go back whole.
void CopySavedBlocks(std::span<std::uint8_t> frame, int sequences, const SavedBlocks& saved) {
  for (int i = 0; i < sequences; ++i) {
    const SavedBlock& block = saved[static_cast<std::size_t>(i)];
    std::uint8_t* sequence = frame.data() + static_cast<std::size_t>(i) * kDifSequenceSize;
    // A slot that never received a frame holds nothing worth copying: the frame keeps its own blocks.
    if (block.sampleNumber >= 0) std::copy(block.bytes.begin(), block.bytes.end(), sequence);
    sequence[kSystemByte] = sequences == kSequences525_60 ? 0x3F : 0xBF;
  }
}

// An NTSC frame from a PAL source: the source's packs, in the frame's own blocks.
void CopySavedPacks(std::span<std::uint8_t> frame, int sequences, const SavedBlocks& saved) {
  for (int i = 0; i < sequences; ++i) {
    const SavedBlock& block = saved[static_cast<std::size_t>(i)];
    if (block.sampleNumber < 0) continue;
    std::uint8_t* sequence = frame.data() + static_cast<std::size_t>(i) * kDifSequenceSize;
    for (std::size_t b : kSubcodeBlocks)
      for (std::size_t slot = 0; slot < kSubcodeSlots; ++slot) {
        const std::size_t offset = SubcodePackOffset(b, slot);
        std::copy_n(block.bytes.begin() + static_cast<std::ptrdiff_t>(offset), 5, sequence + offset);
      }
    for (std::size_t b : kVauxBlocks) {
      const std::size_t offset = VauxPackOffset(b, 0);
      std::copy_n(block.bytes.begin() + static_cast<std::ptrdiff_t>(offset), 5 * kVauxSlots, sequence + offset);
    }
  }
  WriteSystemIntoPacks(frame, sequences);
}

bool IsClockTimecode(const Timecode& timecode, int framesPerSecond) {
  return timecode.hours < 24 && timecode.minutes < 60 && timecode.seconds < 60 && timecode.frames < framesPerSecond;
}

// `start` moved on by `frames` frames at `framesPerSecond`, round the clock.
Timecode TimecodeAfter(const Timecode& start, std::int64_t frames, int framesPerSecond) {
  constexpr std::int64_t kSecondsPerClock = 24 * 3600;
  const std::int64_t perClock = kSecondsPerClock * framesPerSecond;
  std::int64_t total = ((start.hours * 60 + start.minutes) * 60 + start.seconds) * std::int64_t{framesPerSecond} +
                       start.frames + frames;
  total = ((total % perClock) + perClock) % perClock;
  Timecode moved;
  moved.frames = static_cast<std::uint8_t>(total % framesPerSecond);
  total /= framesPerSecond;
  moved.seconds = static_cast<std::uint8_t>(total % 60);
  total /= 60;
  moved.minutes = static_cast<std::uint8_t>(total % 60);
  moved.hours = static_cast<std::uint8_t>(total / 60);
  return moved;
}

// The timecode of this PAL frame: the first valid source timecode of the run, its frames taken to
// the 25 fps count, then one more for each frame written since.
std::optional<Timecode> PalTimecode(const std::optional<Timecode>& source, DvHeaderRewriteRun* run) {
  DvHeaderRewriteRun single;
  DvHeaderRewriteRun& state = run ? *run : single;
  if (!state.timecodeStartFrame) {
    if (!source || !IsClockTimecode(*source, kNtscFramesPerSecond)) return std::nullopt;
    state.timecodeStart = *source;
    state.timecodeStart.frames = static_cast<std::uint8_t>(source->frames * kPalFramesPerSecond / kNtscFramesPerSecond);
    state.timecodeStartFrame = state.framesWritten;
  }
  return TimecodeAfter(state.timecodeStart, state.framesWritten - *state.timecodeStartFrame, kPalFramesPerSecond);
}

// A PAL frame from an NTSC source keeps the blocks the encoder made for it; it receives the
// source's date, time, aspect and a 25 fps timecode, placed as recorders place them: timecodes
// in every subcode slot of the first half of the sequences, timecode, date and time in turn in
// the second half, the date and time in VAUX beside the encoder's source packs.
void CarryIntoPalFrame(std::span<std::uint8_t> frame, const SavedBlocks& saved, DvHeaderRewriteRun* run) {
  HeaderBlocksView source;
  source.count = kSequences525_60;
  for (int i = 0; i < source.count; ++i) source.sequences[static_cast<std::size_t>(i)] = saved[static_cast<std::size_t>(i)].bytes.data();

  std::optional<DvPack> date;
  std::optional<DvPack> time;
  if (const std::optional<Datecode> recorded = ReadRecordingDateTime(source); recorded && DatecodeToDateTime(*recorded)) {
    date = FindPack(source, PackId::RecordingDate).value_or(kBlankDatePack);
    time = FindPack(source, PackId::RecordingTime).value_or(kBlankTimePack);
    WriteDateIntoPack(*date, *recorded);
    WriteTimeIntoPack(*time, *recorded);
  }
  const std::optional<Timecode> timecode = PalTimecode(ReadTimecode(source), run);
  const DvPack timecodePack = timecode ? MakeTimecodePack(*timecode, false) : kEmptyPack;

  for (int i = 0; i < kSequences625_50; ++i) {
    std::uint8_t* sequence = frame.data() + static_cast<std::size_t>(i) * kDifSequenceSize;
    const bool firstHalf = i < kSequences625_50 / 2;
    for (std::size_t b : kSubcodeBlocks)
      for (std::size_t slot = 0; slot < kSubcodeSlots; ++slot) {
        const DvPack* pack = &timecodePack;
        if (!firstHalf && slot % 3 == 1) pack = date ? &*date : &kEmptyPack;
        if (!firstHalf && slot % 3 == 2) pack = time ? &*time : &kEmptyPack;
        PutPack(sequence + SubcodePackOffset(b, slot), *pack);
      }
    if (!date) continue;
    for (std::size_t b : kVauxBlocks)
      for (std::size_t slot : kVauxDateSlots) {
        std::uint8_t* dateSlot = sequence + VauxPackOffset(b, slot);
        std::uint8_t* timeSlot = sequence + VauxPackOffset(b, slot + 1);
        const bool free = (*dateSlot == PackId::Empty || *dateSlot == PackId::RecordingDate) &&
                          (*timeSlot == PackId::Empty || *timeSlot == PackId::RecordingTime);
        if (!free) continue;
        PutPack(dateSlot, *date);
        PutPack(timeSlot, *time);
      }
  }
  if (const std::optional<bool> wide = ReadWideScreen(source)) WriteWideScreen(frame, kSequences625_50, *wide);
  WriteSystemIntoPacks(frame, kSequences625_50);
}

void CarrySavedBlocks(std::span<std::uint8_t> frame, int sequences, const SavedBlocks& saved, DvHeaderRewriteRun* run) {
  const int sourceSequences = SavedSequences(saved);
  if (sourceSequences == 0) return;
  if (sourceSequences == sequences)
    CopySavedBlocks(frame, sequences, saved);
  else if (sequences == kSequences525_60)
    CopySavedPacks(frame, sequences, saved);
  else
    CarryIntoPalFrame(frame, saved, run);
}

// The date everywhere the frame holds one: subcode and VAUX (empty subcode slots filled), and the
// sound blocks' own date packs, so that the frame never says two different dates.
void WriteDatecodeEverywhere(std::span<std::uint8_t> frame, int sequences, const Datecode& datecode) {
  WriteRecordingDateTime(frame, sequences, datecode);
  WriteAudioRecordingDateTime(frame, sequences, datecode);
}

}  // namespace

DvHeaderRewriteSettings StandardConversionSettings(double shift) {
  DvHeaderRewriteSettings settings;
  settings.CopyHeaders = true;
  settings.Shift = shift;
  return settings;
}

int SavedSequences(const SavedBlocks& saved) {
  const std::int64_t sample = saved[0].sampleNumber;
  if (sample < 0) return 0;
  return saved[kSequences525_60].sampleNumber == sample ? kSequences625_50 : kSequences525_60;
}

std::optional<Datecode> DateTimeToDatecode(TDateTime value) {
  if (!std::isfinite(value)) return std::nullopt;
  const DateTimeFields fields = DecodeDateTime(value);
  if (!IsValidDate(fields.year, fields.month, fields.day) || !IsDvYear(fields.year)) return std::nullopt;
  return Datecode{fields.year, static_cast<std::uint8_t>(fields.month), static_cast<std::uint8_t>(fields.day),
                  static_cast<std::uint8_t>(fields.hour), static_cast<std::uint8_t>(fields.minute),
                  static_cast<std::uint8_t>(fields.second)};
}

void RewriteDvFrame(std::span<std::uint8_t> frame, DvHeaderRewriteSettings& settings, const SavedBlocks* saved,
                    DvHeaderRewriteRun* run) {
  const std::optional<int> sequences = SequencesForFrameLength(frame.size());
  if (!sequences) return;
  if (settings.CopyHeaders && saved) CarrySavedBlocks(frame, *sequences, *saved, run);
  if (settings.Shift != 0) {
    const std::optional<Datecode> recorded = ReadRecordingDateTime(frame, *sequences);
    const std::optional<TDateTime> value = recorded ? DatecodeToDateTime(*recorded) : std::nullopt;
    if (value)
      if (const std::optional<Datecode> shifted = DateTimeToDatecode(*value + settings.Shift))
        WriteDatecodeEverywhere(frame, *sequences, *shifted);
  }
  if (settings.RewriteAspect) WriteWideScreen(frame, *sequences, settings.WideScreen);
  if (settings.IntroduceDatecode) {
    if (const std::optional<Datecode> introduced = DateTimeToDatecode(settings.NextDatecode))
      WriteDatecodeEverywhere(frame, *sequences, *introduced);
    settings.NextDatecode += *sequences == kSequences525_60 ? kNtscFrameDays : kPalFrameDays;
  }
  if (run) ++run->framesWritten;
}

}  // namespace kelvane
