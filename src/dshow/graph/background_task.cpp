// Threads that run the tasks they are given one after the other: one at a time, or from a queue of tickets.
#include "dshow/graph/background_task.h"

#include <utility>

namespace kelvane::dshow {

BackgroundQueue::~BackgroundQueue() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty(); });
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::uint64_t BackgroundQueue::Start(std::function<void()> task) {
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.size() < capacity_; });
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    tasks_.push_back(std::move(task));
    ticket = ++queued_;
  }
  changed_.notify_all();
  return ticket;
}

void BackgroundQueue::WaitFor(std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, ticket] { return finished_ >= ticket; });
}

void BackgroundQueue::WaitAll() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return tasks_.empty(); });
}

void BackgroundQueue::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !tasks_.empty() || quit_; });
    if (tasks_.empty()) return;
    // The first task stays in the queue while it runs: only this thread removes tasks.
    const std::function<void()>& task = tasks_.front();
    lock.unlock();
    task();
    lock.lock();
    tasks_.pop_front();
    ++finished_;
    changed_.notify_all();
  }
}

void BackgroundTask::Start(std::function<bool()> task) {
  queue_.Start([this, task = std::move(task)] {
    if (!task()) allSucceeded_ = false;
  });
}

bool BackgroundTask::Wait() {
  queue_.WaitAll();
  return std::exchange(allSucceeded_, true);
}

}  // namespace kelvane::dshow
