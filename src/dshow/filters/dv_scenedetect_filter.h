// Tdv_sceneDetect: the datecode scene detector as a pass-through filter on a DV stream.
#pragma once

#include <functional>

#include "dshow/graph/transform_filter.h"
#include "formats/dv_scenedetect.h"

namespace kelvane::dshow {

class Tdv_sceneDetect final : public InPlaceTransformFilter {
 public:
  static constexpr const char* kRegisteredName = "Morvik dv_sceneDetect";

  Tdv_sceneDetect();

  // The per-frame logic, its callbacks and settings (title mode, duration...).
  DvSceneDetector& detector() { return detector_; }
  // The facts of the last DV frame handled (safe from any thread).
  FrameInfo CurrentFrameInfo() const { return detector_.LastFrameInfo(); }

  // Called with the new 16:9 flag, on the shared event thread, after a frame changed the aspect.
  void SetAspectChangeListener(std::function<void(bool wide)> listener);

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT Transform(MediaSample& sample) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

 private:
  DvSceneDetector detector_;
  std::shared_ptr<std::function<void(bool)>> aspectListener_;
  std::mutex listenerMutex_;
};

}  // namespace kelvane::dshow
