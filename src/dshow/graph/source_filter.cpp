// The streaming thread of source filters: cueing when paused, pacing when running, seeks and end of stream.
#include "dshow/graph/source_filter.h"

#include <algorithm>

#include "dshow/graph/filter_graph.h"
#include "dshow/graph/log_categories.h"

namespace kelvane::dshow {

StreamingSourceFilter::StreamingSourceFilter(std::string typeName) : BaseFilter(std::move(typeName)) {}

// The stop flag is set under the lock and the thread is woken, so a loop waiting in either wait
// exits and join returns.
StreamingSourceFilter::~StreamingSourceFilter() {
  // Subclasses stop their own streaming before their members go; this is the last safety net.
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

HRESULT StreamingSourceFilter::Pause() {
  // From Stopped: the previous error is cleared, the subclass may refuse, every per-run flag is
  // reset, and only then does the thread start. cued_ is false, so the thread reads until each
  // connected output has had one sample.
  if (state() == FilterState::Stopped) {
    setLastError({});
    if (const HRESULT ready = PrepareToStream(); Failed(ready)) return ready;
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = false;
      seekRequested_ = false;
      ended_ = false;
      requestedState_ = FilterState::Paused;
      cued_ = false;
      deliveredSinceCue_.clear();
      pacingValid_ = false;
    }
    setState(FilterState::Paused);
    thread_ = std::thread([this] { StreamingLoop(); });
    return S_OK;
  }
  {
    // Already paused or running: only the requested state changes, and the waiting thread sees it
    // after the notify.
    std::lock_guard lock(mutex_);
    requestedState_ = FilterState::Paused;
    pacingValid_ = false;
  }
  setState(FilterState::Paused);
  wake_.notify_all();
  return S_OK;
}

HRESULT StreamingSourceFilter::Run() {
  // A stopped filter is paused first, which starts the thread.
  if (state() == FilterState::Stopped) {
    const HRESULT paused = Pause();
    if (Failed(paused)) return paused;
  }
  {
    std::lock_guard lock(mutex_);
    requestedState_ = FilterState::Running;
    pacingValid_ = false;  // the next sample sets the time base
  }
  setState(FilterState::Running);
  wake_.notify_all();
  return S_OK;
}

HRESULT StreamingSourceFilter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    requestedState_ = FilterState::Stopped;
  }
  wake_.notify_all();
  // The thread is joined before the state changes, so nothing is delivered after Stop returns. A
  // stopped filter counts as cued.
  if (thread_.joinable()) thread_.join();
  cued_ = true;
  setState(FilterState::Stopped);
  return S_OK;
}

std::string StreamingSourceFilter::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

int StreamingSourceFilter::lastSystemError() const {
  std::lock_guard lock(mutex_);
  return lastSystemError_;
}

void StreamingSourceFilter::setLastError(std::string text, int systemError) {
  std::lock_guard lock(mutex_);
  lastError_ = std::move(text);
  lastSystemError_ = systemError;
}

HRESULT StreamingSourceFilter::SetTimeFormat(TimeFormat format) {
  timeFormat_ = format;
  return S_OK;
}

std::int64_t StreamingSourceFilter::ToFrames(std::int64_t position) const {
  if (timeFormat_ == TimeFormat::Frame) return position;
  const std::int64_t period = framePeriod();
  if (period <= 0) return 0;
  // Example: with a period of 400000, position 599999 gives (599999 + 200000) / 400000 = 1, and
  // 600000 gives 2. A period of 0 or less gives frame 0.
  return (position + period / 2) / period;  // the frame whose start is nearest
}

std::int64_t StreamingSourceFilter::FromFrames(std::int64_t frames) const {
  return timeFormat_ == TimeFormat::Frame ? frames : frames * framePeriod();
}

std::int64_t StreamingSourceFilter::GetDuration() const { return FromFrames(frameCount()); }

std::int64_t StreamingSourceFilter::GetCurrentPosition() const { return FromFrames(currentFrame_.load()); }

std::int64_t StreamingSourceFilter::GetStopPosition() const {
  std::lock_guard lock(mutex_);
  return FromFrames(std::min(stopFrame_, frameCount()));
}

