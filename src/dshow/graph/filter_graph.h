// The filter graph: filters by name, connections (direct or with inserted decoders), run/pause/stop,
// completion and seeking.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dshow/graph/base_filter.h"
#include "dshow/graph/media_seeking.h"

namespace kelvane::dshow {

// Why a filter failed, as it tells it (see BaseFilter::lastError).
struct FilterFailure {
  std::string filter;  // the filter's name in the graph (the graph's own name for its own reasons)
  std::string text;
  int systemError = 0;
};

// What a run went on without: the texts the filters gave for each damaged stretch they skipped,
// and the frames those held.
struct SkippedData {
  std::vector<std::string> texts;
  std::int64_t frames = 0;
  bool empty() const { return texts.empty(); }
};

class FilterGraph {
 public:
  using CompletionCallback = std::function<void(GraphEvent event, HRESULT result)>;
  // Makes the sink a stream of this major type is rendered to when no sink is given.
  using RendererFactory = std::function<std::shared_ptr<BaseFilter>(MajorType major)>;

  FilterGraph();
  ~FilterGraph();
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;

  // Adds a filter under `name` (made unique with a number when taken: VFW_S_DUPLICATE_NAME).
  HRESULT AddFilter(const std::shared_ptr<BaseFilter>& filter, const std::string& name);
  // Disconnects every pin of the filter and takes it out of the graph.
  HRESULT RemoveFilter(BaseFilter& filter);
  std::shared_ptr<BaseFilter> FindFilterByName(const std::string& name) const;
  const std::vector<std::shared_ptr<BaseFilter>>& filters() const { return filters_; }

  // Connects two pins as they are (no filter inserted), with an optional (partial) type.
  HRESULT ConnectDirect(OutputPin& output, InputPin& input, const MediaType* type = nullptr);
  // Connects two pins, inserting registered filters (splitters, decoders, converters) when needed.
  HRESULT Connect(OutputPin& output, InputPin& input, const MediaType* partial = nullptr);
  HRESULT Disconnect(Pin& pin);
  // Connects the output to a renderer, inserting what it needs.
  HRESULT Render(OutputPin& output);
  // Connects `source` (through `intermediate` when given) to `sink` (or to a renderer when null),
  // inserting what each step needs. With a filter as source, its first unconnected output of the
  // major type (any when not given) is taken.
  HRESULT RenderStream(OutputPin& source, std::optional<MajorType> major, BaseFilter* intermediate, BaseFilter* sink);
  HRESULT RenderStream(BaseFilter& source, std::optional<MajorType> major, BaseFilter* intermediate, BaseFilter* sink);

  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  FilterState state() const { return state_; }
  // Waits until every source of a paused graph has delivered its first samples; false on timeout.
  bool WaitForPaused(int timeoutMs);
  // Stops, disconnects and removes every filter.
  void Clear();

  // Completion: called once per run, on the thread that completes it (never stop the graph from it).
  // A run completes when every renderer has had the end of its stream, or on the first error.
  // Renderers take the end of the stream on the thread that delivers it, so a run whose stream
  // sources have all ended without that ends then, on an error: an end of stream was lost on the
  // way (a filter that failed while flushing what it held) and nothing would ever complete it.
  void SetCompletionCallback(CompletionCallback callback);
  // Waits for the run's completion event; false on timeout.
  bool WaitForCompletion(int timeoutMs, GraphEvent* event = nullptr, HRESULT* result = nullptr);

  // With a reference clock samples are presented in real time; without, the graph runs flat out.
  void SetUseReferenceClock(bool use) { useReferenceClock_ = use; }
  bool UsesReferenceClock() const { return useReferenceClock_; }

  void SetRendererFactory(RendererFactory factory) { rendererFactory_ = std::move(factory); }

  // The seeking interface of the graph's source (nothing when no filter can seek).
  MediaSeeking* Seeking() const;

  // Why the run or its start failed: each filter's own reason, the filters nearest the output
  // first (the writer's full disk before the muxer that could not hand it the data), then the
  // graph's own. Asked by the thread that controls the graph, once the run is over.
  std::vector<FilterFailure> Failures() const;
  // What the filters skipped during the run (cleared when a run starts).
  SkippedData Skipped() const;

  // Called by filters.
  void notifyEvent(BaseFilter& filter, GraphEvent event, HRESULT result);
  void notifySkipped(BaseFilter& filter, const std::string& text, std::int64_t frames);
  void notifyCued();

 private:
  // AddFilter without a word in the debug channel (for the filters tried between two pins).
  HRESULT JoinFilter(const std::shared_ptr<BaseFilter>& filter, const std::string& name);
  HRESULT ConnectThroughRegistry(OutputPin& output, InputPin& input, const MediaType* partial, int depth);
  HRESULT ConnectToRenderer(OutputPin& output, int depth);
  std::string UniqueName(const std::string& name) const;
  void ResetCompletion();
  // Starts every filter (downstream first) by `start`; on a refusal, notes why, stops the graph and
  // gives the refusal.
  HRESULT StartFilters(HRESULT (BaseFilter::*start)(), const char* verb);
  std::vector<BaseFilter*> StartOrder() const;

  std::vector<std::shared_ptr<BaseFilter>> filters_;
  FilterState state_ = FilterState::Stopped;
  bool useReferenceClock_ = true;
  RendererFactory rendererFactory_;

  mutable std::mutex eventMutex_;
  std::condition_variable eventSignal_;
  CompletionCallback completionCallback_;
  std::set<const BaseFilter*> completedRenderers_;
  std::size_t expectedRenderers_ = 0;
  std::size_t finishedSources_ = 0;
  std::size_t expectedSources_ = 0;
  bool completed_ = false;
  GraphEvent completionEvent_ = GraphEvent::Complete;
  HRESULT completionResult_ = S_OK;
  std::string ownFailure_;  // why the graph itself ended the run
  std::vector<FilterFailure> startFailures_;  // why the last start was refused
  SkippedData skipped_;
};

}  // namespace kelvane::dshow
