// Tasks on a thread of their own while the caller goes on: a queue of tickets, or one at a time with a result.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvane::dshow {

// Tasks queued to a thread of their own, run one after the other in the order they were queued, up
// to `capacity` of them waiting or running at a time. Each has a ticket: the caller waits for the
// one whose result it needs while the thread goes on with the next ones.
class BackgroundQueue {
 public:
  explicit BackgroundQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  ~BackgroundQueue();
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  // Waits while the queue is full, then queues `task`; returns its ticket.
  std::uint64_t Start(std::function<void()> task);
  // Waits until the task of `ticket` has run (and so every one queued before it).
  void WaitFor(std::uint64_t ticket);
  // Waits until every task queued has run.
  void WaitAll();

 private:
  void Loop();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::deque<std::function<void()>> tasks_;  // the first one runs while it is in the queue
  std::uint64_t queued_ = 0;
  std::uint64_t finished_ = 0;
  bool quit_ = false;
};

// Tasks run in the order they were started: a task starts only once the one before it has ended.
// The thread is started with the first task and ended by the destructor.
class BackgroundTask {
 public:
  // Waits for the task before (its result is kept for Wait), then runs `task` on the thread.
  void Start(std::function<bool()> task);
  // Waits until no task runs. False when a task started since the last Wait returned false.
  bool Wait();

 private:
  bool allSucceeded_ = true;  // written by the tasks; read once they have ended
  BackgroundQueue queue_{1};  // last: its thread ends before the result goes
};

}  // namespace kelvane::dshow