std::int64_t StreamingSourceFilter::segmentStopFrame() const {
  std::lock_guard lock(mutex_);
  return std::min(stopFrame_, frameCount());
}

HRESULT StreamingSourceFilter::SetPositions(std::optional<std::int64_t> current, std::optional<std::int64_t> stop) {
  const std::int64_t frames = frameCount();
  {
    std::lock_guard lock(mutex_);
    // Stop is clamped to [0, frames] and current to [0, frames - 1], or 0 when there are no
    // frames. With 100 frames, a current of 250 frames becomes 99.
    if (stop) stopFrame_ = std::clamp<std::int64_t>(ToFrames(*stop), 0, frames);
    if (current) {
      startFrame_ = std::clamp<std::int64_t>(ToFrames(*current), 0, std::max<std::int64_t>(frames - 1, 0));
      currentFrame_ = startFrame_;
      // While paused or running, the thread starts a new segment and cueing starts again at the
      // new frame. While stopped, the next Pause starts from startFrame_.
      if (state() != FilterState::Stopped) {
        seekRequested_ = true;
        cued_ = false;
      }
    }
    qCDebug(GraphLog, "seek at %s: frames from %lld to %lld of %lld", name().c_str(), static_cast<long long>(startFrame_),
            static_cast<long long>(std::min(stopFrame_, frames)), static_cast<long long>(frames));
  }
  wake_.notify_all();
  return S_OK;
}

void StreamingSourceFilter::BeginSegment(std::int64_t frame) {
  // StartSegment runs outside the lock. Every output, connected or not, then flags its next sample
  // as a discontinuity. A failed start marks the stream ended, so the loop waits for a seek or a
  // stop without reading.
  const HRESULT started = StartSegment(frame);
  std::lock_guard lock(mutex_);
  deliveredSinceCue_.clear();
  discontinuityPending_.clear();
  for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i) discontinuityPending_.insert(out);
  pacingValid_ = false;
  ended_ = Failed(started);
}

bool StreamingSourceFilter::AllConnectedOutputsDelivered() const {
  for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i)
    if (out->isConnected() && !deliveredSinceCue_.contains(out)) return false;
  return true;
}

// Holds the sample until its presentation time when running against the reference clock. False
// when a stop or seek came first (the sample is then dropped).
bool StreamingSourceFilter::WaitForPresentationTime(const MediaSample& sample) {
  // Samples are sent at once when there is no graph, no reference clock or no sample time, and
  // also while paused, so the cueing sample is not held.
  if (!graph() || !graph()->UsesReferenceClock() || !sample.time()) return true;
  std::unique_lock lock(mutex_);
  if (requestedState_ != FilterState::Running) return true;
  const auto now = std::chrono::steady_clock::now();
  // The first timed sample after a Pause, Run or seek sets the time base and goes out at once.
  if (!pacingValid_) {
    pacingBase_ = now;
    pacingPosition_ = sample.time()->start;
    pacingValid_ = true;
    return true;
  }
  // Media time counts 100 ns, so /10 gives microseconds. Example: base position 4000000 and a
  // sample at 6000000 make it due 200000 µs after pacingBase_.
  const auto due = pacingBase_ + std::chrono::microseconds((sample.time()->start - pacingPosition_) / 10);
  // The wait ends early on stop, seek or a change away from Running. A change to Paused still
  // returns true, so that sample is delivered.
  wake_.wait_until(lock, due, [&] { return stopRequested_ || seekRequested_ || requestedState_ != FilterState::Running; });
  return !stopRequested_ && !seekRequested_;
}

void StreamingSourceFilter::FinishStream(GraphEvent event, HRESULT result) {
  // A filter that fails with the end of the stream (it could not write what it still held) has
  // not passed the end on: the run ends on its failure instead of waiting for that end.
  if (event == GraphEvent::Complete)
    for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i) {
      if (!out->isConnected()) continue;
      const HRESULT delivered = out->DeliverEndOfStream();
      if (Failed(delivered) && event == GraphEvent::Complete) {
        event = GraphEvent::ErrorAbort;
        result = delivered;
      }
    }
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  qCDebug(GraphLog, "%s ends its streams at frame %lld: event %d, %s", name().c_str(),
          static_cast<long long>(currentFrame_.load()), static_cast<int>(event), ResultCodeText(result).c_str());
  // cued_ is set so that a Pause waiting for cueing is released even when the stream ended before
  // every output had a sample.
  cued_ = true;
  if (graph()) graph()->notifyCued();
  notifyGraph(event, result);
}

