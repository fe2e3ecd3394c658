// DV Muxer: queues video frames until their sound has come, writes the sound and its AAUX packs into each frame, keeps the output pin last.
#include "dshow/filters/dv_muxer.h"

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

// True when pair `pair` of the frame's audio blocks holds exactly this sound, decoded with
// `layout` (a frame's own layout for that pair). `scratch` holds a frame's worth of stereo samples.
bool PairAlreadyCarries(std::span<const std::uint8_t> frame, int sequences, const DvAudioFrameLayout& layout, int pair,
                        std::span<const std::int16_t> interleavedStereo, std::span<std::int16_t> scratch) {
  if (2 * static_cast<std::size_t>(layout.samplesInFrame) != interleavedStereo.size()) return false;
  if (DecodeDvAudioPair(frame, sequences, layout, pair, scratch) != static_cast<std::size_t>(layout.samplesInFrame))
    return false;
  return std::equal(interleavedStereo.begin(), interleavedStereo.end(), scratch.begin());
}

// What the sound blocks written into a frame say besides the samples: the frame's own source
// control pack when it has one, and the recording date and time of its subcode and VAUX.
DvAudioEncodeOptions EncodeOptionsFor(std::span<const std::uint8_t> frame, int sequences, bool locked) {
  DvAudioEncodeOptions options;
  options.locked = locked;
  if (const std::optional<DifBlock> control = FindAudioBlock(frame, PackId::AauxSourceControl, sequences))
    options.sourceControl = DvPack{(*control)[3], (*control)[4], (*control)[5], (*control)[6], (*control)[7]};
  const std::optional<Datecode> recorded = ReadRecordingDateTime(frame, sequences);
  if (recorded && DatecodeToDateTime(*recorded)) {
    DvPack date = FindPack(frame, PackId::RecordingDate, sequences).value_or(DvPack{0x62, 0xFF, 0xC0, 0xE0, 0x00});
    DvPack time = FindPack(frame, PackId::RecordingTime, sequences).value_or(DvPack{0x63, 0xFF, 0x80, 0x80, 0xC0});
    WriteDateIntoPack(date, *recorded);
    WriteTimeIntoPack(time, *recorded);
    options.recordingDate = date;
    options.recordingTime = time;
  }
  return options;
}

}  // namespace

DvMuxer::DvMuxer() : BaseFilter("DV Muxer") {
  // The first sound input appears once the video input is connected: [video, output], then
  // [video, sound 1, output], and one more free sound input after each sound connection.
  video_ = &addInputPin("Video Input");
  output_ = &addOutputPin("Output");
  for (std::vector<std::int16_t>& pcm : framePcm_) pcm.assign(2 * static_cast<std::size_t>(kDvAudioMaxSamplesPerFrame), 0);
  frameOwnPcm_.assign(framePcm_[0].size(), 0);
}

void DvMuxer::SoundLane::Reset() {
  head = 0;
  tail = 0;
  started = false;
  std::fill(ring.begin(), ring.end(), std::int16_t{0});
}

void DvMuxer::SoundLane::Store(std::int16_t left, std::int16_t right) {
  // A sample for a frame already sent (with silence in its place), or from before the segment's
  // start, is dropped: the rest of the sound keeps its place against the picture.
  if (tail >= head && ringFrames > 0) {
    const auto slot = static_cast<std::size_t>(tail % ringFrames) * 2;
    ring[slot] = left;
    ring[slot + 1] = right;
  }
  ++tail;
}

