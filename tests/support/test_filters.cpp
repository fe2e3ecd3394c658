// Test filters: counting source and collecting renderer.
#include "support/test_filters.h"

#include "formats/le_bytes.h"

namespace kelvane::test {

using namespace kelvane::dshow;

CountingSource::CountingSource(std::int64_t frames, bool withAudio, std::size_t sampleSize)
    : StreamingSourceFilter("Counting Source"), frames_(frames), withAudio_(withAudio), sampleSize_(sampleSize) {
  // Pin 0 is video; pin 1, audio, exists only with withAudio, and GetMediaType and ReadNext rely
  // on that order.
  addOutputPin("Video");
  if (withAudio) addOutputPin("Audio");
}

// Stop runs here, while video_ and audio_, which ReadNext writes into, still exist.
CountingSource::~CountingSource() { Stop(); }

HRESULT CountingSource::CheckMediaType(Pin& pin, const MediaType& type) {
  MediaType offered;
  GetMediaType(pin, 0, offered);
  // Only the major type of position 0 is compared; subtype and format are not checked.
  return type.major == offered.major ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CountingSource::GetMediaType(Pin& pin, int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  // Each pin offers a single type; 400000 in the video type matches framePeriod.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = &pin == outputPin(0) ? MakeVideoType(MakeFourCC("TEST"), 4, 4, 8, 16, 400000)
                              : MakePcmAudioType(2, 48000, 16);
  return S_OK;
}

FirstSample CountingSource::PeekFirstSample(OutputPin&) {
  // A zero-filled sample of sampleSize_ bytes.
  return std::make_shared<SampleBytes>(sampleSize_, 0);
}

HRESULT CountingSource::StartSegment(std::int64_t frame) {
  nextFrame_ = frame;
  audioDue_ = false;
  ++segmentsStarted;
  return S_OK;
}

StreamingSourceFilter::ReadStatus CountingSource::ReadNext(NextSample& next, HRESULT&) {
  // With audio, each video frame is followed by its audio, numbered n | 0x80000000 with the same
  // times and frame index -1: frame 3 gives video 3 at 1200000–1600000, then audio 0x80000003.
  if (audioDue_) {
    audioDue_ = false;
    audio_.reserve(sampleSize_);
    audio_.setActualLength(sampleSize_);
    WriteLE32(audio_.buffer(), 0, static_cast<std::uint32_t>(nextFrame_ - 1) | 0x80000000u);
    audio_.setTime(MediaSample::Times{(nextFrame_ - 1) * 400000, nextFrame_ * 400000});
    next = {outputPin(1), &audio_, -1};
    return ReadStatus::Sample;
  }
  // Checked after the pending audio, so the last frame's audio still goes out before end of
  // stream.
  if (nextFrame_ >= frames_) return ReadStatus::EndOfStream;
  video_.reserve(sampleSize_);
  video_.setActualLength(sampleSize_);
  // Needs sampleSize_ of at least 4 to hold the number.
  WriteLE32(video_.buffer(), 0, static_cast<std::uint32_t>(nextFrame_));
  video_.setTime(MediaSample::Times{nextFrame_ * 400000, (nextFrame_ + 1) * 400000});
  video_.setSyncPoint(true);
  next = {outputPin(0), &video_, nextFrame_};
  ++nextFrame_;
  audioDue_ = withAudio_;
  return ReadStatus::Sample;
}

CollectingRenderer::CollectingRenderer(MajorType accepted)
    : RendererFilter("Collecting Renderer"), accepted_(accepted) {}

std::vector<CollectingRenderer::Received> CollectingRenderer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::uint32_t> CollectingRenderer::numbers() const {
  std::vector<std::uint32_t> numbers;
  for (const Received& r : received()) numbers.push_back(r.number);
  return numbers;
}

void CollectingRenderer::answerFrom(std::size_t sampleIndex, HRESULT answer) {
  std::lock_guard lock(mutex_);
  answerFrom_ = sampleIndex;
  answer_ = answer;
}

HRESULT CollectingRenderer::CheckInputType(const MediaType& type) {
  return accepted_ == MajorType::Any || type.major == accepted_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CollectingRenderer::RenderSample(MediaSample& sample) {
  std::lock_guard lock(mutex_);
  Received r;
  r.number = ReadLE32(sample.data(), 0);
  r.length = sample.actualLength();
  r.discontinuity = sample.isDiscontinuity();
  // -1 when the sample carries no time.
  r.start = sample.time() ? sample.time()->start : -1;
  r.stateOnArrival = state();
  received_.push_back(r);
  // The size already counts this sample: answerFrom(2, x) gives S_OK to samples 0 and 1 and x from
  // sample 2 on; the default SIZE_MAX never switches.
  return received_.size() > answerFrom_ ? answer_ : S_OK;
}

HRESULT CollectingRenderer::EndOfStream(InputPin& pin) {
  // Counted before the base class handles the end of stream.
  ++endOfStreams_;
  return RendererFilter::EndOfStream(pin);
}

}  // namespace kelvane::test