// Segments are announced in media time, whatever the caller's time format.
void StreamingSourceFilter::AnnounceSegment(std::int64_t startFrame) {
  std::int64_t stopFrame = 0;
  {
    std::lock_guard lock(mutex_);
    // Example: starting at frame 10 of 100 frames with a period of 400000, the segment runs from
    // 4000000 to 40000000.
    stopFrame = std::min(stopFrame_, frameCount());
  }
  for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i)
    if (out->isConnected()) out->DeliverNewSegment(startFrame * framePeriod(), stopFrame * framePeriod());
}

void StreamingSourceFilter::StreamingLoop() {
  std::int64_t segmentStart = 0;
  {
    std::lock_guard lock(mutex_);
    // The first segment starts where SetPositions left startFrame_ before Pause.
    segmentStart = startFrame_;
  }
  BeginSegment(segmentStart);
  AnnounceSegment(segmentStart);

  while (true) {
    bool seek = false;
    {
      std::unique_lock lock(mutex_);
      // The loop reads only when running or not yet cued. After the end (ended_) it sleeps until a
      // seek or a stop.
      wake_.wait(lock, [&] {
        return stopRequested_ || seekRequested_ ||
               (!ended_ && (requestedState_ == FilterState::Running || !cued_.load()));
      });
      if (stopRequested_) break;
      if (seekRequested_) {
        seekRequested_ = false;
        seek = true;
        segmentStart = startFrame_;
      }
    }
    if (seek) {
      BeginSegment(segmentStart);
      AnnounceSegment(segmentStart);
      continue;
    }

    NextSample next;
    HRESULT error = S_OK;
    // After an error FinishStream sets ended_, so the next wait sleeps rather than reading again.
    const ReadStatus status = ReadNext(next, error);
    if (status == ReadStatus::Error) {
      FinishStream(GraphEvent::ErrorAbort, error);
      continue;
    }
    std::int64_t stopFrame = 0;
    {
      std::lock_guard lock(mutex_);
      stopFrame = stopFrame_;
    }
    // A main-stream sample at or past the stop frame ends the segment undelivered. With stop 50,
    // frame 50 is not sent.
    if (status == ReadStatus::EndOfStream || (next.mainFrame >= 0 && next.mainFrame >= stopFrame)) {
      FinishStream(GraphEvent::Complete, S_OK);
      continue;
    }
    // Samples for unconnected outputs are read and dropped.
    if (!next.pin || !next.sample || !next.pin->isConnected()) continue;
    // Samples of other streams that start at or after the stop position are not delivered.
    if (next.mainFrame < 0 && next.sample->time() && stopFrame < frameCount() &&
        next.sample->time()->start >= stopFrame * framePeriod())
      continue;
    // A stop or seek during the wait drops this sample, and the loop then handles the request.
    if (!WaitForPresentationTime(*next.sample)) continue;
    {
      std::lock_guard lock(mutex_);
      // erase returns 1 only for an output's first sample since BeginSegment, so only that sample
      // is flagged.
      next.sample->setDiscontinuity(discontinuityPending_.erase(next.pin) > 0);
    }
    const HRESULT delivered = next.pin->Deliver(*next.sample);
    // The position advances even when delivery failed.
    if (next.mainFrame >= 0) currentFrame_ = next.mainFrame;
    if (Failed(delivered)) {
      FinishStream(GraphEvent::ErrorAbort, delivered);
      continue;
    }
    if (delivered == S_FALSE) {  // downstream wants no more
      FinishStream(GraphEvent::Complete, S_OK);
      continue;
    }
    bool nowCued = false;
    {
      std::lock_guard lock(mutex_);
      deliveredSinceCue_.insert(next.pin);
      // Cueing completes once every connected output has had a sample since the segment began, and
      // the graph is then told.
      nowCued = !cued_.load() && AllConnectedOutputsDelivered();
    }
    if (nowCued) {
      cued_ = true;
      if (graph()) graph()->notifyCued();
    }
  }
}

}  // namespace kelvane::dshow
