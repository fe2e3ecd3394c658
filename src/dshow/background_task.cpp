// A thread that runs the tasks it is given one after the other and keeps whether they all succeeded.
#include "dshow/background_task.h"

#include <utility>

namespace kelvane::dshow {

BackgroundTask::~BackgroundTask() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundTask::Start(std::function<bool()> task) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    task_ = std::move(task);
  }
  changed_.notify_all();
}

bool BackgroundTask::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !task_; });
  return std::exchange(allSucceeded_, true);
}

void BackgroundTask::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return task_ || quit_; });
    if (!task_) return;
    // Nobody else touches task_ until it is emptied below: Start and Wait wait for that.
    const std::function<bool()>& task = task_;
    lock.unlock();
    const bool succeeded = task();
    lock.lock();
    if (!succeeded) allSucceeded_ = false;
    task_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace kelvane::dshow
