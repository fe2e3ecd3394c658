// DV Splitter: types from the first frame, per-frame sound decoding, video passed on untouched.
#include "dshow/filters/dv_splitter.h"

#include <algorithm>
#include <cmath>

#include "formats/dv_packs.h"
#include "formats/time_texts.h"

namespace kelvane::dshow {
namespace {

constexpr std::size_t kDvInfoAudioSource = 0;  // dwDVAAuxSrc: the payload of the first AAUX source pack
constexpr std::size_t kDvInfoVideoSource = 16;  // dwDVVAuxSrc: the payload of the VAUX source pack

// The sound layout a DVINFO block announces, when it announces one the decoder knows.
std::optional<DvAudioFrameLayout> LayoutFromDvInfo(std::span<const std::uint8_t> dvInfo, bool system625) {
  if (dvInfo.size() < kDvInfoSize) return std::nullopt;
  // A frame holding only that pack, in the first AAUX slot, gives the same decoding rules.
  std::vector<std::uint8_t> frame(system625 ? kFrameSize625_50 : kFrameSize525_60, 0xFF);
  const std::size_t aaux = 6 * kDifBlockSize + 3;
  frame[aaux] = PackId::AauxSource;
  for (std::size_t i = 0; i < 4; ++i) frame[aaux + 1 + i] = dvInfo[kDvInfoAudioSource + i];
  return ReadDvAudioFrameLayout(frame, system625 ? kSequences625_50 : kSequences525_60);
}

}  // namespace

DvSplitter::DvSplitter() : BaseFilter("DV Splitter") { addInputPin("Input"); }

HRESULT DvSplitter::CheckMediaType(Pin& pin, const MediaType& type) {
  if (pin.direction() == PinDirection::Input)
    return type.major == MajorType::Interleaved && type.subtype == Subtype::Dvsd ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (&pin == videoOutput_) return type == videoType_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  for (const AudioOutput& output : audioOutputs_)
    if (output.pin == &pin) return type == output.type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvSplitter::GetMediaType(Pin& pin, int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (pin.direction() == PinDirection::Input || position > 0) return VFW_S_NO_MORE_ITEMS;
  if (&pin == videoOutput_) {
    type = videoType_;
    return S_OK;
  }
  for (const AudioOutput& output : audioOutputs_)
    if (output.pin == &pin) {
      type = output.type;
      return S_OK;
    }
  return VFW_S_NO_MORE_ITEMS;
}

HRESULT DvSplitter::CompleteConnect(Pin& pin, Pin&) {
  if (pin.direction() != PinDirection::Input) return S_OK;
  BuildOutputs(static_cast<InputPin&>(pin).PeekUpstreamFirstSample());
  return S_OK;
}

void DvSplitter::BreakConnect(Pin& pin) {
  if (pin.direction() == PinDirection::Input) RemoveOutputs();
}

void DvSplitter::RemoveOutputs() {
  for (AudioOutput& output : audioOutputs_) removePin(*output.pin);
  audioOutputs_.clear();
  if (videoOutput_) removePin(*videoOutput_);
  videoOutput_ = nullptr;
}

void DvSplitter::BuildOutputs(const FirstSample& firstFrame) {
  RemoveOutputs();
  const std::span<const std::uint8_t> dvInfo(inputPin(0)->connectionMediaType().format);
  std::optional<DvAudioFrameLayout> layout;
  const bool frameUsable = firstFrame && SequencesForFrameLength(firstFrame->size());
  if (frameUsable) {
    system625_ = firstFrame->size() == kFrameSize625_50;
    layout = ReadDvAudioFrameLayout(*firstFrame, *SequencesForFrameLength(firstFrame->size()));
  } else if (dvInfo.size() >= kDvInfoSize) {
    // VAUX source pack, PC3 bit 5: set for 50 fields per second.
    system625_ = (dvInfo[kDvInfoVideoSource + 2] & 0x20) != 0;
  }
  if (!layout) layout = LayoutFromDvInfo(dvInfo, system625_);
  if (!layout) layout = DvAudioFrameLayout{48000, 16, system625_ ? 1920 : 1602, 1};
  audioLayout_ = *layout;

  const std::int32_t height = system625_ ? 576 : 480;
  const auto frameSize = static_cast<std::uint32_t>(system625_ ? kFrameSize625_50 : kFrameSize525_60);
  videoType_ = MakeVideoType(Subtype::Dvsd, 720, height, 24, frameSize, system625_ ? kFramePeriod625_50 : kFramePeriod525_60);
  videoOutput_ = &addOutputPin("DVVidOut0");
  for (int pair = 0; pair < audioLayout_.pairs; ++pair) {
    AudioOutput output;
    output.type = MakePcmAudioType(2, static_cast<std::uint32_t>(audioLayout_.sampleRate), 16);
    output.pin = &addOutputPin(pair == 0 ? "AudOut00" : "AudOut01");
    audioOutputs_.push_back(std::move(output));
  }
}

HRESULT DvSplitter::Pause() {
  if (state() == FilterState::Stopped)
    for (AudioOutput& output : audioOutputs_) output.silenceCarry = 0;
  return BaseFilter::Pause();
}

HRESULT DvSplitter::PrepareAudio(AudioOutput& output, int pair, std::span<const std::uint8_t> frame, int sequences,
                                 const MediaSample& input) {
  MediaSample& sample = output.sample;
  sample.resetProperties();
  const std::optional<DvAudioFrameLayout> layout = ReadDvAudioPairLayout(frame, sequences, pair);
  std::size_t sampleFrames = 0;
  std::uint32_t rate = output.type.samplesPerSecond();
  if (layout) {
    pcm_.resize(static_cast<std::size_t>(layout->samplesInFrame) * 2);
    sampleFrames = DecodeDvAudioPair(frame, sequences, *layout, pair, pcm_);
    if (static_cast<std::uint32_t>(layout->sampleRate) != rate) {
      // The recording changed its sound format: the new type travels with this sample.
      rate = static_cast<std::uint32_t>(layout->sampleRate);
      output.type = MakePcmAudioType(2, rate, 16);
      sample.setMediaType(output.type);
    }
  }
  if (sampleFrames == 0) {
    // No sound in this frame: silence as long as the frame, so that sound and picture stay in step.
    const double exact = rate * (system625_ ? kFramePeriod625_50 : kFramePeriod525_60) / 1e7 + output.silenceCarry;
    sampleFrames = static_cast<std::size_t>(std::floor(exact));
    output.silenceCarry = exact - static_cast<double>(sampleFrames);
    pcm_.assign(sampleFrames * 2, 0);
  }
  const std::size_t bytes = sampleFrames * 4;
  sample.reserve(bytes);
  for (std::size_t i = 0; i < sampleFrames * 2; ++i) {
    const auto value = static_cast<std::uint16_t>(pcm_[i]);
    sample.buffer()[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    sample.buffer()[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  sample.setActualLength(bytes);
  sample.setSyncPoint(true);
  sample.setDiscontinuity(input.isDiscontinuity());
  if (input.time()) {
    const std::int64_t start = input.time()->start;
    sample.setTime(MediaSample::Times{start, start + static_cast<std::int64_t>(sampleFrames * 10000000 / rate)});
  }
  return S_OK;
}

HRESULT DvSplitter::Receive(InputPin&, MediaSample& sample) {
  if (state() == FilterState::Stopped) return VFW_E_WRONG_STATE;
  const std::optional<int> sequences = SequencesForFrameLength(sample.actualLength());
  const bool connectedAudio =
      std::any_of(audioOutputs_.begin(), audioOutputs_.end(), [](const AudioOutput& o) { return o.pin->isConnected(); });
  // The sound is decoded before the frame travels on, since filters downstream may rewrite it in place.
  if (sequences && connectedAudio)
    for (std::size_t pair = 0; pair < audioOutputs_.size(); ++pair)
      if (audioOutputs_[pair].pin->isConnected())
        PrepareAudio(audioOutputs_[pair], static_cast<int>(pair), sample.data(), *sequences, sample);
  // A type attached to the frame describes the interleaved input, not the video output.
  if (sample.mediaType()) sample.setMediaType(std::nullopt);
  if (videoOutput_ && videoOutput_->isConnected()) {
    const HRESULT delivered = videoOutput_->Deliver(sample);
    if (delivered != S_OK) return delivered;
  }
  if (!sequences) return S_OK;
  for (AudioOutput& output : audioOutputs_) {
    if (!output.pin->isConnected()) continue;
    const HRESULT delivered = output.pin->Deliver(output.sample);
    if (delivered != S_OK) return delivered;
  }
  return S_OK;
}

}  // namespace kelvane::dshow
