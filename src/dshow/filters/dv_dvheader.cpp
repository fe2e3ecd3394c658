// The DV header rewriter and the media stamper.
#include "dshow/filters/dv_dvheader.h"

namespace kelvane::dshow {

Tdv_DVheader::Tdv_DVheader(std::shared_ptr<Tdv_sceneDetect> detector)
    : InPlaceTransformFilter("Morvik cf_DVHeader"), detector_(std::move(detector)) {}

HRESULT Tdv_DVheader::CheckInputType(const MediaType& type) {
  const bool interleaved = type.major == MajorType::Interleaved;
  const bool dvVideo = type.major == MajorType::Video && type.subtype == Subtype::Dvsd;
  return interleaved || dvVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Each run counts its frames afresh: a timecode made in the other system starts again from the
// first source frame of the run.
HRESULT Tdv_DVheader::StartStreaming() {
  run_ = DvHeaderRewriteRun{};
  return S_OK;
}

// The blocks the detector kept when the source frame this one shows passed it: they came along with
// the sample (a re-encoded frame may arrive a picture late). Without them, the frame passed the
// detector just before and its blocks are the detector's latest.
HRESULT Tdv_DVheader::Transform(MediaSample& sample) {
  const SavedBlocks* source = nullptr;
  if (settings_.CopyHeaders) {
    if (sample.sourceHeaderBlocks()) {
      source = &sample.sourceHeaderBlocks()->blocks;
    } else if (detector_) {
      detector_->detector().CopySavedBlocks(saved_);
      source = &saved_;
    }
  }
  RewriteDvFrame(sample.data(), settings_, source, &run_);
  return S_OK;
}

TDV_MediaStamper::TDV_MediaStamper() : InPlaceTransformFilter("Morvik DV_Mediastamper") {}

HRESULT TDV_MediaStamper::Transform(MediaSample& sample) {
  if (sample.mediaTime()) {
    lastMediaStart_ = sample.mediaTime()->start;
    lastMediaStop_ = sample.mediaTime()->stop;
  }
  return S_OK;
}

}  // namespace kelvane::dshow
