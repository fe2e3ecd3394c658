// Ctrl+C, kill and hang-up during a run: the run is asked to stop so that its temporary files go the
// usual way; a run that does not end soon after, or a second signal, ends the process at once.
#pragma once

#include <atomic>
#include <functional>

namespace kelvane::cli {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP for the whole process.
void InstallInterruptionHandlers();

// While set, a first signal calls `stop` (on a thread of ours, never in the handler) and gives the
// run a few seconds to end; without it the process ends at once. Either way the temporary files the
// process holds are removed before it ends on its own.
class InterruptionStop {
 public:
  explicit InterruptionStop(std::function<void()> stop);
  ~InterruptionStop();
  InterruptionStop(const InterruptionStop&) = delete;
  InterruptionStop& operator=(const InterruptionStop&) = delete;
};

// Set from the first signal on (for loops that poll, such as a graph run).
const std::atomic<bool>& InterruptionRequested();
// The signal that interrupted the run, 0 when none did.
int InterruptingSignal();
// 128 + the signal number, as shells report a process a signal ended.
int InterruptedExitStatus(int signalNumber);

}  // namespace kelvane::cli
