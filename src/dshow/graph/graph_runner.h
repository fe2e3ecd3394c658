// Running a built graph to its end: flat out, progress from its seeking interface, abort on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dshow/graph/filter_graph.h"

namespace kelvane::dshow {

struct GraphRunOutcome {
  bool started = false;    // Run was accepted
  bool completed = false;  // the completion event came
  bool aborted = false;    // stopped on request before completing
  GraphEvent event = GraphEvent::Complete;
  HRESULT result = S_OK;   // the completion's result, or why Run was refused
  // When the run failed or was refused: the filters' reasons, nearest the output first.
  std::vector<FilterFailure> failures;
  // What the run went on without (damaged stretches of the source): a run that succeeded with
  // skipped data wrote what could be read, not the whole.
  SkippedData skipped;
  bool succeeded() const { return started && completed && !aborted && event == GraphEvent::Complete; }
};

using GraphProgress = std::function<void(std::int64_t position, std::int64_t duration)>;

// Removes the reference clock, runs the graph, reports progress (media time) every `pollMs`
// milliseconds, waits for completion or for `abort`, then stops the graph.
GraphRunOutcome RunGraphToEnd(FilterGraph& graph, MediaSeeking* seeking, const GraphProgress& progress = {},
                              const std::atomic<bool>* abort = nullptr, int pollMs = 200);

// The lines that tell why a run failed: each reason, followed by the system's own reason in
// French when a filter gave its error number ("Aucun espace disponible sur le périphérique").
std::vector<std::string> FailureLines(const std::vector<FilterFailure>& failures);

}  // namespace kelvane::dshow
