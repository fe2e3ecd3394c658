// The datecode scene detector's per-frame logic: frame facts, scene breaks and the superimposed title lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "date_format.h"
#include "date_time.h"
#include "dv_packs.h"
#include "overlay_settings.h"

namespace kelvane {

// What the detector learnt from one DV frame.
struct FrameInfo {
  std::uint32_t frameNumber = 0;  // DV frames seen since streaming started, from 0
  bool datecodeValid = false;
  bool timecodeValid = false;
  bool formatValid = false;  // both the AAUX source and the VAUX source control packs were found
  TDateTime datecode = 0.0;  // 0 when not valid
  Timecode timecode;
  bool wide = false;      // 16:9
  bool is525_60 = false;  // the NTSC system
  AudioSource audio;
  friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

// Blocks 0 to 5 (header, two subcode blocks, three VAUX blocks) of one DIF sequence of the last DV frame.
inline constexpr std::size_t kSavedBlockSize = 6 * kDifBlockSize;
inline constexpr int kSavedBlockSlots = kSequences625_50;

struct SavedBlock {
  std::array<std::uint8_t, kSavedBlockSize> bytes{};
  std::int64_t sampleNumber = -1;  // sample the bytes came from, counting every sample since the start; -1 for none
};

// When the superimposed lines are shown.
enum class TitleMode : int { Permanent = 0, Once = 1, EachScene = 2, EachDay = 3 };

// Fed the samples of one DV stream in order (StartStreaming, ProcessSample..., Stop). A recording
// interrupted on tape shows as a jump or a loss of the recording datecode, or as a change of picture or
// sound format: each such place ends a scene. The callbacks run on the thread that feeds the samples.
class DvSceneDetector {
 public:
  using SceneFoundHandler = std::function<void(const FrameInfo& start, const FrameInfo& end)>;
  using TitleChangeHandler =
      std::function<void(const FrameInfo& frame, const std::string& line1, const std::string& line2)>;
  using DetectEndHandler = std::function<void()>;
  using AspectChangeHandler = std::function<void(bool wide)>;

  static constexpr int kDefaultTitleFrames = 125;
  static constexpr double kMaximumDatecodeGapSeconds = 5.0;
  static constexpr std::uint32_t kMinimumFramesBeforeReappearingDatecode = 12;

  // The settings are read at every frame; they must outlive the detector.
  explicit DvSceneDetector(const OverlaySettings& settings = SharedOverlaySettings());
  DvSceneDetector(const DvSceneDetector&) = delete;
  DvSceneDetector& operator=(const DvSceneDetector&) = delete;

  // Title mode and duration may be changed from another thread while samples flow; the next frame
  // takes them, and the lines are then shown for the duration from that frame on. A mode outside 0..3
  // behaves like "once".
  void SetTitleMode(int mode);
  // The duration becomes a frame count as soon as the frame period is known: from StartStreaming, or
  // from the first DV frame's system when the input format carried no period.
  void SetTitleDuration(double seconds);
  int TitleModeValue() const;
  int TitleDurationFrames() const;
  std::optional<std::int64_t> FramePeriod() const;

  // `end` is the first frame of the next scene: its frame number is the scene's exclusive end.
  void SetOnSceneFound(SceneFoundHandler handler) { onSceneFound_ = std::move(handler); }
  // Empty lines mean "remove the title".
  void SetOnTitleChange(TitleChangeHandler handler) { onTitleChange_ = std::move(handler); }
  void SetOnDetectEnd(DetectEndHandler handler) { onDetectEnd_ = std::move(handler); }
  // The 16:9 flag differs from the previous frame's; the owner delivers it to the window asynchronously.
  void SetOnAspectChange(AspectChangeHandler handler) { onAspectChange_ = std::move(handler); }

  // `framePeriod` (100 ns units) comes from a video input format; an interleaved input has none.
  // Every run starts from the scene state of a new detector, so that scanning a stream twice gives
  // the same scenes.
  void StartStreaming(std::optional<std::int64_t> framePeriod);
  // A sample of 120000 or 144000 bytes is a DV frame; any other sample is only counted. The bytes are
  // never changed. Returns whether the sample was handled as a DV frame.
  bool ProcessSample(std::span<const std::uint8_t> sample);
  // Reports the last scene (when a DV frame was seen), removes a title still shown, reports the end.
  void Stop();

  // Readable from any thread: the facts of the last DV frame handled, and its saved blocks.
  FrameInfo LastFrameInfo() const;
  SavedBlock SavedBlockOf(int sequence) const;  // an empty slot for a sequence outside 0..11
  void CopySavedBlocks(std::array<SavedBlock, kSavedBlockSlots>& destination) const;

 private:
  void DecodeFrame(std::span<const std::uint8_t> frame, int sequences);
  void RunTitleLogic(int mode, bool restartCountdown, int titleFrames);
  void BuildTitleLines(std::shared_ptr<const OverlaySettingsValues> snapshot);
  void SendTitleLines(const std::string& line1, const std::string& line2);
  void DetectFormatBreak();
  void DetectDatecodeBreak();
  void EndSceneHere();
  void ResetSceneState();
  void SaveLastFrame(std::span<const std::uint8_t> frame, int sequences);
  void RecomputeTitleFramesLocked();

  const OverlaySettings& settings_;

  SceneFoundHandler onSceneFound_;
  TitleChangeHandler onTitleChange_;
  DetectEndHandler onDetectEnd_;
  AspectChangeHandler onAspectChange_;

  // Streaming-thread state.
  FrameInfo current_;
  FrameInfo previous_;
  FrameInfo sceneStart_;
  bool firstFrame_ = true;
  TDateTime lastDatecode_ = 0.0;
  bool gapTestArmed_ = false;
  std::uint32_t framesSeen_ = 0;
  std::int64_t samplesSeen_ = 0;

  int countdown_ = 0;
  TDateTime lastTitleDatecode_ = 0.0;
  std::string lastSentLine1_;
  std::string lastSentLine2_;

  // Texts kept between frames so that a frame's lines are built without new allocations once warm.
  std::shared_ptr<const OverlaySettingsValues> formattedWith_;
  std::shared_ptr<const RegionalSettings> formattedRegion_;
  bool formattedDatecodeValid_ = false;
  TDateTime formattedDatecode_ = 0.0;
  bool formattedOnce_ = false;
  std::string date1Text_;
  std::string date2Text_;
  std::string timecodeText_;
  std::string scratchA_;
  std::string scratchB_;
  std::string line1_;
  std::string line2_;

  // Shared with other threads, under stateMutex_.
  mutable std::mutex stateMutex_;
  int titleMode_ = 0;
  std::optional<double> titleSeconds_;
  int titleFrames_ = kDefaultTitleFrames;
  bool countdownRestartPending_ = false;
  std::optional<std::int64_t> framePeriod_;
  FrameInfo lastFrame_;
  std::array<SavedBlock, kSavedBlockSlots> savedBlocks_{};
};

}  // namespace kelvane
