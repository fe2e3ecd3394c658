// Running a built graph to its end: flat out, progress from its seeking interface, abort on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "dshow/filter_graph.h"

namespace kelvane::dshow {

struct GraphRunOutcome {
  bool started = false;    // Run was accepted
  bool completed = false;  // the completion event came
  bool aborted = false;    // stopped on request before completing
  GraphEvent event = GraphEvent::Complete;
  HRESULT result = S_OK;
  bool succeeded() const { return started && completed && !aborted && event == GraphEvent::Complete; }
};

using GraphProgress = std::function<void(std::int64_t position, std::int64_t duration)>;

// Removes the reference clock, runs the graph, reports progress (media time) every `pollMs`
// milliseconds, waits for completion or for `abort`, then stops the graph.
GraphRunOutcome RunGraphToEnd(FilterGraph& graph, MediaSeeking* seeking, const GraphProgress& progress = {},
                              const std::atomic<bool>* abort = nullptr, int pollMs = 200);

}  // namespace kelvane::dshow
