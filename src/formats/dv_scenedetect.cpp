// The datecode scene detector: decodes each DV frame's packs, finds scene breaks and builds the title lines.
#include "dv_scenedetect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "text_replace.h"
#include "time_texts.h"

namespace kelvane {
namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kMillisecondsPerDayInt = 86400000;
constexpr std::int64_t kTitleRestartGapMs = 2 * kMillisecondsPerSecond;
constexpr int kLargestTitleFrames = std::numeric_limits<int>::max() / 2;

// Datecodes hold whole seconds; comparing them in rounded milliseconds keeps a gap of exactly five
// seconds on the same side of the threshold whatever the rounding of the day fractions.
std::int64_t DifferenceMs(TDateTime later, TDateTime earlier) {
  return std::llround((later - earlier) * kMillisecondsPerDay);
}

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

DvSceneDetector::DvSceneDetector(const OverlaySettings& settings) : settings_(settings) {}

void DvSceneDetector::RecomputeTitleFramesLocked() {
  if (!titleSeconds_ || !framePeriod_) return;
  const double frames = std::nearbyint(*titleSeconds_ * static_cast<double>(kMediaTimeUnitsPerSecond) /
                                       static_cast<double>(*framePeriod_));
  if (!(frames > 0))  // also a NaN duration
    titleFrames_ = 0;
  else
    titleFrames_ = frames >= kLargestTitleFrames ? kLargestTitleFrames : static_cast<int>(frames);
}

void DvSceneDetector::SetTitleMode(int mode) {
  std::lock_guard lock(stateMutex_);
  titleMode_ = mode;
  countdownRestartPending_ = true;
}

void DvSceneDetector::SetTitleDuration(double seconds) {
  std::lock_guard lock(stateMutex_);
  titleSeconds_ = seconds;
  RecomputeTitleFramesLocked();
  countdownRestartPending_ = true;
}

int DvSceneDetector::TitleModeValue() const {
  std::lock_guard lock(stateMutex_);
  return titleMode_;
}

int DvSceneDetector::TitleDurationFrames() const {
  std::lock_guard lock(stateMutex_);
  return titleFrames_;
}

std::optional<std::int64_t> DvSceneDetector::FramePeriod() const {
  std::lock_guard lock(stateMutex_);
  return framePeriod_;
}

void DvSceneDetector::ResetSceneState() {
  sceneStart_ = FrameInfo{};
  firstFrame_ = true;
  lastDatecode_ = 0.0;
  gapTestArmed_ = false;
}

void DvSceneDetector::StartStreaming(std::optional<std::int64_t> framePeriod) {
  ResetSceneState();
  current_ = FrameInfo{};
  previous_ = FrameInfo{};
  lastTitleDatecode_ = 0.0;
  lastSentLine1_.clear();
  lastSentLine2_.clear();
  framesSeen_ = 0;
  samplesSeen_ = 0;

  std::lock_guard lock(stateMutex_);
  // A new input may run at another rate: a period from an earlier run is not kept.
  framePeriod_ = framePeriod && *framePeriod > 0 ? framePeriod : std::nullopt;
  RecomputeTitleFramesLocked();
  // The lines are shown from the first frame for the title duration: each frame takes one off first.
  countdown_ = titleFrames_ + 1;
  countdownRestartPending_ = false;
  for (SavedBlock& slot : savedBlocks_) slot.sampleNumber = -1;
}

bool DvSceneDetector::ProcessSample(std::span<const std::uint8_t> sample) {
  const std::optional<int> sequences = SequencesForFrameLength(sample.size());
  if (!sequences) {
    ++samplesSeen_;
    return false;
  }

  int mode = 0;
  int titleFrames = 0;
  bool restartCountdown = false;
  {
    std::lock_guard lock(stateMutex_);
    if (!framePeriod_) {
      // An interleaved input tells no frame period; the DV system of the frame does.
      framePeriod_ = *sequences == kSequences525_60 ? kFramePeriod525_60 : kFramePeriod625_50;
      const int before = titleFrames_;
      RecomputeTitleFramesLocked();
      if (titleFrames_ != before && framesSeen_ == 0) countdownRestartPending_ = true;
    }
    mode = titleMode_;
    titleFrames = titleFrames_;
    restartCountdown = countdownRestartPending_;
    countdownRestartPending_ = false;
  }

  previous_ = current_;
  DecodeFrame(sample, *sequences);

  if (current_.wide != previous_.wide && onAspectChange_) onAspectChange_(current_.wide);

  RunTitleLogic(mode, restartCountdown, titleFrames);
  DetectFormatBreak();
  DetectDatecodeBreak();

  if (firstFrame_) {
    sceneStart_ = current_;
    firstFrame_ = false;
  }

  SaveLastFrame(sample, *sequences);
  ++framesSeen_;
  ++samplesSeen_;
  return true;
}

void DvSceneDetector::DecodeFrame(std::span<const std::uint8_t> frame, int sequences) {
  // A pack the frame does not carry leaves the value of the previous frame, as for the system; only
  // the validity flags say what this frame holds.
  current_.frameNumber = framesSeen_;

  current_.datecodeValid = false;
  current_.datecode = 0.0;
  if (const std::optional<Datecode> datecode = ReadRecordingDateTime(frame, sequences)) {
    if (const std::optional<TDateTime> value = DatecodeToDateTime(*datecode)) {
      current_.datecodeValid = true;
      current_.datecode = *value;
    }
  }

  const std::optional<Timecode> timecode = ReadTimecode(frame, sequences);
  current_.timecodeValid = timecode.has_value();
  if (timecode) current_.timecode = *timecode;

  const std::optional<AudioSource> audio = ReadAudioSource(frame, sequences);
  if (audio) current_.audio = *audio;

  const std::optional<bool> wide = ReadWideScreen(frame, sequences);
  if (wide) current_.wide = *wide;

  current_.formatValid = audio.has_value() && wide.has_value();

  if (const std::optional<DvSystem> system = ReadSystem(frame)) current_.is525_60 = *system == DvSystem::System525_60;
}

void DvSceneDetector::RunTitleLogic(int mode, bool restartCountdown, int titleFrames) {
  if (restartCountdown) countdown_ = titleFrames + 1;
  if (countdown_ > 0) --countdown_;

  if (current_.datecodeValid) {
    const std::int64_t sinceLastTitle = DifferenceMs(current_.datecode, lastTitleDatecode_);
    if (mode == static_cast<int>(TitleMode::EachScene)) {
      if (sinceLastTitle > kTitleRestartGapMs || sinceLastTitle < 0) countdown_ = titleFrames;
    } else if (mode == static_cast<int>(TitleMode::EachDay)) {
      // Same day of the month a month apart is still a new day.
      if (DecodeDateTime(current_.datecode).day != DecodeDateTime(lastTitleDatecode_).day ||
          std::llabs(sinceLastTitle) > kMillisecondsPerDayInt)
        countdown_ = titleFrames;
    }
  }
  lastTitleDatecode_ = current_.datecodeValid ? current_.datecode : 0.0;

  if (mode != static_cast<int>(TitleMode::Permanent) && countdown_ <= 0) {
    if (!lastSentLine1_.empty() || !lastSentLine2_.empty()) {
      lastSentLine1_.clear();
      lastSentLine2_.clear();
      if (onTitleChange_) onTitleChange_(current_, EmptyText(), EmptyText());
    }
    return;
  }

  BuildTitleLines(settings_.Snapshot());
  if (line1_ != lastSentLine1_ || line2_ != lastSentLine2_) {
    lastSentLine1_ = line1_;
    lastSentLine2_ = line2_;
    if (onTitleChange_) onTitleChange_(current_, lastSentLine1_, lastSentLine2_);
  }
}

void DvSceneDetector::BuildTitleLines(std::shared_ptr<const OverlaySettingsValues> snapshot) {
  const OverlaySettingsValues& settings = *snapshot;
  std::shared_ptr<const RegionalSettings> region = UserRegionalSettings();
  const TDateTime shown = current_.datecode + settings.displayShift;
  // The date texts change once a second at most: format them again only when something they depend on did.
  const bool sameDates = formattedOnce_ && formattedWith_ == snapshot && formattedRegion_ == region &&
                         formattedDatecodeValid_ == current_.datecodeValid &&
                         (!current_.datecodeValid || formattedDatecode_ == shown);
  if (!sameDates) {
    if (current_.datecodeValid) {
      date1Text_ = FormatDateTime(settings.formatDatecode1, shown, *region);
      date2Text_ = FormatDateTime(settings.formatDatecode2, shown, *region);
    } else {
      date1Text_.clear();
      date2Text_.clear();
    }
    formattedOnce_ = true;
    formattedWith_ = std::move(snapshot);
    formattedRegion_ = std::move(region);
    formattedDatecodeValid_ = current_.datecodeValid;
    formattedDatecode_ = shown;
  }

  if (current_.timecodeValid)
    timecodeText_ = TimecodeDetectorText(current_.timecode);
  else
    timecodeText_.clear();

  auto expand = [&](const std::string& lineTemplate, std::string& line) {
    ReplaceAllNoCaseInto(lineTemplate, "%D1", date1Text_, scratchA_);
    ReplaceAllNoCaseInto(scratchA_, "%D2", date2Text_, scratchB_);
    ReplaceAllNoCaseInto(scratchB_, "%T", timecodeText_, line);
  };
  expand(settings.incrustLine1Template, line1_);
  expand(settings.incrustLine2Template, line2_);
}

void DvSceneDetector::EndSceneHere() {
  // A scene never ends on its own first frame: a frame that both changes format and loses its
  // datecode is one break, not a second, empty scene.
  if (sceneStart_.frameNumber == current_.frameNumber) return;
  if (onSceneFound_) onSceneFound_(sceneStart_, current_);
  sceneStart_ = current_;
}

void DvSceneDetector::DetectFormatBreak() {
  if (!sceneStart_.formatValid || !current_.formatValid) return;
  if (sceneStart_.wide == current_.wide && sceneStart_.is525_60 == current_.is525_60 &&
      sceneStart_.audio.sampleRate == current_.audio.sampleRate &&
      sceneStart_.audio.bitsPerSample == current_.audio.bitsPerSample)
    return;
  EndSceneHere();
  gapTestArmed_ = false;
}

void DvSceneDetector::DetectDatecodeBreak() {
  if (previous_.datecodeValid && !current_.datecodeValid) {
    if (current_.frameNumber > 0) EndSceneHere();
  } else if (!previous_.datecodeValid && current_.datecodeValid) {
    // A datecode that comes back after a few frames is a dropout, not a new recording.
    const std::uint32_t sinceSceneStart = current_.frameNumber > sceneStart_.frameNumber
                                              ? current_.frameNumber - sceneStart_.frameNumber
                                              : sceneStart_.frameNumber - current_.frameNumber;
    if (sinceSceneStart > kMinimumFramesBeforeReappearingDatecode) EndSceneHere();
    lastDatecode_ = current_.datecode;
  } else if (previous_.datecodeValid && current_.datecodeValid) {
    constexpr std::int64_t kMaximumGapMs =
        static_cast<std::int64_t>(kMaximumDatecodeGapSeconds) * kMillisecondsPerSecond;
    if (gapTestArmed_ && std::llabs(DifferenceMs(current_.datecode, lastDatecode_)) > kMaximumGapMs) EndSceneHere();
    lastDatecode_ = current_.datecode;
    gapTestArmed_ = true;
  }
}

void DvSceneDetector::SaveLastFrame(std::span<const std::uint8_t> frame, int sequences) {
  std::lock_guard lock(stateMutex_);
  lastFrame_ = current_;
  for (int sequence = 0; sequence < sequences && sequence < kSavedBlockSlots; ++sequence) {
    const auto start =
        frame.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sequence) * kDifSequenceSize);
    SavedBlock& slot = savedBlocks_[static_cast<std::size_t>(sequence)];
    std::copy_n(start, kSavedBlockSize, slot.bytes.begin());
    slot.sampleNumber = samplesSeen_;
  }
}

