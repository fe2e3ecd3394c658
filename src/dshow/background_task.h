// One task at a time on a thread of its own, while the caller goes on; the caller collects its result.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvane::dshow {

// Tasks run in the order they were started: a task starts only once the one before it has ended.
// The thread is started with the first task and ended by the destructor.
class BackgroundTask {
 public:
  BackgroundTask() = default;
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Waits for the task before (its result is kept for Wait), then runs `task` on the thread.
  void Start(std::function<bool()> task);
  // Waits until no task runs. False when a task started since the last Wait returned false.
  bool Wait();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::function<bool()> task_;  // set while a task waits for or is on the thread
  bool allSucceeded_ = true;
  bool quit_ = false;
};

}  // namespace kelvane::dshow
