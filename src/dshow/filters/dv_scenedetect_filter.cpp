// Tdv_sceneDetect: DV input types, the frame period from a video input format, per-sample detection.
#include "dshow/filters/dv_scenedetect_filter.h"

#include "dshow/graph/async_events.h"
#include "formats/dv_audio.h"
#include "formats/dv_header_rewrite.h"

namespace kelvane::dshow {

// The detector's aspect callback runs on the streaming thread. It copies the listener's shared
// pointer under the mutex and posts a call that holds its own copy, so the listener can be
// replaced or cleared while a posted call is still waiting.
Tdv_sceneDetect::Tdv_sceneDetect() : InPlaceTransformFilter(kRegisteredName) {
  // The window hears of aspect changes later, never from the streaming thread itself.
  detector_.SetOnAspectChange([this](bool wide) {
    std::shared_ptr<std::function<void(bool)>> listener;
    {
      std::lock_guard lock(listenerMutex_);
      listener = aspectListener_;
    }
    if (listener) AsyncEventQueue::Shared().Post([listener, wide] { (*listener)(wide); });
  });
}

void Tdv_sceneDetect::SetAspectChangeListener(std::function<void(bool wide)> listener) {
  std::lock_guard lock(listenerMutex_);
  // An empty function leaves the pointer null, and the detector callback then posts nothing.
  aspectListener_ = listener ? std::make_shared<std::function<void(bool)>>(std::move(listener)) : nullptr;
}

HRESULT Tdv_sceneDetect::CheckInputType(const MediaType& type) {
  const bool interleaved = type.major == MajorType::Interleaved;
  const bool dvVideo = type.major == MajorType::Video && type.subtype == Subtype::Dvsd;
  // Interleaved streams are accepted whatever their subtype; video streams only when they are DV
  // (Dvsd).
  return interleaved || dvVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Tdv_sceneDetect::StartStreaming() {
  const MediaType& type = inputType();
  std::optional<std::int64_t> period;
  // A period is passed on only from a VideoInfo format long enough to read and with a positive
  // average frame time; otherwise the detector starts with no period.
  if (type.formatType == FormatType::VideoInfo && type.format.size() >= kVideoInfoHeaderSize && type.avgTimePerFrame() > 0)
    period = type.avgTimePerFrame();
  detector_.StartStreaming(period);
  return S_OK;
}

HRESULT Tdv_sceneDetect::Transform(MediaSample& sample) {
  detector_.ProcessSample(sample.data());
  // Each sample gets a new record of the detector's saved blocks and frame facts. The sound count,
  // rate and lock state are added only when the length matches a DV system and the audio layout
  // reads.
  auto kept = std::make_shared<SourceHeaderBlocks>();
  detector_.CopySavedBlocks(kept->blocks);
  kept->frame = detector_.LastFrameInfo();
  if (const std::optional<int> sequences = SequencesForFrameLength(sample.data().size()))
    if (const std::optional<DvAudioFrameLayout> sound = ReadDvAudioFrameLayout(sample.data(), *sequences)) {
      kept->audioSamplesInFrame = sound->samplesInFrame;
      kept->audioSampleRate = sound->sampleRate;
      kept->audioLocked = IsDvAudioFrameLocked(sample.data(), *sequences);
    }
  sample.setSourceHeaderBlocks(std::move(kept));
  return S_OK;
}

HRESULT Tdv_sceneDetect::StopStreaming() {
  detector_.Stop();
  return S_OK;
}

}  // namespace kelvane::dshow
