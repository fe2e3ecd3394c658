// Running a built graph to its end.
#include "dshow/graph_runner.h"

namespace kelvane::dshow {

GraphRunOutcome RunGraphToEnd(FilterGraph& graph, MediaSeeking* seeking, const GraphProgress& progress,
                              const std::atomic<bool>* abort, int pollMs) {
  GraphRunOutcome outcome;
  // Without a reference clock the graph runs flat out rather than at playback speed.
  graph.SetUseReferenceClock(false);
  if (seeking) seeking->SetTimeFormat(TimeFormat::MediaTime);
  outcome.started = Succeeded(graph.Run());
  // If Run is refused, the loop is skipped, but the graph is still stopped below.
  while (outcome.started) {
    if (graph.WaitForCompletion(pollMs, &outcome.event, &outcome.result)) {
      outcome.completed = true;
      break;
    }
    // Progress is reported after each wait that times out. Abort is checked only after that
    // report.
    if (progress && seeking) progress(seeking->GetCurrentPosition(), seeking->GetDuration());
    if (abort && abort->load()) {
      outcome.aborted = true;
      break;
    }
  }
  // After completion, one last report gives position equal to duration. An aborted run gets no
  // such report.
  if (outcome.completed && progress && seeking) progress(seeking->GetDuration(), seeking->GetDuration());
  graph.Stop();
  return outcome;
}

}  // namespace kelvane::dshow
