// DV Muxer: queues video frames until their sound has come, writes the sound and its AAUX packs into each frame, keeps the output pin last.
#include "dshow/dv_muxer.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <string>

#include "formats/dv_audio.h"
#include "formats/dv_audio_encode.h"
#include "formats/dv_packs.h"

namespace kelvane::dshow {
namespace {

constexpr std::uint8_t kVauxSourcePackId = 0x60;
constexpr std::uint8_t kAauxSourceControlPackId = 0x51;
constexpr std::size_t kAauxPackOffset = 3;
constexpr int kAudioBlocksPerSequence = 9;

// DVINFO: six little-endian double words, each the payload (PC1 in the lowest byte) of one pack.
namespace DvInfoField {
constexpr std::size_t AauxSource = 0;
constexpr std::size_t AauxControl = 4;
constexpr std::size_t AauxSourceSecondHalf = 8;
constexpr std::size_t AauxControlSecondHalf = 12;
constexpr std::size_t VauxSource = 16;
constexpr std::size_t VauxControl = 20;
}  // namespace DvInfoField

// Rate changes waiting in the sound queue; more only happen on a stream that changes its rate
// every few samples, where the newest change then replaces the last one kept.
constexpr std::size_t kMaximumPendingRateChanges = 16;

using PackPayload = std::array<std::uint8_t, 4>;
constexpr PackPayload kNoPack{0xFF, 0xFF, 0xFF, 0xFF};

PackPayload PayloadOf(const DvPack& pack) { return {pack[1], pack[2], pack[3], pack[4]}; }

void PutPayload(std::vector<std::uint8_t>& dvInfo, std::size_t offset, const PackPayload& payload) {
  std::copy(payload.begin(), payload.end(), dvInfo.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The payload of the first AAUX pack `id` in sequences [first, first + count).
PackPayload FindAauxPayload(std::span<const std::uint8_t> frame, std::uint8_t id, int first, int count) {
  for (int sequence = first; sequence < first + count; ++sequence)
    for (int block = 0; block < kAudioBlocksPerSequence; ++block) {
      const std::size_t offset = static_cast<std::size_t>(sequence) * kDifSequenceSize +
                                 static_cast<std::size_t>(6 + 16 * block) * kDifBlockSize + kAauxPackOffset;
      if (frame[offset] == id) return {frame[offset + 1], frame[offset + 2], frame[offset + 3], frame[offset + 4]};
    }
  return kNoPack;
}

std::vector<std::uint8_t> DvInfoFromFrame(std::span<const std::uint8_t> frame, int sequences) {
  std::vector<std::uint8_t> dvInfo(kDvInfoSize, 0);
  const int half = sequences / 2;
  PutPayload(dvInfo, DvInfoField::AauxSource, FindAauxPayload(frame, PackId::AauxSource, 0, half));
  PutPayload(dvInfo, DvInfoField::AauxControl, FindAauxPayload(frame, kAauxSourceControlPackId, 0, half));
  PutPayload(dvInfo, DvInfoField::AauxSourceSecondHalf, FindAauxPayload(frame, PackId::AauxSource, half, half));
  PutPayload(dvInfo, DvInfoField::AauxControlSecondHalf, FindAauxPayload(frame, kAauxSourceControlPackId, half, half));
  const std::optional<DvPack> vauxSource = FindPack(frame, kVauxSourcePackId, sequences);
  const std::optional<DvPack> vauxControl = FindPack(frame, PackId::VauxSourceControl, sequences);
  PutPayload(dvInfo, DvInfoField::VauxSource, vauxSource ? PayloadOf(*vauxSource) : kNoPack);
  PutPayload(dvInfo, DvInfoField::VauxControl, vauxControl ? PayloadOf(*vauxControl) : kNoPack);
  return dvInfo;
}

// The frame system a DV video type describes: 576 lines or 25 frames a second are 625/50.
int SequencesOfVideoType(const MediaType& type) {
  const std::int32_t height = type.videoHeight() < 0 ? -type.videoHeight() : type.videoHeight();
  if (height == 576) return kSequences625_50;
  if (height == 480) return kSequences525_60;
  return type.avgTimePerFrame() >= 380000 ? kSequences625_50 : kSequences525_60;
}

bool IsAcceptedSoundType(const MediaType& type) {
  if (type.major != MajorType::Audio || type.subtype != Subtype::Pcm) return false;
  if (type.formatType != FormatType::WaveFormatEx || type.format.size() < 16) return false;
  if (type.waveFormatTag() != kWaveFormatPcm) return false;
  const int channels = type.channels();
  const int bits = type.bitsPerSample();
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return false;
  if (type.blockAlign() != channels * bits / 8) return false;
  return IsDvAudioSampleRate(static_cast<int>(type.samplesPerSecond()));
}

// True when the frame's audio blocks already hold exactly this sound, 16-bit stereo at this rate
// and this many samples: the frame then keeps its own audio blocks, the camera's AAUX packs
// (recording date and time among them) included, and a frame whose sound is unchanged goes out
// byte for byte as it came. `scratch` holds a frame's worth of stereo samples.
bool FrameAlreadyCarries(std::span<const std::uint8_t> frame, int sequences, int sampleRate,
                         std::span<const std::int16_t> interleavedStereo, std::span<std::int16_t> scratch) {
  const std::optional<DvAudioFrameLayout> layout = ReadDvAudioFrameLayout(frame, sequences);
  if (!layout || layout->quantisationBits != 16 || layout->pairs != 1 || layout->sampleRate != sampleRate ||
      2 * static_cast<std::size_t>(layout->samplesInFrame) != interleavedStereo.size())
    return false;
  if (DecodeDvAudioPair(frame, sequences, *layout, 0, scratch) != static_cast<std::size_t>(layout->samplesInFrame))
    return false;
  return std::equal(interleavedStereo.begin(), interleavedStereo.end(), scratch.begin());
}

}  // namespace

DvMuxer::DvMuxer() : BaseFilter("DV Muxer") {
  // The first sound input appears once the video input is connected: [video, output], then
  // [video, sound 1, output], and one more free sound input after each sound connection.
  video_ = &addInputPin("Video Input");
  output_ = &addOutputPin("Output");
  framePcm_.assign(2 * static_cast<std::size_t>(kDvAudioMaxSamplesPerFrame), 0);
  frameOwnPcm_.assign(framePcm_.size(), 0);
}

InputPin* DvMuxer::soundInput(std::size_t index) const {
  return index < soundInputs_.size() ? soundInputs_[index].pin : nullptr;
}

DvMuxer::SoundInput* DvMuxer::soundInputFor(const Pin& pin) {
  for (SoundInput& input : soundInputs_)
    if (input.pin == &pin) return &input;
  return nullptr;
}

DvMuxer::SoundInput* DvMuxer::activeSound() { return activeSound_ ? &soundInputs_[*activeSound_] : nullptr; }

// A new sound input goes just before the output, which stays last (and keeps its connection).
void DvMuxer::AddSoundInput() {
  const std::string name = "Audio Input " + std::to_string(soundInputs_.size() + 1);
  InputPin& added = addInputPin(name, pinCount() - 1);
  soundInputs_.push_back(SoundInput{&added});
}

HRESULT DvMuxer::CheckMediaType(Pin& pin, const MediaType& type) {
  if (&pin == video_) {
    return type.major == MajorType::Video && type.subtype == Subtype::Dvsd && type.formatType == FormatType::VideoInfo &&
                   type.format.size() >= kVideoInfoHeaderSize
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (&pin == output_) {
    if (!video_->isConnected()) return VFW_E_NOT_CONNECTED;
    return type.major == MajorType::Interleaved && type.subtype == Subtype::Dvsd ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Sound: PCM at a rate a DV frame carries; mono and 8-bit are widened to 16-bit stereo here.
  return IsAcceptedSoundType(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvMuxer::GetMediaType(Pin& pin, int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (&pin != output_ || position > 0 || !video_->isConnected()) return VFW_S_NO_MORE_ITEMS;
  type = MakeInterleavedDvType(CurrentDvInfo());
  return S_OK;
}

HRESULT DvMuxer::CompleteConnect(Pin& pin, Pin&) {
  if (&pin == video_) {
    if (soundInputs_.empty()) AddSoundInput();
    return S_OK;
  }
  SoundInput* input = soundInputFor(pin);
  if (!input) return S_OK;
  TakeFormat(*input, pin.connectionMediaType());
  // One free sound input always waits after the connected ones.
  if (input->pin == soundInputs_.back().pin) AddSoundInput();
  return S_OK;
}

int DvMuxer::ConnectedSoundRate() const {
  for (const SoundInput& input : soundInputs_)
    if (input.pin->isConnected()) {
      const auto rate = static_cast<int>(input.pin->connectionMediaType().samplesPerSecond());
      return IsDvAudioSampleRate(rate) ? rate : 0;
    }
  return 0;
}

FirstSample DvMuxer::PeekFirstSample(OutputPin& pin) {
  if (&pin != output_ || !video_->isConnected()) return nullptr;
  const FirstSample upstream = video_->PeekUpstreamFirstSample();
  if (!upstream) return nullptr;
  const std::optional<int> sequences = SequencesForFrameLength(upstream->size());
  const int rate = ConnectedSoundRate();
  if (!sequences || rate == 0) return upstream;
  // The first frame as it will leave, its sound not known yet: silence with this filter's packs.
  auto first = std::make_shared<SampleBytes>(*upstream);
  const std::vector<std::int16_t> silence(2 * static_cast<std::size_t>(DvAudioSamplesInFrame(0, rate, *sequences)), 0);
  EncodeDvAudioFrame(*first, *sequences, rate, silence);
  return first;
}

std::vector<std::uint8_t> DvMuxer::CurrentDvInfo() {
  if (const FirstSample first = PeekFirstSample(*output_))
    if (const std::optional<int> sequences = SequencesForFrameLength(first->size()))
      return DvInfoFromFrame(*first, *sequences);

  const int rate = ConnectedSoundRate();
  const int sequences = SequencesOfVideoType(video_->connectionMediaType());
  std::vector<std::uint8_t> dvInfo(kDvInfoSize, 0);
  PackPayload source = kNoPack;
  PackPayload sourceSecondHalf = kNoPack;
  PackPayload control = kNoPack;
  if (rate != 0) {
    const int samples = DvAudioSamplesInFrame(0, rate, sequences);
    source = PayloadOf(*MakeDvAauxSourcePack(rate, sequences, samples, false));
    sourceSecondHalf = PayloadOf(*MakeDvAauxSourcePack(rate, sequences, samples, true));
    control = PayloadOf(MakeDvAauxSourceControlPack());
  }
  PutPayload(dvInfo, DvInfoField::AauxSource, source);
  PutPayload(dvInfo, DvInfoField::AauxControl, control);
  PutPayload(dvInfo, DvInfoField::AauxSourceSecondHalf, sourceSecondHalf);
  PutPayload(dvInfo, DvInfoField::AauxControlSecondHalf, control);
  // VAUX source pack with only the system known: PC3 holds the 50/60 flag (bit 5).
  const auto systemByte = static_cast<std::uint8_t>(sequences == kSequences625_50 ? 0xE0 : 0xC0);
  PutPayload(dvInfo, DvInfoField::VauxSource, PackPayload{0xFF, 0xFF, systemByte, 0xFF});
  PutPayload(dvInfo, DvInfoField::VauxControl, kNoPack);
  return dvInfo;
}

void DvMuxer::TakeFormat(SoundInput& input, const MediaType& type) {
  input.channels = type.channels();
  input.bitsPerSample = type.bitsPerSample();
  input.sampleRate = static_cast<int>(type.samplesPerSecond());
  input.carried = 0;
}

int DvMuxer::frameWaitLimit() const {
  const int framesPerSecond = timelineSequences_ == kSequences525_60 ? 30 : 25;
  return kMaximumFrameWaitSeconds * framesPerSecond;
}

HRESULT DvMuxer::Pause() {
  if (state() == FilterState::Stopped) StartStreaming();
  return BaseFilter::Pause();
}

HRESULT DvMuxer::Stop() {
  {
    std::lock_guard lock(streamLock_);
    ResetQueues();
  }
  return BaseFilter::Stop();
}

void DvMuxer::StartStreaming() {
  std::lock_guard lock(streamLock_);
  activeSound_.reset();
  for (std::size_t i = 0; i < soundInputs_.size(); ++i) {
    SoundInput& input = soundInputs_[i];
    if (!input.pin->isConnected()) continue;
    TakeFormat(input, input.pin->connectionMediaType());
    if (!activeSound_) activeSound_ = i;
  }
  timelineSequences_ = SequencesOfVideoType(video_->connectionMediaType());
  segmentStart_.reset();
  // Room for the most frames that may wait, and for sound running ahead of the picture.
  frames_.resize(static_cast<std::size_t>(kMaximumFrameWaitSeconds * 30 + 1));
  ringFrames_ = activeSound_ ? std::int64_t{kSoundQueueSeconds} * 48000 : 0;
  ring_.assign(static_cast<std::size_t>(ringFrames_) * 2, 0);
  ResetQueues();
}

void DvMuxer::ResetQueues() {
  firstFrame_ = 0;
  queuedFrames_ = 0;
  videoEnded_ = false;
  endDelivered_ = false;
  for (SoundInput& input : soundInputs_) {
    input.ended = false;
    input.carried = 0;
  }
  ResetSound();
}

void DvMuxer::ResetSound() {
  head_ = 0;
  tail_ = 0;
  rateChanges_.clear();
  std::fill(ring_.begin(), ring_.end(), std::int16_t{0});
  soundStarted_ = false;
  timelineFrame_ = 0;
  timelineRate_ = activeSound() ? activeSound()->sampleRate : 0;
  announceType_ = true;
}

void DvMuxer::NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) {
  std::lock_guard lock(streamLock_);
  if (&pin == video_) {
    // A new segment (a seek): what waits belongs to the old position.
    ResetQueues();
    segmentStart_ = start;
    if (output_->isConnected()) output_->DeliverNewSegment(start, stop);
    return;
  }
  if (SoundInput* input = soundInputFor(pin)) {
    input->ended = false;
    input->carried = 0;
    if (input == activeSound()) ResetSound();
  }
}

HRESULT DvMuxer::Receive(InputPin& pin, MediaSample& sample) {
  if (state() == FilterState::Stopped) return VFW_E_WRONG_STATE;
  std::lock_guard lock(streamLock_);
  if (&pin == video_) {
    if (videoEnded_) return S_OK;
    const HRESULT queued = QueueFrame(sample);
    if (Failed(queued)) return queued;
    return DeliverReadyFrames(false);
  }
  SoundInput* input = soundInputFor(pin);
  if (!input) return E_UNEXPECTED;
  if (sample.mediaType()) {
    // A format change in mid-stream: the new type comes with this sample.
    if (!IsAcceptedSoundType(*sample.mediaType())) return VFW_E_TYPE_NOT_ACCEPTED;
    const int previousRate = input->sampleRate;
    TakeFormat(*input, *sample.mediaType());
    if (input == activeSound() && input->sampleRate != previousRate) {
      if (!soundStarted_ && head_ == 0)
        timelineRate_ = input->sampleRate;  // no frame has counted samples at the old rate
      else if (rateChanges_.size() < kMaximumPendingRateChanges)
        rateChanges_.push_back({tail_, input->sampleRate});
      else
        rateChanges_.back().sampleRate = input->sampleRate;
    }
  }
  // A 16-bit SD frame holds one stereo pair: the sound of any further input is taken and dropped.
  if (input != activeSound() || input->ended) return S_OK;
  if (!soundStarted_) {
    soundStarted_ = true;
    AlignSoundStart(sample);
  }
  QueueSound(*input, sample.data());
  return DeliverReadyFrames(false);
}

// The first sound of a segment need not start with the picture: a splitter that seeks starts the
// sound at the chunk playing at that moment, and a stream may begin late. Its time stamp against
// the segment's start places it: samples before the start are dropped, a late start is preceded
// by silence (the ring was cleared when the segment began).
void DvMuxer::AlignSoundStart(const MediaSample& sample) {
  if (!sample.time() || !segmentStart_) return;
  constexpr std::int64_t kLargestOffset = std::int64_t{1} << 40;  // about 30 hours
  const std::int64_t offset = std::clamp(sample.time()->start - *segmentStart_, -kLargestOffset, kLargestOffset);
  tail_ = std::llround(static_cast<double>(offset) * timelineRate_ / 1e7);
}

void DvMuxer::StoreSampleFrame(std::int16_t left, std::int16_t right) {
  // A sample for a frame already sent (with silence in its place), or from before the segment's
  // start, is dropped: the rest of the sound keeps its place against the picture.
  if (tail_ >= head_) {
    const auto slot = static_cast<std::size_t>(tail_ % ringFrames_) * 2;
    ring_[slot] = left;
    ring_[slot + 1] = right;
  }
  ++tail_;
}

void DvMuxer::QueueSound(SoundInput& input, std::span<const std::uint8_t> bytes) {
  const auto frameBytes = static_cast<std::size_t>(input.channels * input.bitsPerSample / 8);
  auto sampleAt = [&](const std::uint8_t* at, int channel) -> std::int16_t {
    if (input.bitsPerSample == 8) return static_cast<std::int16_t>((at[channel] - 128) * 256);  // unsigned 8-bit
    return static_cast<std::int16_t>(at[2 * channel] | (at[2 * channel + 1] << 8));
  };
  auto store = [&](const std::uint8_t* at) {
    const std::int16_t left = sampleAt(at, 0);
    StoreSampleFrame(left, input.channels == 2 ? sampleAt(at, 1) : left);
  };
  std::size_t offset = 0;
  if (input.carried > 0) {
    while (input.carried < frameBytes && input.carried < sizeof input.carry && offset < bytes.size())
      input.carry[input.carried++] = bytes[offset++];
    if (input.carried < frameBytes) return;
    store(input.carry);
    input.carried = 0;
  }
  for (; bytes.size() - offset >= frameBytes; offset += frameBytes) store(bytes.data() + offset);
  while (offset < bytes.size() && input.carried < sizeof input.carry) input.carry[input.carried++] = bytes[offset++];
}

HRESULT DvMuxer::QueueFrame(const MediaSample& sample) {
  if (queuedFrames_ == frames_.size()) {
    // Cannot happen while frames leave at the wait limit; kept as a guard against overrunning the ring.
    HRESULT delivered = S_OK;
    MuxOldestFrame(true, delivered);
    if (delivered != S_OK) return delivered;
  }
  MediaSample& slot = frames_[(firstFrame_ + queuedFrames_) % frames_.size()];
  slot.assign(sample.data());
  slot.resetProperties();
  slot.copyPropertiesFrom(sample);
  ++queuedFrames_;
  return S_OK;
}

HRESULT DvMuxer::DeliverReadyFrames(bool flush) {
  while (queuedFrames_ > 0) {
    const bool tooLong = static_cast<int>(queuedFrames_) > frameWaitLimit();
    HRESULT delivered = S_OK;
    if (!MuxOldestFrame(flush || tooLong, delivered)) break;
    if (delivered != S_OK) return delivered;
  }
  return S_OK;
}

bool DvMuxer::MuxOldestFrame(bool force, HRESULT& delivered) {
  // The frame takes its sound and goes out from its own slot, free again once delivered.
  MediaSample& frame = frames_[firstFrame_];
  const std::optional<int> sequences = SequencesForFrameLength(frame.actualLength());
  if (sequences && activeSound()) {
    bool waiting = false;
    WriteSound(frame.data(), *sequences, force, waiting);
    if (waiting) return false;
  }
  frame.setMediaType(std::nullopt);  // a video type change upstream is not this output's type
  if (announceType_ && sequences) {
    announceType_ = false;
    MediaType type = MakeInterleavedDvType(DvInfoFromFrame(frame.data(), *sequences));
    if (output_->isConnected() && type.format != output_->connectionMediaType().format)
      frame.setMediaType(std::move(type));
  }
  firstFrame_ = (firstFrame_ + 1) % frames_.size();
  --queuedFrames_;
  delivered = output_->isConnected() ? output_->Deliver(frame) : S_OK;
  return true;
}

// Writes the sound of the next frame of the timeline into `frame`, or sets `waiting` (and writes
// nothing) when its samples have not all come and nothing forces the frame out.
void DvMuxer::WriteSound(std::span<std::uint8_t> frame, int sequences, bool force, bool& waiting) {
  if (sequences != timelineSequences_) {
    timelineSequences_ = sequences;
    timelineFrame_ = 0;
    announceType_ = true;
  }
  // A rate change that falls in the first half of this frame's samples starts with this frame;
  // the old-rate samples before it are dropped.
  int samples = DvAudioSamplesInFrame(timelineFrame_, timelineRate_, sequences);
  while (!rateChanges_.empty() && rateChanges_.front().at <= head_ + samples / 2) {
    head_ = std::max(head_, rateChanges_.front().at);
    timelineRate_ = rateChanges_.front().sampleRate;
    timelineFrame_ = 0;
    announceType_ = true;
    rateChanges_.pop_front();
    samples = DvAudioSamplesInFrame(timelineFrame_, timelineRate_, sequences);
  }
  // One later in the frame ends this frame's sound (silence after it) and starts with the next.
  const bool rateChangeInFrame = !rateChanges_.empty() && rateChanges_.front().at < head_ + samples;
  const bool soundComplete = tail_ >= head_ + samples || activeSound()->ended;
  if (!rateChangeInFrame && !soundComplete && !force) {
    waiting = true;
    return;
  }
  const std::int64_t end = rateChangeInFrame ? rateChanges_.front().at : head_ + samples;
  const std::int64_t oldestKept = tail_ - ringFrames_;
  for (int t = 0; t < samples; ++t) {
    const std::int64_t index = head_ + t;
    const bool available = index < end && index < tail_ && index >= oldestKept;
    const auto slot = available ? static_cast<std::size_t>(index % ringFrames_) * 2 : 0;
    framePcm_[2 * static_cast<std::size_t>(t)] = available ? ring_[slot] : std::int16_t{0};
    framePcm_[2 * static_cast<std::size_t>(t) + 1] = available ? ring_[slot + 1] : std::int16_t{0};
  }
  const auto sound = std::span<const std::int16_t>(framePcm_).first(2 * static_cast<std::size_t>(samples));
  if (!FrameAlreadyCarries(frame, sequences, timelineRate_, sound, frameOwnPcm_))
    EncodeDvAudioFrame(frame, sequences, timelineRate_, sound);
  head_ += samples;
  ++timelineFrame_;
  if (rateChangeInFrame) {
    head_ = rateChanges_.front().at;
    timelineRate_ = rateChanges_.front().sampleRate;
    timelineFrame_ = 0;
    announceType_ = true;
    rateChanges_.pop_front();
  }
}

HRESULT DvMuxer::EndOfStream(InputPin& pin) {
  std::lock_guard lock(streamLock_);
  if (&pin == video_) {
    videoEnded_ = true;
  } else if (SoundInput* input = soundInputFor(pin)) {
    // The sound stops here: frames still waiting for it get silence for what is missing.
    input->ended = true;
    input->carried = 0;
    if (input == activeSound()) {
      const HRESULT delivered = DeliverReadyFrames(false);
      if (delivered != S_OK) return delivered;
    }
  }
  return FinishIfAllEnded();
}

// Once every connected input has ended, what still waits goes out, then the end of stream.
HRESULT DvMuxer::FinishIfAllEnded() {
  if (endDelivered_) return S_OK;
  if (video_->isConnected() && !videoEnded_) return S_OK;
  for (const SoundInput& input : soundInputs_)
    if (input.pin->isConnected() && !input.ended) return S_OK;
  const HRESULT delivered = DeliverReadyFrames(true);
  endDelivered_ = true;
  if (output_->isConnected()) output_->DeliverEndOfStream();
  return Failed(delivered) ? delivered : S_OK;
}

}  // namespace kelvane::dshow
