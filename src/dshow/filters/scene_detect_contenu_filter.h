// TSceneDetectContenu: the content scene detector as a pass-through filter on decoded RGB pictures.
#pragma once

#include <memory>

#include "dshow/filters/dv_dvheader.h"
#include "dshow/graph/transform_filter.h"
#include "formats/content_scene_detect.h"

namespace kelvane::dshow {

class TSceneDetectContenu final : public InPlaceTransformFilter {
 public:
  static constexpr const char* kRegisteredName = "Morvik SceneContenuDetecter";

  TSceneDetectContenu();

  ContentSceneDetector& detector() { return detector_; }
  // The stamper placed before the decoder, whose media times give the frame numbers.
  void SetStamper(std::shared_ptr<TDV_MediaStamper> stamper) { stamper_ = std::move(stamper); }

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT Transform(MediaSample& sample) override;
  HRESULT StopStreaming() override;

 private:
  std::uint32_t FrameNumber(bool end) const;

  ContentSceneDetector detector_;
  std::shared_ptr<TDV_MediaStamper> stamper_;
};

}  // namespace kelvane::dshow