void DvSceneDetector::Stop() {
  // The end of the stream is the place after the last frame seen: the last scene ends there, and so
  // does a title still shown (a subtitle lasts to the end of the video, not to its last frame's start).
  FrameInfo end = current_;
  end.frameNumber = framesSeen_;
  if (!firstFrame_ && onSceneFound_) onSceneFound_(sceneStart_, end);
  if (onTitleChange_ && (!lastSentLine1_.empty() || !lastSentLine2_.empty()))
    onTitleChange_(end, EmptyText(), EmptyText());
  lastSentLine1_.clear();
  lastSentLine2_.clear();
  if (onDetectEnd_) onDetectEnd_();

  ResetSceneState();
  current_.frameNumber = 0;
  // The first frame of a next run must not look like a lost datecode.
  current_.datecodeValid = true;
  countdown_ = 0;
  onTitleChange_ = nullptr;
}

FrameInfo DvSceneDetector::LastFrameInfo() const {
  std::lock_guard lock(stateMutex_);
  return lastFrame_;
}

SavedBlock DvSceneDetector::SavedBlockOf(int sequence) const {
  if (sequence < 0 || sequence >= kSavedBlockSlots) return SavedBlock{};
  std::lock_guard lock(stateMutex_);
  return savedBlocks_[static_cast<std::size_t>(sequence)];
}

void DvSceneDetector::CopySavedBlocks(std::array<SavedBlock, kSavedBlockSlots>& destination) const {
  std::lock_guard lock(stateMutex_);
  destination = savedBlocks_;
}

}  // namespace kelvane
