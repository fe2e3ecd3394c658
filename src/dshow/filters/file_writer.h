// File writer: the sink that puts a byte stream into a file (each sample at the offset its start time gives),
// through a temporary file beside the destination that replaces it only when the run succeeded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dshow/filters/write_path_choice.h"
#include "dshow/graph/background_task.h"
#include "dshow/graph/base_filter.h"
#include "formats/temporary_files.h"

namespace kelvane::dshow {

// Seek-and-write access to the file a writer is producing. A filter upstream of the writer uses it
// at its Stop to write what it only knows at the end (a WAV header with the final sizes), or during
// the run to hand over bytes without staging them in a sample first (the AVI muxer's chunks):
//
//   Pin* peer = output().connectedTo();
//   auto* provider = peer ? dynamic_cast<WriterStreamProvider*>(&peer->filter()) : nullptr;
//   WriterStream* stream = provider ? provider->writerStream() : nullptr;
//   if (stream && stream->Seek(0) && stream->Write(header)) ...
//
// The graph stops filters upstream first, so the writer is still open when they write.
class WriterStream {
 public:
  virtual ~WriterStream() = default;
  // Places the next Write at `offset` (the file grows as needed). False when no file is open.
  virtual bool Seek(std::uint64_t offset) = 0;
  // Writes every byte at the current position and moves past them. False on a write error: the
  // run then produces no file.
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// Memory for the writer's buffers, aligned as direct (uncached) writes to a file require.
template <class T>
struct PageAlignedAllocator {
  static constexpr std::size_t kAlignment = 4096;
  using value_type = T;
  PageAlignedAllocator() = default;
  template <class U>
  explicit PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{kAlignment}));
  }
  void deallocate(T* memory, std::size_t) { ::operator delete(memory, std::align_val_t{kAlignment}); }
  friend bool operator==(const PageAlignedAllocator&, const PageAlignedAllocator&) { return true; }
};
using PageAlignedBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

// Implemented by filters whose input pin offers a WriterStream (reached through the peer pin's filter).
class WriterStreamProvider {
 public:
  virtual ~WriterStreamProvider() = default;
  // The stream of the file being written, or null outside a run (before Pause, after Stop).
  virtual WriterStream* writerStream() = 0;
};

// One input of major type Stream (any subtype). A sample with times is written at file offset
// start (its bytes: the sample's actual length); a sample without is appended after the furthest
// byte written so far. Writes are gathered in a buffer of a few megabytes; a full buffer is
// written by a thread of the writer's own while the next one fills, the writes to the file always
// in the order they were asked for. A write error shows at the next sample or at the end.
//
// The destination is never written directly: the run writes ".<name>.kelvane-XXXXXX" in the same
// folder (a TemporaryBeside: locked while the run lives, removed on an interruption, swept by a later
// run after a kill). When the writer is stopped after an end of stream, with no write error and no
// error reported by the graph, that file is renamed to the destination; any other end of a run
// (stopped early, write error, failed run, destruction) removes it and leaves an existing destination
// as it was.
//
// The whole blocks of a stream written in order go to the disk directly, past the page cache, where
// the file system allows it: writing through the cache costs a copy of every byte, then a write-back.
// The rest (a last partial block, bytes patched behind) goes through the cache.
//
// A run that replaces an existing file gives up something the user has: the new file is made
// durable (fsync) before the rename, and the rename after it. A run whose destination is new
// replaces nothing, and its source stays as it was: its file is left for the system to write back,
// as any program's output is, and when the disk cannot keep up with the run (a copy without coding)
// its buffers may go through the page cache instead, when that is faster (WritePathChoice). What
// must reach the disk before a file is given up for it (deleting the source) makes sure of it itself.
class FileWriter final : public BaseFilter, public WriterStreamProvider, private WriterStream {
 public:
  // Overwrite mode: an existing destination is replaced. Without it a run refuses to start when
  // the destination exists.
  static constexpr int kModeOverwrite = 1;

  FileWriter();
  ~FileWriter() override;

  InputPin& input() const { return *inputPin(0); }

  // The destination; only while stopped (VFW_E_NOT_STOPPED otherwise), E_INVALIDARG when empty.
  HRESULT SetFileName(const std::string& path);
  const std::string& fileName() const { return fileName_; }
  HRESULT SetMode(int mode);
  int mode() const { return mode_; }

  // Why the last run failed or produced nothing (empty after a run that produced the destination).
  std::string lastError() const override;
  // True when the last run replaced (or created) the destination.
  bool producedDestination() const;

  bool isRenderer() const override { return true; }
  HRESULT Pause() override;
  HRESULT Run() override;
  HRESULT Stop() override;

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;
  HRESULT EndOfStream(InputPin& pin) override;
  void NewSegment(InputPin&, std::int64_t, std::int64_t) override {}

  WriterStream* writerStream() override;

 private:
  bool Seek(std::uint64_t offset) override;
  bool Write(std::span<const std::uint8_t> bytes) override;

  // All below: called with mutex_ held.
  HRESULT OpenTemporaryFile();
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  bool WriteThrough(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Writes the buffer before returning.
  bool FlushBuffer();
  // Hands the buffer to the flushing thread (once the buffer before it is written) and goes on
  // with an empty one. With `keepPartialBlock`, the bytes after the buffer's last whole block stay
  // at the start of the next buffer, so that the next flush starts on a block as well.
  bool StartFlush(bool keepPartialBlock = false);
  // Waits for the buffer on the flushing thread; false when it could not be written.
  bool AwaitFlush();
  void Fail(const std::string& reason);
  bool Commit();
  void Discard();
  void CloseDirectDescriptor();

  std::string fileName_;
  int mode_ = kModeOverwrite;

  mutable std::mutex mutex_;
  TemporaryBeside temporary_;
  int descriptor_ = -1;          // the temporary's, while it is open
  int directDescriptor_ = -1;  // the same file opened for direct writes; -1 where not supported
  std::string destinationPath_;  // the file the temporary one replaces (symbolic links followed)
  PageAlignedBytes buffer_;
  PageAlignedBytes flushing_;  // the buffer being written by flusher_
  BackgroundTask flusher_;
  bool flushInFlight_ = false;
  std::atomic<bool> flushEnded_{false};  // set by the flushing thread when its buffer is written
  // The buffer being written: its way, its size, and (set by the flushing thread) how long it took.
  WritePathChoice::Path flushPath_ = WritePathChoice::Path::Direct;
  std::size_t flushBytes_ = 0;
  std::chrono::nanoseconds flushTook_{0};
  WritePathChoice pathChoice_;
  int flushError_ = 0;  // set by the flushing thread: errno, or -1 when nothing could be written
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
  std::uint64_t furthest_ = 0;        // end of the furthest byte written
  std::uint64_t streamPosition_ = 0;  // where the next WriterStream::Write goes
  bool endOfStream_ = false;
  bool failed_ = false;
  bool replacesExisting_ = false;  // the run replaces a file: made durable before the rename
  bool produced_ = false;
  std::string lastError_;
};

}  // namespace kelvane::dshow
