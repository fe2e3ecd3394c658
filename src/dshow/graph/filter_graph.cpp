// The filter graph: membership, connection (direct and intelligent), state changes, completion and seeking.
#include "dshow/graph/filter_graph.h"

#include <algorithm>

#include "dshow/graph/filter_registry.h"
#include "dshow/graph/log_categories.h"
#include "dshow/graph/null_renderer.h"

namespace kelvane::dshow {
namespace {

// ConnectThroughRegistry refuses at depth 3, so one connection chains at most three inserted
// filters (depths 0, 1 and 2).
constexpr int kMaxInsertedFilters = 3;

// Returns the first input that is not connected, or null once inputPin runs past the last input,
// that is, when every input is taken.
InputPin* FirstFreeInput(BaseFilter& filter) {
  for (std::size_t i = 0;; ++i) {
    InputPin* pin = filter.inputPin(i);
    if (!pin || !pin->isConnected()) return pin;
  }
}

// With a major type given, an output qualifies only if the type it offers at position 0 has that
// major type. An output that offers nothing there is passed over.
OutputPin* FirstFreeOutput(BaseFilter& filter, std::optional<MajorType> major) {
  for (std::size_t i = 0;; ++i) {
    OutputPin* pin = filter.outputPin(i);
    if (!pin) return nullptr;
    if (pin->isConnected()) continue;
    if (!major) return pin;
    MediaType type;
    if (pin->GetMediaType(0, type) == S_OK && type.major == *major) return pin;
  }
}

// nullopt when the pin offers no type at position 0.
std::optional<MajorType> OfferedMajor(OutputPin& pin) {
  MediaType type;
  if (pin.GetMediaType(0, type) != S_OK) return std::nullopt;
  return type.major;
}

}  // namespace

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph() { Clear(); }

// Numbers are tried from 1 upwards until one is free: with "Tee" and "Tee 1" both taken, the
// result is "Tee 2".
std::string FilterGraph::UniqueName(const std::string& name) const {
  if (!FindFilterByName(name)) return name;
  for (int number = 1;; ++number) {
    std::string candidate = name + " " + std::to_string(number);
    if (!FindFilterByName(candidate)) return candidate;
  }
}

HRESULT FilterGraph::AddFilter(const std::shared_ptr<BaseFilter>& filter, const std::string& name) {
  const HRESULT added = JoinFilter(filter, name);
  if (Succeeded(added)) qCDebug(GraphLog, "filter added: %s (%s)", filter->name().c_str(), filter->typeName().c_str());
  return added;
}

HRESULT FilterGraph::JoinFilter(const std::shared_ptr<BaseFilter>& filter, const std::string& name) {
  if (!filter) return E_POINTER;
  // A filter already in this graph is accepted again without a new name; a filter in another graph
  // is refused.
  if (filter->graph()) return filter->graph() == this ? S_OK : E_UNEXPECTED;
  if (state_ != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  const std::string unique = UniqueName(name.empty() ? filter->typeName() : name);
  filter->joinGraph(this, unique);
  filters_.push_back(filter);
  // Any difference from the given name gives the success code VFW_S_DUPLICATE_NAME. An empty name
  // counts as different: "" becomes "AVI Splitter", which is not "".
  return unique == name ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT FilterGraph::RemoveFilter(BaseFilter& filter) {
  auto found = std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == &filter; });
  if (found == filters_.end()) return VFW_E_NOT_FOUND;
  // The filter is stopped before its pins are broken; the result of Stop is not checked.
  if (filter.state() != FilterState::Stopped) filter.Stop();
  // Breaking a connection may add or remove pins (splitters drop their outputs with their input):
  // look for a connected pin again after each one.
  for (bool disconnected = true; disconnected;) {
    disconnected = false;
    for (const auto& pin : filter.pins()) {
      if (!pin->isConnected()) continue;
      DisconnectPin(*pin);
      disconnected = true;
      break;
    }
  }
  // The filter leaves the graph before the erase, which drops the graph's shared_ptr to it.
  filter.joinGraph(nullptr, {});
  filters_.erase(found);
  return S_OK;
}

std::shared_ptr<BaseFilter> FilterGraph::FindFilterByName(const std::string& name) const {
  for (const auto& filter : filters_)
    if (filter->name() == name) return filter;
  return nullptr;
}

HRESULT FilterGraph::ConnectDirect(OutputPin& output, InputPin& input, const MediaType* type) {
  // Both filters must already be members of this graph.
  if (output.filter().graph() != this || input.filter().graph() != this) return VFW_E_NOT_FOUND;
  if (state_ != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  return ConnectPins(output, input, type);
}

HRESULT FilterGraph::Connect(OutputPin& output, InputPin& input, const MediaType* partial) {
  const HRESULT direct = ConnectDirect(output, input, partial);
  // Trying filters in between cannot help with these results (already connected, graph not
  // stopped, filter not in the graph), so only other failures go on to the registry.
  if (Succeeded(direct) || direct == VFW_E_ALREADY_CONNECTED || direct == VFW_E_NOT_STOPPED ||
      direct == VFW_E_NOT_FOUND)
    return direct;
  qCDebug(GraphLog, "no direct connection %s -> %s (%s): trying the registered filters between them",
          PinLogName(output).c_str(), PinLogName(input).c_str(), ResultCodeText(direct).c_str());
  const HRESULT inserted = ConnectThroughRegistry(output, input, partial, 0);
  if (Failed(inserted))
    qCDebug(GraphLog, "cannot connect %s -> %s: %s", PinLogName(output).c_str(), PinLogName(input).c_str(),
            ResultCodeText(inserted).c_str());
  return inserted;
}

// Tries each registered filter between the two pins, recursing through its outputs.
HRESULT FilterGraph::ConnectThroughRegistry(OutputPin& output, InputPin& input, const MediaType* partial, int depth) {
  if (depth >= kMaxInsertedFilters) return VFW_E_CANNOT_CONNECT;
  for (const FilterFactory& factory : FilterRegistry::Instance().factories()) {
    // Filters of the same type as either end are skipped, so a connection never inserts another
    // copy of a filter next to itself.
    if (factory.typeName == output.filter().typeName() || factory.typeName == input.filter().typeName()) continue;
    std::shared_ptr<BaseFilter> candidate = factory.create();
    if (!candidate || !candidate->inputPin(0)) continue;
    // Told only when it stays: most candidates take nothing the output offers.
    JoinFilter(candidate, factory.typeName);
    if (Succeeded(ConnectPins(output, *candidate->inputPin(0), nullptr))) {
      // Each output of the candidate is tried straight into `input` first, then through further
      // registered filters one level deeper.
      for (std::size_t i = 0; OutputPin* next = candidate->outputPin(i); ++i) {
        if (Succeeded(ConnectPins(*next, input, partial)) ||
            Succeeded(ConnectThroughRegistry(*next, input, partial, depth + 1))) {
          qCDebug(GraphLog, "inserted %s between %s and %s", candidate->name().c_str(), PinLogName(output).c_str(),
                  PinLogName(input).c_str());
          return S_OK;
        }
      }
      qCDebug(GraphLog, "%s taken out again: none of its outputs leads to %s", candidate->name().c_str(),
              PinLogName(input).c_str());
    }
    // This is reached when the candidate's input refused `output` or none of its outputs led on.
    // RemoveFilter also breaks the connection from `output`. Candidates tried deeper were already
    // removed by their own calls, because each pass of the loop either returns S_OK or removes its
    // candidate.
    RemoveFilter(*candidate);
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Disconnect(Pin& pin) {
  if (state_ != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  DisconnectPin(pin);
  return S_OK;
}

HRESULT FilterGraph::ConnectToRenderer(OutputPin& output, int depth) {
  // The renderer is picked by the major type of the output's first offered type, or Any when it
  // offers none.
  const std::optional<MajorType> major = OfferedMajor(output);
  std::shared_ptr<BaseFilter> renderer =
      rendererFactory_ ? rendererFactory_(major.value_or(MajorType::Any)) : std::make_shared<NullRenderer>();
  if (!renderer || !renderer->inputPin(0)) return VFW_E_CANNOT_RENDER;
  AddFilter(renderer, renderer->typeName());
  if (Succeeded(ConnectDirect(output, *renderer->inputPin(0)))) return S_OK;
  // `depth` is passed on, so a caller that has already inserted filters keeps the same limit on
  // the total.
  if (Succeeded(ConnectThroughRegistry(output, *renderer->inputPin(0), nullptr, depth))) return S_OK;
  RemoveFilter(*renderer);
  return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::Render(OutputPin& output) {
  if (output.isConnected()) return VFW_E_ALREADY_CONNECTED;
  return ConnectToRenderer(output, 0);
}

HRESULT FilterGraph::RenderStream(OutputPin& source, std::optional<MajorType> major, BaseFilter* intermediate,
                                  BaseFilter* sink) {
  if (source.isConnected()) return VFW_E_ALREADY_CONNECTED;
  // Compares optionals: a source that offers no type gives nullopt, which never equals the major
  // type asked for, so it is refused.
  if (major && OfferedMajor(source) != major) return VFW_E_CANNOT_RENDER;
  OutputPin* next = &source;
  if (intermediate) {
    InputPin* in = FirstFreeInput(*intermediate);
    if (!in) return VFW_E_CANNOT_CONNECT;
    const HRESULT connected = Connect(source, *in);
    if (Failed(connected)) return connected;
    // After the intermediate filter, the stream goes on from its first free output. With none
    // free, the intermediate filter is where the stream ends, and the call succeeds.
    next = FirstFreeOutput(*intermediate, std::nullopt);
    if (!next) return S_OK;
  }
  // Without a sink, the stream is rendered from the last output reached, whether that is the
  // source or the intermediate filter.
  if (!sink) return Render(*next);
  InputPin* in = FirstFreeInput(*sink);
  if (!in) return VFW_E_CANNOT_CONNECT;
  return Connect(*next, *in);
}

HRESULT FilterGraph::RenderStream(BaseFilter& source, std::optional<MajorType> major, BaseFilter* intermediate,
                                  BaseFilter* sink) {
  OutputPin* pin = FirstFreeOutput(source, major);
  if (!pin) return VFW_E_CANNOT_RENDER;
  return RenderStream(*pin, major, intermediate, sink);
}

// Downstream filters first: every filter starts before anything upstream of it can deliver, and
// stops after everything upstream of it has stopped (so that a writer closes its file last).
std::vector<BaseFilter*> FilterGraph::StartOrder() const {
  std::vector<BaseFilter*> order;
  std::set<const BaseFilter*> placed;
  // A filter is placed once every filter its outputs feed is placed.
  while (order.size() < filters_.size()) {
    bool progress = false;
    for (const auto& filter : filters_) {
      if (placed.contains(filter.get())) continue;
      bool downstreamPlaced = true;
      for (const auto& pin : filter->pins())
        if (pin->direction() == PinDirection::Output && pin->isConnected() &&
            !placed.contains(&pin->connectedTo()->filter()))
          downstreamPlaced = false;
      if (!downstreamPlaced) continue;
      order.push_back(filter.get());
      placed.insert(filter.get());
      progress = true;
    }
    // Filters still unplaced after a pass that placed nothing are appended below in list order.
    if (!progress) break;  // connections never loop; this only guards the loop itself
  }
  for (const auto& filter : filters_)
    if (!placed.contains(filter.get())) order.push_back(filter.get());
  return order;
}

void FilterGraph::ResetCompletion() {
  std::lock_guard lock(eventMutex_);
  // Counts are rebuilt from the current connections. Every stream source is expected to finish,
  // but only renderers with at least one connected pin are expected to complete.
  completedRenderers_.clear();
  finishedSources_ = 0;
  completed_ = false;
  completionResult_ = S_OK;
  ownFailure_.clear();
  startFailures_.clear();
  skipped_ = SkippedData{};
  expectedRenderers_ = 0;
  expectedSources_ = 0;
  for (const auto& filter : filters_) {
    const bool connected = std::any_of(filter->pins().begin(), filter->pins().end(),
                                       [](const auto& pin) { return pin->isConnected(); });
    if (filter->isRenderer() && connected) ++expectedRenderers_;
    if (filter->isStreamSource()) ++expectedSources_;
  }
}

HRESULT FilterGraph::StartFilters(HRESULT (BaseFilter::*start)(), const char* verb) {
  for (BaseFilter* filter : StartOrder()) {
    const HRESULT result = (filter->*start)();
    if (Failed(result)) {
      qCDebug(GraphLog, "%s refused to %s: %s %s", filter->name().c_str(), verb, ResultCodeText(result).c_str(),
              filter->lastError().c_str());
      // Taken before stopping: the filters started before this one give stopping as their reason.
      std::vector<FilterFailure> failures = Failures();
      Stop();
      // startFailures_ is set after Stop, so later calls to Failures report the reasons gathered
      // at the failed start, not what the stopped filters say afterwards.
      std::lock_guard lock(eventMutex_);
      startFailures_ = std::move(failures);
      return result;
    }
  }
  return S_OK;
}

HRESULT FilterGraph::Pause() {
  if (state_ == FilterState::Paused) return S_OK;
  qCDebug(GraphLog, "pause (%zu filters)", filters_.size());
  // Completion is reset only when leaving Stopped, so going from paused to running keeps the
  // counts and any completion already reported.
  if (state_ == FilterState::Stopped) ResetCompletion();
  const HRESULT result = StartFilters(&BaseFilter::Pause, "pause");
  if (Failed(result)) return result;
  state_ = FilterState::Paused;
  return S_OK;
}

HRESULT FilterGraph::Run() {
  if (state_ == FilterState::Running) return S_OK;
  // Running from Stopped pauses every filter first, so no filter is asked to run before all are
  // paused.
  if (state_ == FilterState::Stopped) {
    const HRESULT paused = Pause();
    if (Failed(paused)) return paused;
  }
  qCDebug(GraphLog, "run");
  const HRESULT result = StartFilters(&BaseFilter::Run, "run");
  if (Failed(result)) return result;
  state_ = FilterState::Running;
  return S_OK;
}

HRESULT FilterGraph::Stop() {
  if (state_ != FilterState::Stopped) qCDebug(GraphLog, "stop");
  std::vector<BaseFilter*> order = StartOrder();
  // Reversed start order: sources stop first and sinks last.
  std::reverse(order.begin(), order.end());
  for (BaseFilter* filter : order) filter->Stop();
  state_ = FilterState::Stopped;
  // Wakes WaitForPaused and WaitForCompletion waiters so they check their conditions again after
  // the stop.
  eventSignal_.notify_all();
  return S_OK;
}

bool FilterGraph::WaitForPaused(int timeoutMs) {
  std::unique_lock lock(eventMutex_);
  // False on timeout. isCued is asked while eventMutex_ is held.
  return eventSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return std::all_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->isCued(); });
  });
}

void FilterGraph::notifyCued() {
  { std::lock_guard lock(eventMutex_); }
  eventSignal_.notify_all();
}

void FilterGraph::Clear() {
  Stop();
  while (!filters_.empty()) RemoveFilter(*filters_.back());
}

void FilterGraph::SetCompletionCallback(CompletionCallback callback) {
  std::lock_guard lock(eventMutex_);
  completionCallback_ = std::move(callback);
}

void FilterGraph::notifyEvent(BaseFilter& filter, GraphEvent event, HRESULT result) {
  CompletionCallback callback;
  {
    std::lock_guard lock(eventMutex_);
    // After the first completion or abort, every later event is ignored until ResetCompletion.
    if (completed_) return;
    if (event == GraphEvent::Complete) {
      qCDebug(GraphLog, "end of stream at %s", filter.name().c_str());
      // Renderers are kept in a set, so a renderer that reports twice counts once; sources are
      // counted on every report.
      if (filter.isRenderer())
        completedRenderers_.insert(&filter);
      else if (filter.isStreamSource())
        ++finishedSources_;
      // With 2 renderers and 1 source: if both renderers report, the run completes. If the source
      // reports after only one renderer has, sources have ended but not all renderers have, and
      // the reporter is a source, so the run ends as an ErrorAbort.
      const bool allRendered = expectedRenderers_ > 0 && completedRenderers_.size() >= expectedRenderers_;
      const bool sourcesEnded = finishedSources_ >= expectedSources_;
      // With no renderers to wait for, the run completes once every source has reported. With no
      // sources either, the first Complete event completes it.
      const bool nothingToRender = expectedRenderers_ == 0 && sourcesEnded;
      if (!allRendered && !nothingToRender) {
        if (!sourcesEnded || !filter.isStreamSource()) return;
        // Every source has delivered the end of its streams and some renderer never had it.
        event = GraphEvent::ErrorAbort;
        result = E_UNEXPECTED;
        ownFailure_ = "the streams ended without reaching the end of the graph";
      }
    }
    completed_ = true;
    completionEvent_ = event;
    completionResult_ = result;
    // The callback is copied under the lock and called after it is released, so it runs without
    // eventMutex_ held.
    callback = completionCallback_;
  }
  // The filter's reason is not asked here: it may be telling the graph while holding its own lock.
  if (event == GraphEvent::Complete)
    qCDebug(GraphLog, "run complete: the end of the stream reached every renderer");
  else
    qCDebug(GraphLog, "run ended by %s: event %d, %s", filter.name().c_str(), static_cast<int>(event),
            ResultCodeText(result).c_str());
  eventSignal_.notify_all();
  if (callback) callback(event, result);
}

void FilterGraph::notifySkipped(BaseFilter& filter, const std::string& text, std::int64_t frames) {
  qCDebug(GraphLog, "%s skipped %lld frames: %s", filter.name().c_str(), static_cast<long long>(frames), text.c_str());
  std::lock_guard lock(eventMutex_);
  // Skipped reports add up over the run: each text is kept, and the frames are summed until
  // ResetCompletion.
  skipped_.texts.push_back(text);
  skipped_.frames += frames;
}

SkippedData FilterGraph::Skipped() const {
  std::lock_guard lock(eventMutex_);
  return skipped_;
}

std::vector<FilterFailure> FilterGraph::Failures() const {
  {
    std::lock_guard lock(eventMutex_);
    // Failures recorded at a refused start take precedence over what the filters report now.
    if (!startFailures_.empty()) return startFailures_;
  }
  std::vector<FilterFailure> failures;
  // lastError is asked without eventMutex_ held. The failures are listed in start order,
  // downstream filters first.
  for (const BaseFilter* filter : StartOrder()) {
    std::string text = filter->lastError();
    if (!text.empty()) failures.push_back({filter->name(), std::move(text), filter->lastSystemError()});
  }
  std::lock_guard lock(eventMutex_);
  // The graph's own reason, if any, comes last under the name "filter graph".
  if (!ownFailure_.empty()) failures.push_back({"filter graph", ownFailure_, 0});
  return failures;
}

bool FilterGraph::WaitForCompletion(int timeoutMs, GraphEvent* event, HRESULT* result) {
  std::unique_lock lock(eventMutex_);
  // On timeout, false is returned and *event and *result are left untouched.
  const bool done = eventSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return completed_; });
  if (done) {
    if (event) *event = completionEvent_;
    if (result) *result = completionResult_;
  }
  return done;
}

// The graph's positions are its stream source's; filters that only forward come after.
MediaSeeking* FilterGraph::Seeking() const {
  for (const auto& filter : filters_)
    if (filter->isStreamSource())
      if (MediaSeeking* seeking = filter->seeking()) return seeking;
  // With no stream source that can seek, the first filter of any kind that offers seeking is used.
  for (const auto& filter : filters_)
    if (MediaSeeking* seeking = filter->seeking()) return seeking;
  return nullptr;
}

}  // namespace kelvane::dshow
