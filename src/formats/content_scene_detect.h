// Scene changes found from the picture itself: a sparse sample of bytes compared with the previous picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace kelvane {

class ContentSceneDetector {
 public:
  static constexpr std::size_t kSampleStep = 397;
  static constexpr std::size_t kMaximumSamples = 10000;
  static constexpr int kChangedDifference = 16;  // a sample changes when it moves by more than this

  using SceneChangeHandler = std::function<void(std::uint32_t frameNumber)>;
  using EndHandler = std::function<void()>;

  void SetOnSceneChange(SceneChangeHandler handler) { onSceneChange_ = std::move(handler); }
  void SetOnEnd(EndHandler handler) { onEnd_ = std::move(handler); }

  // Compares the picture with the previous one; reports a change (with `frameNumber`) and
  // returns true when most of its samples changed, far more than in the three pictures before.
  bool ProcessPicture(std::span<const std::uint8_t> picture, std::uint32_t frameNumber);
  // End of a run: the end of the last scene (`endFrame`, exclusive), then the end callback.
  void Stop(std::uint32_t endFrame);

  // The changed-sample counts of the last three pictures, the last one first.
  std::array<std::uint32_t, 3> History() const { return {history1_, history2_, history3_}; }

 private:
  std::array<std::uint8_t, kMaximumSamples> previous_{};
  std::uint32_t history1_ = 0;
  std::uint32_t history2_ = 0;
  std::uint32_t history3_ = 0;
  SceneChangeHandler onSceneChange_;
  EndHandler onEnd_;
};

}  // namespace kelvane
