// TSceneDetectContenu: each picture compared, frame numbers from the stamper, the last scene's end at stop.
#include "dshow/filters/scene_detect_contenu_filter.h"

namespace kelvane::dshow {

TSceneDetectContenu::TSceneDetectContenu() : InPlaceTransformFilter(kRegisteredName) {}

HRESULT TSceneDetectContenu::CheckInputType(const MediaType& type) {
  return type.major == MajorType::Video && type.subtype == Subtype::Rgb24 ? S_OK : E_FAIL;
}

std::uint32_t TSceneDetectContenu::FrameNumber(bool end) const {
  if (!stamper_) return 0;
  return static_cast<std::uint32_t>(end ? stamper_->LastMediaStop() : stamper_->LastMediaStart());
}

HRESULT TSceneDetectContenu::Transform(MediaSample& sample) {
  detector_.ProcessPicture(sample.data(), FrameNumber(false));
  return S_OK;
}

// The last scene ends after the last picture: the stamper's media stop (its start would leave the
// last frame out of every scene).
HRESULT TSceneDetectContenu::StopStreaming() {
  detector_.Stop(FrameNumber(true));
  return S_OK;
}

}  // namespace kelvane::dshow
