// The content scene detector's per-picture comparison and its change history.
#include "content_scene_detect.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane {

// samples is the number of whole kSampleStep steps in the picture, capped at kMaximumSamples, and
// is the base for the 30% share below; the loop reads the bytes at 0, 397, 794, ... while they lie
// inside the picture.
bool ContentSceneDetector::ProcessPicture(std::span<const std::uint8_t> picture, std::uint32_t frameNumber) {
  const std::size_t samples = std::min(picture.size() / kSampleStep, kMaximumSamples);
  std::uint32_t changed = 0;
  for (std::size_t i = 0; i < kMaximumSamples && i * kSampleStep < picture.size(); ++i) {
    const std::uint8_t current = picture[i * kSampleStep];
    // previous_ starts all zero, so the first picture is measured against zeros; a sample counts
    // only when it moves by more than 16, and previous_ is then overwritten with it.
    if (std::abs(int{current} - int{previous_[i]}) > kChangedDifference) ++changed;
    previous_[i] = current;
  }
  // With counts 100, 120 and 90 before and 1000 samples, a cut needs more than 300 changed samples
  // and more than 240, so at least 301; since the history starts at zero, an early picture needs
  // only the 30% share and a count above zero.
  const bool cut = changed > 0.3 * static_cast<double>(samples) && changed > 2 * history1_ &&
                   changed > 2 * history2_ && changed > 2 * history3_;
  // The history shifts only after the decision, so this picture's count is first compared from the
  // next picture on.
  history3_ = history2_;
  history2_ = history1_;
  history1_ = changed;
  if (cut && onSceneChange_) onSceneChange_(frameNumber);
  return cut;
}

void ContentSceneDetector::Stop(std::uint32_t endFrame) {
  if (onSceneChange_) onSceneChange_(endFrame);
  if (onEnd_) onEnd_();
}

}  // namespace kelvane
