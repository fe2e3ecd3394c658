// The signal handlers and the thread that asks the run to stop on their behalf.
#include "cli/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "formats/temporary_files.h"

namespace kelvane::cli {
namespace {

// How long a run asked to stop may take before the process ends without it.
constexpr unsigned kGraceSeconds = 3;

volatile sig_atomic_t gSignal = 0;
std::atomic<bool> gRequested{false};
std::atomic<bool> gStoppable{false};
int gWakePipe[2] = {-1, -1};

std::mutex gStopMutex;
std::function<void()> gStop;

[[noreturn]] void EndNow(int signalNumber) {
  RemoveLiveTemporariesFromSignalHandler();
  ::_exit(InterruptedExitStatus(signalNumber));
}

void OnSignal(int signalNumber) {
  // A second signal, or a run that cannot be asked to stop: at once.
  if (gSignal != 0 || !gStoppable.load()) {
    if (gSignal == 0) gSignal = signalNumber;
    EndNow(signalNumber);
  }
  gSignal = signalNumber;
  gRequested.store(true);
  const int savedErrno = errno;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(gWakePipe[1], &wake, 1);
  errno = savedErrno;
  ::alarm(kGraceSeconds);
}

void OnGraceOver(int) { EndNow(gSignal != 0 ? static_cast<int>(gSignal) : SIGALRM); }

// Waits for the first signal and asks the run to stop, outside the handler.
void StopWhenSignalled() {
  char wake = 0;
  while (::read(gWakePipe[0], &wake, 1) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(gStopMutex);
  if (gStop) gStop();
}

void Handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallInterruptionHandlers() {
  if (gWakePipe[0] >= 0 || ::pipe2(gWakePipe, O_CLOEXEC) != 0) return;
  std::thread(StopWhenSignalled).detach();
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) Handle(signalNumber, OnSignal);
  Handle(SIGALRM, OnGraceOver);
}

InterruptionStop::InterruptionStop(std::function<void()> stop) {
  std::lock_guard lock(gStopMutex);
  gStop = std::move(stop);
  gStoppable.store(true);
}

InterruptionStop::~InterruptionStop() {
  std::lock_guard lock(gStopMutex);
  gStoppable.store(false);
  gStop = nullptr;
}

const std::atomic<bool>& InterruptionRequested() { return gRequested; }

int InterruptingSignal() { return gSignal; }

int InterruptedExitStatus(int signalNumber) { return 128 + signalNumber; }

}  // namespace kelvane::cli
