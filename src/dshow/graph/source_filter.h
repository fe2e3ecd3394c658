// The base of filters that push samples: one streaming thread, pause cueing, real-time pacing and seeking.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "dshow/graph/base_filter.h"
#include "dshow/graph/media_seeking.h"

namespace kelvane::dshow {

// The thread reads one sample at a time and pushes it through the whole chain before reading the
// next. Paused, it delivers one sample on every connected output, then holds ("cued"). Running
// with the graph's reference clock it presents samples in real time; without, as fast as it can.
// Positions count frames of the filter's main stream.
class StreamingSourceFilter : public BaseFilter, public MediaSeeking {
 public:
  explicit StreamingSourceFilter(std::string typeName);
  ~StreamingSourceFilter() override;

  bool isStreamSource() const override { return true; }
  bool isCued() const override { return cued_.load(); }
  MediaSeeking* seeking() override { return this; }

  HRESULT Pause() override;
  HRESULT Run() override;
  HRESULT Stop() override;

  HRESULT SetTimeFormat(TimeFormat format) override;
  TimeFormat GetTimeFormat() const override { return timeFormat_; }
  std::int64_t GetDuration() const override;
  std::int64_t GetCurrentPosition() const override;
  std::int64_t GetStopPosition() const override;
  HRESULT SetPositions(std::optional<std::int64_t> current, std::optional<std::int64_t> stop) override;

  std::string lastError() const override;
  int lastSystemError() const override;

 protected:
  // The main stream's frame the segment stops before.
  std::int64_t segmentStopFrame() const;
  // Keeps why reading failed, for lastError (cleared when a run starts).
  void setLastError(std::string text, int systemError = 0);
  // Called when a stopped filter is paused, before its thread starts: a failure (with its reason
  // set) refuses the run before anything was read or written.
  virtual HRESULT PrepareToStream() { return S_OK; }

  // The sample read next and the output it goes to.
  struct NextSample {
    OutputPin* pin = nullptr;
    MediaSample* sample = nullptr;
    std::int64_t mainFrame = -1;  // frame number when the sample belongs to the main stream
  };
  enum class ReadStatus { Sample, EndOfStream, Error };

  // Frames of the main stream and the media time of one of them.
  virtual std::int64_t frameCount() const = 0;
  virtual std::int64_t framePeriod() const = 0;
  // Places the reading position at `frame` of the main stream (other streams at the same time).
  virtual HRESULT StartSegment(std::int64_t frame) = 0;
  // Reads the next sample in file order. Called on the streaming thread only.
  virtual ReadStatus ReadNext(NextSample& next, HRESULT& error) = 0;

 private:
  void StreamingLoop();
  void BeginSegment(std::int64_t frame);
  void AnnounceSegment(std::int64_t startFrame);
  bool WaitForPresentationTime(const MediaSample& sample);
  void FinishStream(GraphEvent event, HRESULT result);
  std::int64_t ToFrames(std::int64_t position) const;
  std::int64_t FromFrames(std::int64_t frames) const;
  bool AllConnectedOutputsDelivered() const;

  std::thread thread_;
  mutable std::mutex mutex_;
  std::string lastError_;
  int lastSystemError_ = 0;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  bool seekRequested_ = false;
  bool ended_ = false;
  FilterState requestedState_ = FilterState::Stopped;
  std::atomic<bool> cued_{true};
  std::set<const OutputPin*> deliveredSinceCue_;
  std::set<const OutputPin*> discontinuityPending_;

  TimeFormat timeFormat_ = TimeFormat::MediaTime;
  std::int64_t startFrame_ = 0;
  std::int64_t stopFrame_ = INT64_MAX;
  std::atomic<std::int64_t> currentFrame_{0};

  std::chrono::steady_clock::time_point pacingBase_;
  std::int64_t pacingPosition_ = 0;  // media time presented at pacingBase_
  bool pacingValid_ = false;
};

}  // namespace kelvane::dshow
