// The filter base: named pins, graph membership, state changes and the per-pin hooks filters override.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dshow/graph/hresult.h"
#include "dshow/graph/pin.h"

namespace kelvane::dshow {

class FilterGraph;
class MediaSeeking;

enum class FilterState { Stopped, Paused, Running };

class BaseFilter : public std::enable_shared_from_this<BaseFilter> {
 public:
  explicit BaseFilter(std::string typeName);
  virtual ~BaseFilter() = default;
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  // The kind of filter ("AVI Splitter") and the name it was given in its graph.
  const std::string& typeName() const { return typeName_; }
  const std::string& name() const { return name_; }
  FilterGraph* graph() const { return graph_; }
  // Written by the controlling thread, read by streaming threads.
  FilterState state() const { return state_.load(); }

  // Pins in the filter's own order (the AVI Splitter lists its outputs first, the DV Splitter its input first).
  const std::vector<std::unique_ptr<Pin>>& pins() const { return pins_; }
  Pin* pin(std::size_t index) const { return index < pins_.size() ? pins_[index].get() : nullptr; }
  std::size_t pinCount() const { return pins_.size(); }
  InputPin* inputPin(std::size_t index = 0) const;
  OutputPin* outputPin(std::size_t index = 0) const;
  std::size_t outputPinCount() const;

  // State changes, called by the graph in a safe order (sinks before sources when starting,
  // sources before sinks when stopping). The defaults only record the state.
  virtual HRESULT Pause();
  virtual HRESULT Run();
  virtual HRESULT Stop();

  // A sink whose end of stream counts towards the graph's completion.
  virtual bool isRenderer() const { return false; }
  // A filter that owns a streaming thread (the source of its graph's samples).
  virtual bool isStreamSource() const { return false; }
  // True once a paused source has delivered its first samples (or has nothing to deliver).
  virtual bool isCued() const { return true; }
  // Positions, when this filter is a source that can seek.
  virtual MediaSeeking* seeking() { return nullptr; }

  // Why the filter's last connection or run failed, in words for the user (empty when it did
  // not), and the system's error number behind it (0 when there is none). The graph gathers them
  // when a run fails.
  virtual std::string lastError() const { return {}; }
  virtual int lastSystemError() const { return 0; }

  // Per-pin hooks.
  virtual HRESULT CheckMediaType(Pin& pin, const MediaType& type) = 0;
  virtual HRESULT GetMediaType(Pin& pin, int position, MediaType& type);
  virtual HRESULT CompleteConnect(Pin& pin, Pin& peer);
  virtual void BreakConnect(Pin& pin);
  virtual HRESULT Receive(InputPin& pin, MediaSample& sample);
  virtual HRESULT EndOfStream(InputPin& pin);
  virtual void NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop);
  virtual FirstSample PeekFirstSample(OutputPin& pin);
  // Whether a sample with the properties of `sample` (its times above all) would be used by `pin`:
  // a filter that would drop it answers no, so that the filter upstream may skip making it. Yes
  // unless the filter knows better.
  virtual bool WantsSample(InputPin& pin, const MediaSample& sample);
  // Whether `pin` looks at the bytes of the samples it receives: a filter that takes only their
  // times (a renderer that shows nothing) answers no, so that the filter upstream may deliver them
  // without their bytes. Yes unless the filter knows better.
  virtual bool ReadsSampleBytes(InputPin& pin);

  // Graph membership, managed by FilterGraph.
  void joinGraph(FilterGraph* graph, std::string name);

 protected:
  // Adds an input at the end, or before the pin at `position` (muxers keep their output last).
  InputPin& addInputPin(std::string name, std::optional<std::size_t> position = std::nullopt);
  // Adds an output at the end, or before the pin at `position` (splitters list outputs first).
  OutputPin& addOutputPin(std::string name, std::optional<std::size_t> position = std::nullopt);
  // Removes a pin (disconnecting it first); pins after it move up.
  void removePin(Pin& pin);
  void setState(FilterState state) { state_ = state; }
  // Reports a graph event (completion by a renderer, error abort by a source) to the graph.
  void notifyGraph(GraphEvent event, HRESULT result);
  // Tells the graph of data the run could not use and went on without (a damaged stretch of a
  // file), with the frames it held: the run succeeds, but not whole.
  void notifySkipped(const std::string& text, std::int64_t frames);

 private:
  std::string typeName_;
  std::string name_;
  FilterGraph* graph_ = nullptr;
  std::atomic<FilterState> state_{FilterState::Stopped};
  std::vector<std::unique_ptr<Pin>> pins_;
};

}  // namespace kelvane::dshow
