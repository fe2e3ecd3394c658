// Running a built graph to its end, and what its filters say went wrong or was skipped.
#include "dshow/graph/graph_runner.h"

#include <cstring>

#include "dshow/graph/log_categories.h"
#include "formats/system_error_text.h"

namespace kelvane::dshow {
namespace {

// The error number whose system text ends `text`: filters that keep no number end their reason
// with the system's own words ("...: No space left on device"); 0 when none does.
int SystemErrorEnding(const std::string& text) {
  constexpr int kLargestErrorNumber = 200;
  for (int number = 1; number <= kLargestErrorNumber; ++number) {
    const std::string words = std::strerror(number);
    if (text.size() > words.size() + 2 && text.ends_with(": " + words)) return number;
  }
  return 0;
}

}  // namespace

GraphRunOutcome RunGraphToEnd(FilterGraph& graph, MediaSeeking* seeking, const GraphProgress& progress,
                              const std::atomic<bool>* abort, int pollMs) {
  GraphRunOutcome outcome;
  graph.SetUseReferenceClock(false);
  if (seeking) seeking->SetTimeFormat(TimeFormat::MediaTime);
  const HRESULT run = graph.Run();
  outcome.started = Succeeded(run);
  if (!outcome.started) outcome.result = run;
  while (outcome.started) {
    if (graph.WaitForCompletion(pollMs, &outcome.event, &outcome.result)) {
      outcome.completed = true;
      break;
    }
    if (progress && seeking) progress(seeking->GetCurrentPosition(), seeking->GetDuration());
    if (abort && abort->load()) {
      outcome.aborted = true;
      break;
    }
  }
  if (outcome.completed && progress && seeking) progress(seeking->GetDuration(), seeking->GetDuration());
  // Gathered before the graph stops: stopping makes the writer discard a failed file, which it
  // would then give as the reason.
  if (!outcome.succeeded()) outcome.failures = graph.Failures();
  outcome.skipped = graph.Skipped();
  if (!outcome.started)
    qCDebug(GraphLog, "the graph did not start: %s", ResultCodeText(outcome.result).c_str());
  else if (outcome.aborted)
    qCDebug(GraphLog, "run stopped on request");
  else if (!outcome.succeeded())
    qCDebug(GraphLog, "run failed: %s", ResultCodeText(outcome.result).c_str());
  for (const FilterFailure& failure : outcome.failures)
    qCDebug(GraphLog, "reason given by %s: %s (system error %d)", failure.filter.c_str(), failure.text.c_str(),
            failure.systemError);
  graph.Stop();
  return outcome;
}

std::vector<std::string> FailureLines(const std::vector<FilterFailure>& failures) {
  std::vector<std::string> lines;
  for (const FilterFailure& failure : failures) {
    lines.push_back(failure.text);
    const int number = failure.systemError != 0 ? failure.systemError : SystemErrorEnding(failure.text);
    if (number != 0) lines.push_back(SystemErrorText(number));
  }
  return lines;
}

}  // namespace kelvane::dshow
