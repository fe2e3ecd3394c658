// Choosing, buffer by buffer, between direct writes and the page cache for a file nothing waits on.
#pragma once

#include <chrono>
#include <cstddef>

namespace kelvane::dshow {

// Direct writes cost no copy, so they are the way while the disk keeps up with the run. Once the
// run had to wait for a buffer, the disk is the limit: each buffer then goes the way that wrote
// the last one faster, the other way being tried again now and then (page cache copies slow down
// when memory is short of free pages; the disk slows down under other writes).
class WritePathChoice {
 public:
  enum class Path { Direct, Cached };
  // A buffer tried the other way after this many buffers the faster way.
  static constexpr int kProbeEvery = 32;

  // A buffer was written along `path`, in `took`; `runWaited`: the run had to wait for it.
  void Written(Path path, std::size_t bytes, std::chrono::nanoseconds took, bool runWaited);
  // The way of the next buffer.
  Path Next();

 private:
  static int IndexOf(Path path) { return path == Path::Direct ? 0 : 1; }

  bool diskBehind_ = false;
  double bytesPerNanosecond_[2] = {0, 0};  // of the last buffer each way; 0 before any
  int sinceProbe_ = 0;
};

}  // namespace kelvane::dshow