void DvMuxer::SoundLane::Take(std::int64_t count, std::int64_t end, std::span<std::int16_t> out) const {
  const std::int64_t oldestKept = tail - ringFrames;
  for (std::int64_t t = 0; t < count; ++t) {
    const std::int64_t index = head + t;
    const bool available = ringFrames > 0 && index < end && index < tail && index >= oldestKept;
    const auto slot = available ? static_cast<std::size_t>(index % ringFrames) * 2 : 0;
    out[2 * static_cast<std::size_t>(t)] = available ? ring[slot] : std::int16_t{0};
    out[2 * static_cast<std::size_t>(t) + 1] = available ? ring[slot + 1] : std::int16_t{0};
  }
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

DvMuxer::SoundInput* DvMuxer::secondSound() { return secondSound_ ? &soundInputs_[*secondSound_] : nullptr; }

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

int DvMuxer::ConnectedSoundRate(std::size_t nth) const {
  std::size_t connected = 0;
  for (const SoundInput& input : soundInputs_) {
    if (!input.pin->isConnected() || connected++ < nth) continue;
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
  // A frame that carries sound at this rate is expected to keep its own sound blocks.
  if (const auto own = ReadDvAudioFrameLayout(*upstream, *sequences); own && own->sampleRate == rate) return upstream;
  // The first frame as it will leave, its sound not known yet: silence with this filter's packs,
  // in both pairs when a second 32 kHz stream will be carried.
  auto first = std::make_shared<SampleBytes>(*upstream);
  const std::vector<std::int16_t> silence(2 * static_cast<std::size_t>(DvAudioSamplesInFrame(0, rate, *sequences)), 0);
  const DvAudioEncodeOptions options = EncodeOptionsFor(*first, *sequences, IsDvAudioLocked(rate, *sequences));
  if (rate == 32000 && ConnectedSoundRate(1) == 32000)
    EncodeDvAudioFrame12Bit(*first, *sequences, silence, silence, options);
  else
    EncodeDvAudioFrame(*first, *sequences, rate, silence, options);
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
    // Two 32 kHz streams go into the frames as both pairs of 12-bit sound.
    const bool twoPairs = rate == 32000 && ConnectedSoundRate(1) == 32000;
    const DvAauxSourceOptions packOptions{IsDvAudioLocked(rate, sequences), twoPairs ? 12 : 16};
    source = PayloadOf(*MakeDvAauxSourcePack(rate, sequences, samples, false, packOptions));
    sourceSecondHalf = PayloadOf(*MakeDvAauxSourcePack(rate, sequences, samples, true, packOptions));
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
  secondSound_.reset();
  for (std::size_t i = 0; i < soundInputs_.size(); ++i) {
    SoundInput& input = soundInputs_[i];
    if (!input.pin->isConnected()) continue;
    TakeFormat(input, input.pin->connectionMediaType());
    if (!activeSound_)
      activeSound_ = i;
    else if (!secondSound_)
      secondSound_ = i;
  }
  timelineSequences_ = SequencesOfVideoType(video_->connectionMediaType());
  segmentStart_.reset();
  // Room for the most frames that may wait, and for sound running ahead of the picture.
  frames_.resize(static_cast<std::size_t>(kMaximumFrameWaitSeconds * 30 + 1));
  const bool laneUsed[2] = {activeSound_.has_value(), secondSound_.has_value()};
  for (int lane = 0; lane < 2; ++lane) {
    lanes_[lane].ringFrames = laneUsed[lane] ? std::int64_t{kSoundQueueSeconds} * 48000 : 0;
    lanes_[lane].ring.assign(static_cast<std::size_t>(lanes_[lane].ringFrames) * 2, 0);
  }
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
  for (SoundLane& lane : lanes_) lane.Reset();
  rateChanges_.clear();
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
    if (input == activeSound())
      ResetSound();
    else if (input == secondSound())
      lanes_[1].Reset();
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
    SoundLane& first = lanes_[0];
    if (input == activeSound() && input->sampleRate != previousRate) {
      if (!first.started && first.head == 0)
        timelineRate_ = input->sampleRate;  // no frame has counted samples at the old rate
      else if (rateChanges_.size() < kMaximumPendingRateChanges)
        rateChanges_.push_back({first.tail, input->sampleRate});
      else
        rateChanges_.back().sampleRate = input->sampleRate;
    }
  }
  // A frame holds at most two stereo pairs: the sound of any further input is taken and dropped.
  const bool isFirst = input == activeSound();
  if ((!isFirst && input != secondSound()) || input->ended) return S_OK;
  SoundLane& lane = lanes_[isFirst ? 0 : 1];
  if (!lane.started) {
    lane.started = true;
    AlignSoundStart(lane, sample);
  }
  QueueSound(*input, lane, sample.data());
  return DeliverReadyFrames(false);
}

// The first sound of a segment need not start with the picture: a splitter that seeks starts the
// sound at the chunk playing at that moment, and a stream may begin late. Its time stamp against
// the segment's start places it: samples before the start are dropped, a late start is preceded
// by silence (the ring was cleared when the segment began).
void DvMuxer::AlignSoundStart(SoundLane& lane, const MediaSample& sample) {
  if (!sample.time() || !segmentStart_) return;
  constexpr std::int64_t kLargestOffset = std::int64_t{1} << 40;  // about 30 hours
  const std::int64_t offset = std::clamp(sample.time()->start - *segmentStart_, -kLargestOffset, kLargestOffset);
  lane.tail = std::llround(static_cast<double>(offset) * timelineRate_ / 1e7);
}

void DvMuxer::QueueSound(SoundInput& input, SoundLane& lane, std::span<const std::uint8_t> bytes) {
  const auto frameBytes = static_cast<std::size_t>(input.channels * input.bitsPerSample / 8);
  auto sampleAt = [&](const std::uint8_t* at, int channel) -> std::int16_t {
    if (input.bitsPerSample == 8) return static_cast<std::int16_t>((at[channel] - 128) * 256);  // unsigned 8-bit
    return static_cast<std::int16_t>(at[2 * channel] | (at[2 * channel + 1] << 8));
  };
  auto store = [&](const std::uint8_t* at) {
    const std::int16_t left = sampleAt(at, 0);
    lane.Store(left, input.channels == 2 ? sampleAt(at, 1) : left);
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
    WriteSound(frame.data(), frame.sourceHeaderBlocks().get(), *sequences, force, waiting);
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
void DvMuxer::WriteSound(std::span<std::uint8_t> frame, const SourceHeaderBlocks* source, int sequences, bool force,
                         bool& waiting) {
  SoundLane& first = lanes_[0];
  SoundLane& second = lanes_[1];
  if (sequences != timelineSequences_) {
    timelineSequences_ = sequences;
    timelineFrame_ = 0;
    announceType_ = true;
  }
  // A rate change that falls in the first half of this frame's samples starts with this frame;
  // the old-rate samples before it are dropped.
  int samples = DvAudioSamplesInFrame(timelineFrame_, timelineRate_, sequences);
  while (!rateChanges_.empty() && rateChanges_.front().at <= first.head + samples / 2) {
    first.head = std::max(first.head, rateChanges_.front().at);
    timelineRate_ = rateChanges_.front().sampleRate;
    timelineFrame_ = 0;
    announceType_ = true;
    rateChanges_.pop_front();
    samples = DvAudioSamplesInFrame(timelineFrame_, timelineRate_, sequences);
  }
  // A frame that carries sound at the stream's rate takes as many samples as it announces: its
  // own pattern, which a stream split from such frames follows.
  const std::optional<DvAudioFrameLayout> own = ReadDvAudioFrameLayout(frame, sequences);
  const bool followsOwn = own && own->sampleRate == timelineRate_;
  std::optional<DvAudioFrameLayout> ownSecond;
  // A frame made again from a source frame of its system (a superimposition) takes the count
  // that frame carried, so that the stream keeps the source's pattern and every one of its samples.
  const bool followsSource = !followsOwn && source && source->audioSampleRate == timelineRate_ &&
                             source->audioSamplesInFrame > 0 && SavedSequences(source->blocks) == sequences;
  if (followsOwn) {
    samples = own->samplesInFrame;
    if (own->pairs == 2) ownSecond = ReadDvAudioPairLayout(frame, sequences, 1);
  } else if (followsSource) {
    samples = source->audioSamplesInFrame;
  }
  // A second pair can only be carried as 12-bit sound, which is recorded at 32 kHz.
  const SoundInput* secondInput = secondSound();
  const bool secondCarried = secondInput && timelineRate_ == 32000 && secondInput->sampleRate == timelineRate_;
  const int secondSamples = ownSecond ? ownSecond->samplesInFrame : samples;

  // One later in the frame ends this frame's sound (silence after it) and starts with the next.
  const bool rateChangeInFrame = !rateChanges_.empty() && rateChanges_.front().at < first.head + samples;
  const bool soundComplete = (first.tail >= first.head + samples || activeSound()->ended) &&
                             (!secondCarried || second.tail >= second.head + secondSamples || secondInput->ended);
  if (!rateChangeInFrame && !soundComplete && !force) {
    waiting = true;
    return;
  }
  const bool twoPairs = timelineRate_ == 32000 && (secondCarried || (own && followsOwn && own->pairs == 2));
  const std::int64_t end = rateChangeInFrame ? rateChanges_.front().at : first.head + samples;
  const auto pcmSize = [](int count) { return 2 * static_cast<std::size_t>(count); };
  const auto sound = std::span<std::int16_t>(framePcm_[0]).first(pcmSize(samples));
  first.Take(samples, end, sound);
  const int secondTaken = followsOwn ? secondSamples : samples;
  const auto secondSound = std::span<std::int16_t>(framePcm_[1]).first(pcmSize(secondTaken));
  if (secondCarried) second.Take(secondTaken, second.tail, secondSound);

  bool keep = followsOwn && PairAlreadyCarries(frame, sequences, *own, 0, sound, frameOwnPcm_);
  if (keep && secondCarried && ownSecond)
    keep = PairAlreadyCarries(frame, sequences, *ownSecond, 1, secondSound, frameOwnPcm_);
  if (!keep) {
    const bool locked = followsOwn      ? IsDvAudioFrameLocked(frame, sequences)
                        : followsSource ? source->audioLocked
                                        : IsDvAudioLocked(timelineRate_, sequences);
    const DvAudioEncodeOptions options = EncodeOptionsFor(frame, sequences, locked);
    const bool fits = samples <= DvAudioMaximumSamples(timelineRate_, sequences, 12).value_or(0);
    if (twoPairs && fits) {
      // Both pairs as 12-bit samples, as many of each; a second pair without a stream of its own
      // is the frame's, decoded.
      const auto pair2 = std::span<std::int16_t>(framePcm_[1]).first(pcmSize(samples));
      if (!secondCarried) {
        DvAudioFrameLayout layout = *own;
        layout.samplesInFrame = samples;
        DecodeDvAudioPair(frame, sequences, layout, 1, pair2);
      } else if (secondTaken < samples) {
        std::fill(pair2.begin() + static_cast<std::ptrdiff_t>(pcmSize(secondTaken)), pair2.end(), std::int16_t{0});
      }
      EncodeDvAudioFrame12Bit(frame, sequences, sound, pair2, options);
    } else {
      EncodeDvAudioFrame(frame, sequences, timelineRate_, sound, options);
    }
  }
  first.head += samples;
  if (secondCarried) second.head += secondTaken;
  ++timelineFrame_;
  if (rateChangeInFrame) {
    first.head = rateChanges_.front().at;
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
