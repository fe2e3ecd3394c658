// Hands small notifications from streaming threads to their listeners without ever blocking the stream.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvane::dshow {

// One worker thread runs posted functions in the order they were posted.
class AsyncEventQueue {
 public:
  AsyncEventQueue();
  ~AsyncEventQueue();
  AsyncEventQueue(const AsyncEventQueue&) = delete;
  AsyncEventQueue& operator=(const AsyncEventQueue&) = delete;

  void Post(std::function<void()> event);
  // Waits until everything posted so far has run (tests, shutdown).
  void Flush();

  // The process-wide queue the filters post to.
  static AsyncEventQueue& Shared();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> events_;
  bool running_ = false;
  bool quit_ = false;
  std::thread worker_;
};

}  // namespace kelvane::dshow
