// The asynchronous event queue.
#include "dshow/graph/async_events.h"

namespace kelvane::dshow {

// The worker starts here and runs Loop at once. worker_ is the last member, so the mutex, both
// condition variables and the queue already exist when it first locks.
AsyncEventQueue::AsyncEventQueue() : worker_([this] { Loop(); }) {}

AsyncEventQueue::~AsyncEventQueue() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

AsyncEventQueue& AsyncEventQueue::Shared() {
  static AsyncEventQueue queue;
  return queue;
}

void AsyncEventQueue::Post(std::function<void()> event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  wake_.notify_one();
}

void AsyncEventQueue::Flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return events_.empty() && !running_; });
}

void AsyncEventQueue::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return quit_ || !events_.empty(); });
    // Quitting does not drop work: the worker returns only once the queue is empty, so events
    // posted before destruction still run.
    if (events_.empty() && quit_) return;
    std::function<void()> event = std::move(events_.front());
    events_.pop_front();
    // running_ covers the time after the last event is popped but before it has run, so Flush
    // cannot return while that event is still running.
    running_ = true;
    lock.unlock();
    event();
    lock.lock();
    running_ = false;
    if (events_.empty()) idle_.notify_all();
  }
}

}  // namespace kelvane::dshow
