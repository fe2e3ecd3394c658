// Small filters for graph tests: a counting source of numbered samples and a collecting renderer.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "dshow/graph/renderer_filter.h"
#include "dshow/graph/source_filter.h"

namespace kelvane::test {

// Pushes `frames` video samples (and optionally one audio sample after each) whose first 4 bytes
// hold the frame number; 25 frames per second.
class CountingSource final : public dshow::StreamingSourceFilter {
 public:
  CountingSource(std::int64_t frames, bool withAudio, std::size_t sampleSize = 16);
  ~CountingSource() override;

  dshow::HRESULT CheckMediaType(dshow::Pin& pin, const dshow::MediaType& type) override;
  dshow::HRESULT GetMediaType(dshow::Pin& pin, int position, dshow::MediaType& type) override;
  dshow::FirstSample PeekFirstSample(dshow::OutputPin& pin) override;
  std::atomic<int> segmentsStarted{0};

 protected:
  std::int64_t frameCount() const override { return frames_; }
  std::int64_t framePeriod() const override { return 400000; }
  dshow::HRESULT StartSegment(std::int64_t frame) override;
  ReadStatus ReadNext(NextSample& next, dshow::HRESULT& error) override;

 private:
  std::int64_t frames_;
  bool withAudio_;
  std::size_t sampleSize_;
  std::int64_t nextFrame_ = 0;
  bool audioDue_ = false;
  dshow::MediaSample video_;
  dshow::MediaSample audio_;
};

// Keeps what it receives: the number in the first 4 bytes, the flags and the times.
class CollectingRenderer final : public dshow::RendererFilter {
 public:
  struct Received {
    std::uint32_t number = 0;
    std::size_t length = 0;
    bool discontinuity = false;
    std::int64_t start = -1;
    // The renderer's own state when the sample arrived: a paused graph delivers only its cue.
    dshow::FilterState stateOnArrival = dshow::FilterState::Stopped;
  };
  explicit CollectingRenderer(dshow::MajorType accepted = dshow::MajorType::Any);

  std::vector<Received> received() const;
  std::vector<std::uint32_t> numbers() const;
  int endOfStreamCount() const { return endOfStreams_.load(); }
  // The result Receive gives from the n-th sample on (to test aborts and S_FALSE).
  void answerFrom(std::size_t sampleIndex, dshow::HRESULT answer);

 protected:
  dshow::HRESULT CheckInputType(const dshow::MediaType& type) override;
  dshow::HRESULT RenderSample(dshow::MediaSample& sample) override;
  dshow::HRESULT EndOfStream(dshow::InputPin& pin) override;

 private:
  dshow::MajorType accepted_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::size_t answerFrom_ = SIZE_MAX;
  dshow::HRESULT answer_ = dshow::S_OK;
  std::atomic<int> endOfStreams_{0};
};

}  // namespace kelvane::test
