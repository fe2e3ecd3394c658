// DV Muxer: DV video frames and PCM sound in (video input first, one free sound input always waiting), interleaved DV frames out (output last).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "dshow/graph/base_filter.h"
#include "formats/dv_header_rewrite.h"

namespace kelvane::dshow {

// Writes the sound of the first connected sound input (and of a second, as the second stereo pair
// where a frame can carry it) into the audio blocks of each video frame. A frame that already
// carries sound at the stream's rate takes as many samples as it announces, and keeps its own
// audio blocks, packs and all, when they hold exactly that sound: a frame whose sound is unchanged
// goes out byte for byte as it came. Other frames take the samples of a pattern their system
// allows, are written with the AAUX packs a recorder writes (their recording date among them),
// 16-bit stereo, or 12-bit with both stereo pairs where the sound is 32 kHz and a second pair is
// there to carry. A frame made again from a source frame of its own system (a superimposition)
// takes the count that frame carried, so that no sample is lost or moved. Every other byte of
// the frame travels on as it came. Sound and picture arrive on one thread in file order but not
// in step: frames wait in a short queue until their samples are there. Without a sound input
// frames pass unchanged.
class DvMuxer final : public BaseFilter {
 public:
  // How long frames wait for late sound before they go with silence, and how far sound may run
  // ahead of the picture before its oldest samples are lost (replaced by silence).
  static constexpr int kMaximumFrameWaitSeconds = 2;
  static constexpr int kSoundQueueSeconds = 5;

  DvMuxer();

  InputPin& videoInput() const { return *inputPin(0); }
  // Sound inputs in order, the free one last.
  std::size_t soundInputCount() const { return soundInputs_.size(); }
  InputPin* soundInput(std::size_t index) const;
  // Connecting the last sound input adds a new one before the output, which moves the output to
  // a new pin object (its connection kept): ask again after connecting sound.
  OutputPin& output() const { return *output_; }

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  HRESULT CompleteConnect(Pin& pin, Pin& peer) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;
  HRESULT EndOfStream(InputPin& pin) override;
  void NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  // The upstream first frame as this filter will send it (its sound still silence).
  FirstSample PeekFirstSample(OutputPin& pin) override;

  // The 32-byte DVINFO of the frames this filter would send now: the payloads of the AAUX
  // source and source control packs of both halves of the sequences and of the VAUX source and
  // source control packs, taken from the upstream first frame when it can be read, else made
  // from the video type's system and the sound rate.
  std::vector<std::uint8_t> CurrentDvInfo();

 private:
  struct SoundInput {
    InputPin* pin = nullptr;
    int channels = 2;
    int bitsPerSample = 16;
    int sampleRate = 48000;
    std::uint8_t carry[4] = {};  // the start of a sample frame split across two samples
    std::size_t carried = 0;
    bool ended = false;
  };
  // The queued sound of one stereo pair as 16-bit stereo, by absolute sample number since the
  // segment started: the ring holds the latest samples, `head` is the first one the next frame
  // takes, `tail` the number of the next one to come. Samples before `head` that arrive late are dropped.
  struct SoundLane {
    std::vector<std::int16_t> ring;
    std::int64_t ringFrames = 0;
    std::int64_t head = 0;
    std::int64_t tail = 0;
    bool started = false;  // the segment's first sound has come (and was placed in time)
    void Reset();
    void Store(std::int16_t left, std::int16_t right);
    // Copies `count` samples from head (silence where none is kept, or from `end` on) into `out`.
    void Take(std::int64_t count, std::int64_t end, std::span<std::int16_t> out) const;
  };
  // A sound rate that applies from sample `at` of the queued sound on.
  struct RateChange {
    std::int64_t at = 0;
    int sampleRate = 0;
  };

  SoundInput* soundInputFor(const Pin& pin);
  SoundInput* activeSound();
  SoundInput* secondSound();
  // The rate of the first (or nth) connected sound input; 0 when there is none.
  int ConnectedSoundRate(std::size_t nth = 0) const;
  void AddSoundInput();
  void StartStreaming();
  void ResetSound();
  void ResetQueues();
  void TakeFormat(SoundInput& input, const MediaType& type);
  void QueueSound(SoundInput& input, SoundLane& lane, std::span<const std::uint8_t> bytes);
  void AlignSoundStart(SoundLane& lane, const MediaSample& sample);
  HRESULT QueueFrame(const MediaSample& sample);
  // Sends the frames whose sound is complete (all of them when `flush`), in order.
  HRESULT DeliverReadyFrames(bool flush);
  // Makes and sends the oldest queued frame; false (nothing sent) while its sound is awaited.
  bool MuxOldestFrame(bool force, HRESULT& delivered);
  // `source`: what the frame's source frame carried, when it came through a detector.
  void WriteSound(std::span<std::uint8_t> frame, const SourceHeaderBlocks* source, int sequences, bool force,
                  bool& waiting);
  HRESULT FinishIfAllEnded();
  int frameWaitLimit() const;

  InputPin* video_ = nullptr;
  std::vector<SoundInput> soundInputs_;
  OutputPin* output_ = nullptr;

  std::mutex streamLock_;
  std::optional<std::size_t> activeSound_;  // the input whose samples go into the frames
  std::optional<std::size_t> secondSound_;  // the input of the second stereo pair, if any
  bool videoEnded_ = false;
  bool endDelivered_ = false;

  SoundLane lanes_[2];          // the first and the second stereo pair
  int timelineRate_ = 0;        // rate of the sample at the first pair's head
  int timelineSequences_ = 0;   // frame system the timeline counts in
  std::int64_t timelineFrame_ = 0;  // frame number in the current timeline (for the sample count)
  std::deque<RateChange> rateChanges_;
  bool announceType_ = true;    // the next frame sent carries the output type when it changed
  std::optional<std::int64_t> segmentStart_;  // media time of the video segment's start

  // Frames waiting for their sound.
  std::vector<MediaSample> frames_;
  std::size_t firstFrame_ = 0;
  std::size_t queuedFrames_ = 0;

  std::vector<std::int16_t> framePcm_[2];     // each pair's sound for the frame being made
  std::vector<std::int16_t> frameOwnPcm_;     // the sound a frame already carries, to compare
};

}  // namespace kelvane::dshow
