// File writer: positioned, buffered writes into a temporary file that atomically replaces the destination on success.
#include "dshow/filters/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <utility>

#include "dshow/graph/filter_graph.h"
#include "formats/file_durability.h"
#include "formats/system_error_text.h"

namespace kelvane::dshow {
namespace {

// Large enough that writing a multi-gigabyte file costs few system calls, small enough that a buffer
// is still in the processor's cache when the flushing thread hands it to the system (4 MB buffers made
// a 2 GB copy 15-20 % slower than 1 or 2 MB ones).
constexpr std::size_t kWriteBufferSize = 2u << 20;
// Offsets, lengths and memory of direct writes are multiples of this (the largest logical block size
// in common use).
constexpr std::size_t kDirectBlock = PageAlignedAllocator<std::uint8_t>::kAlignment;
// Writes through the page cache go in pieces of this size: single writes of megabytes were now and
// then several times slower, the kernel's copy into the fresh pages of a whole buffer at a time
// being what took the time.
constexpr std::size_t kCachedWritePiece = 64u << 10;
std::string SystemReason(int error) { return SystemErrorText(error); }

}  // namespace

FileWriter::FileWriter() : BaseFilter("File writer") { addInputPin("in"); }

FileWriter::~FileWriter() {
  std::lock_guard lock(mutex_);
  if (temporary_.isOpen()) Discard();
}

HRESULT FileWriter::SetFileName(const std::string& path) {
  if (state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  if (path.empty()) return E_INVALIDARG;
  fileName_ = path;
  return S_OK;
}

HRESULT FileWriter::SetMode(int mode) {
  if (state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  mode_ = mode;
  return S_OK;
}

std::string FileWriter::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool FileWriter::producedDestination() const {
  std::lock_guard lock(mutex_);
  return produced_;
}

HRESULT FileWriter::CheckMediaType(Pin&, const MediaType& type) {
  return type.major == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FileWriter::Pause() {
  // Unconnected, the writer can receive nothing: it opens no file (a graph paused only to read
  // its streams' types does not touch the destination).
  if (state() == FilterState::Stopped && input().isConnected()) {
    std::lock_guard lock(mutex_);
    produced_ = false;
    lastError_.clear();
    endOfStream_ = false;
    failed_ = false;
    furthest_ = 0;
    streamPosition_ = 0;
    pathChoice_ = WritePathChoice();
    bufferStart_ = 0;
    bufferLength_ = 0;
    const HRESULT opened = OpenTemporaryFile();
    if (Failed(opened)) return opened;
  }
  setState(FilterState::Paused);
  return S_OK;
}

HRESULT FileWriter::Run() {
  if (state() == FilterState::Stopped) {
    const HRESULT paused = Pause();
    if (Failed(paused)) return paused;
  }
  setState(FilterState::Running);
  return S_OK;
}

HRESULT FileWriter::Stop() {
  // An error or abort reported by the graph (a failing source or filter) spoils the run even when
  // an end of stream arrived. Asked before taking the lock: the graph may call back into us.
  bool graphFailed = false;
  if (graph()) {
    GraphEvent event = GraphEvent::Complete;
    if (graph()->WaitForCompletion(0, &event, nullptr) && event != GraphEvent::Complete) graphFailed = true;
  }
  std::lock_guard lock(mutex_);
  if (temporary_.isOpen()) {
    if (endOfStream_ && !failed_ && !graphFailed) {
      if (!Commit()) Discard();
    } else {
      if (lastError_.empty())
        lastError_ = destinationPath_ + ": not written: " +
                     (graphFailed ? "the run failed" : "the run was stopped before the end of the stream");
      Discard();
    }
  }
  PageAlignedBytes().swap(buffer_);
  PageAlignedBytes().swap(flushing_);
  setState(FilterState::Stopped);
  return S_OK;
}

HRESULT FileWriter::OpenTemporaryFile() {
  namespace fs = std::filesystem;
  fs::path destination(fileName_);
  if (fileName_.empty() || !destination.has_filename()) {
    lastError_ = "no destination file name";
    return E_INVALIDARG;
  }
  std::error_code error;
  // A symbolic link is followed: the file it names is the one replaced, the link stays.
  if (fs::is_symlink(destination, error)) {
    const fs::path target = fs::weakly_canonical(destination, error);
    if (!error) destination = target;
  }
  fs::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";

  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0) {
    lastError_ = folder.string() + ": destination folder: " + SystemReason(errno);
    return E_FAIL;
  }
  if (!S_ISDIR(folderStatus.st_mode)) {
    lastError_ = folder.string() + ": destination folder: not a folder";
    return E_FAIL;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    lastError_ = folder.string() + ": cannot write in this folder: " + SystemReason(errno);
    return E_FAIL;
  }
  struct stat existing {};
  const bool exists = ::stat(destination.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) {
      lastError_ = destination.string() + ": is a folder, not a file";
      return E_FAIL;
    }
    if (!S_ISREG(existing.st_mode)) {
      lastError_ = destination.string() + ": is not a regular file";
      return E_FAIL;
    }
    if (mode_ != kModeOverwrite) {
      lastError_ = destination.string() + ": already exists";
      return E_FAIL;
    }
    if (!MayReplaceExistingFile(destination, existing)) {
      lastError_ = destination.string() + ": is read-only";
      return E_FAIL;
    }
  }

  // A name the file system cannot hold would only fail at the final rename, after the whole run.
  const long nameLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (destination.filename().native().size() > static_cast<std::size_t>(nameLimit > 0 ? nameLimit : NAME_MAX)) {
    lastError_ = destination.string() + ": cannot create: " + SystemReason(ENAMETOOLONG);
    return E_FAIL;
  }

  // What a run killed outright (it could not remove its own temporary) left in this folder.
  SweepAbandonedTemporaries(folder);
  if (const std::error_code created = temporary_.Create(destination)) {
    lastError_ = destination.string() + ": cannot create: " + SystemReason(created.value());
    return E_FAIL;
  }
  // Refused by some file systems: everything then goes through the page cache.
  directDescriptor_ = ::open(temporary_.path().c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  replacesExisting_ = exists;
  if (exists) {
    // The replacement keeps the permissions and, where allowed, the owner of the file it replaces.
    // Failing that, the replacement has the usual permissions of a new file.
    [[maybe_unused]] const int kept = ::fchmod(temporary_.descriptor(), existing.st_mode & 07777);
    [[maybe_unused]] const int owned = ::fchown(temporary_.descriptor(), existing.st_uid, existing.st_gid);
  }
  descriptor_ = temporary_.descriptor();
  destinationPath_ = destination.string();
  buffer_.resize(kWriteBufferSize);
  flushing_.resize(kWriteBufferSize);
  return S_OK;
}

HRESULT FileWriter::Receive(InputPin&, MediaSample& sample) {
  std::lock_guard lock(mutex_);
  if (state() == FilterState::Stopped || descriptor_ < 0) return VFW_E_WRONG_STATE;
  if (failed_) return E_FAIL;
  std::uint64_t offset = furthest_;
  if (sample.time()) {
    if (sample.time()->start < 0) {
      Fail("a sample asks for a negative file offset");
      return E_FAIL;
    }
    offset = static_cast<std::uint64_t>(sample.time()->start);
  }
  return WriteAt(offset, sample.data()) ? S_OK : E_FAIL;
}

HRESULT FileWriter::EndOfStream(InputPin&) {
  bool written = false;
  {
    std::lock_guard lock(mutex_);
    endOfStream_ = true;
    // Flushing now reports a full disk with the run rather than silently at Stop.
    written = descriptor_ >= 0 && !failed_ && FlushBuffer();
  }
  notifyGraph(written ? GraphEvent::Complete : GraphEvent::ErrorAbort, written ? S_OK : E_FAIL);
  return S_OK;
}

WriterStream* FileWriter::writerStream() {
  std::lock_guard lock(mutex_);
  return descriptor_ >= 0 ? this : nullptr;
}

bool FileWriter::Seek(std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0) return false;
  streamPosition_ = offset;
  return true;
}

bool FileWriter::Write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0 || !WriteAt(streamPosition_, bytes)) return false;
  streamPosition_ += bytes.size();
  return true;
}

bool FileWriter::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (failed_) return false;
  if (bytes.empty()) return true;
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - bytes.size()) {
    Fail("a sample asks for an offset beyond any file");
    return false;
  }
  const std::uint64_t end = offset + bytes.size();
  const std::uint64_t bufferEnd = bufferStart_ + bufferLength_;
  if (bufferLength_ > 0 && offset >= bufferStart_ && end <= bufferEnd) {
    // A rewrite of bytes still in the buffer (a header patched soon after it was written).
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset - bufferStart_));
  } else {
    const bool appends = bufferLength_ > 0 && offset == bufferEnd;
    if (!appends || bufferLength_ + bytes.size() > buffer_.size()) {
      // Bytes written in order keep every flush starting on a block boundary: the partial last
      // block waits in the buffer for the bytes that follow it.
      const bool keepPartialBlock = appends && bytes.size() + kDirectBlock <= buffer_.size();
      if (!StartFlush(keepPartialBlock)) return false;
    }
    if (bytes.size() >= buffer_.size()) {
      if (!WriteThrough(offset, bytes)) return false;
    } else {
      if (bufferLength_ == 0) bufferStart_ = offset;
      std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(bufferLength_));
      bufferLength_ += bytes.size();
    }
  }
  furthest_ = std::max(furthest_, end);
  return true;
}

namespace {

// Writes every byte at `offset`; 0, errno, or -1 when the system wrote nothing.
int WriteAll(int descriptor, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kCachedWritePiece);
    const ssize_t written = ::pwrite(descriptor, bytes.data(), piece, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return -1;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

// Writes the bytes, then starts writing them to the disk without waiting: the fsync before the
// final rename then only waits for the tail instead of the whole file.
int WriteAndStartSync(int descriptor, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  const int error = WriteAll(descriptor, bytes, offset);
  if (error == 0 && !bytes.empty())  // a length of 0 would mean up to the end of the file
    ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  return error;
}

// Writes the whole blocks of `bytes` with the direct descriptor; returns how many bytes it wrote. It
// stops at the first error or partial write: the caller writes the rest through the page cache,
// which reports a real error (a full disk, the file size limit) the usual way.
std::size_t WriteDirect(int directDescriptor, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (directDescriptor < 0 || offset % kDirectBlock != 0 ||
      reinterpret_cast<std::uintptr_t>(bytes.data()) % kDirectBlock != 0)
    return 0;
  const std::size_t wholeBlocks = bytes.size() - bytes.size() % kDirectBlock;
  std::size_t done = 0;
  while (done < wholeBlocks) {
    const ssize_t written = ::pwrite(directDescriptor, bytes.data() + done, wholeBlocks - done,
                                     static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
    if (done % kDirectBlock != 0) break;
  }
  return done;
}

// A flushed buffer: its whole blocks directly where possible, the rest through the page cache; on its
// way to the disk at once for a file made durable at the end, else left for the system to write back.
int WriteFlushed(int descriptor, int directDescriptor, bool durable, std::span<const std::uint8_t> bytes,
                 std::uint64_t offset) {
  const std::size_t direct = WriteDirect(directDescriptor, bytes, offset);
  const std::span<const std::uint8_t> rest = bytes.subspan(direct);
  return durable ? WriteAndStartSync(descriptor, rest, offset + direct) : WriteAll(descriptor, rest, offset + direct);
}

std::string WriteErrorReason(int error) { return error < 0 ? "nothing could be written" : SystemReason(error); }

}  // namespace

bool FileWriter::WriteThrough(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // After the buffer being flushed: the file sees the writes in the order they were asked for.
  if (!AwaitFlush()) return false;
  const int error = WriteAll(descriptor_, bytes, offset);
  if (error == 0) return true;
  Fail(WriteErrorReason(error));
  return false;
}

bool FileWriter::FlushBuffer() { return StartFlush() && AwaitFlush(); }

bool FileWriter::StartFlush(bool keepPartialBlock) {
  // A full buffer finding the one before still being written: the run waits for the disk.
  const bool runWaits = flushInFlight_ && !flushEnded_.load(std::memory_order_acquire);
  const bool hadFlush = flushInFlight_;
  if (!AwaitFlush()) return false;
  if (hadFlush) pathChoice_.Written(flushPath_, flushBytes_, flushTook_, runWaits);
  std::size_t flushed = bufferLength_;
  if (keepPartialBlock) {
    // Up to the last block boundary of the file: the next buffer starts on one even when this one
    // did not.
    const std::uint64_t end = bufferStart_ + bufferLength_;
    const std::uint64_t lastBoundary = end - end % kDirectBlock;
    if (lastBoundary > bufferStart_) flushed = static_cast<std::size_t>(lastBoundary - bufferStart_);
  }
  if (flushed == 0) return true;
  std::swap(buffer_, flushing_);  // both of the same size since the file was opened
  const std::size_t kept = bufferLength_ - flushed;
  std::copy_n(flushing_.begin() + static_cast<std::ptrdiff_t>(flushed), kept, buffer_.begin());
  const std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(flushing_).first(flushed);
  const std::uint64_t offset = bufferStart_;
  const int descriptor = descriptor_;
  const bool durable = replacesExisting_;
  // A file made durable at the end has to reach the disk anyway: always directly. A new one may
  // take the page cache when the disk cannot keep up (see WritePathChoice).
  flushPath_ = durable ? WritePathChoice::Path::Direct : pathChoice_.Next();
  flushBytes_ = bytes.size();
  const int directDescriptor = flushPath_ == WritePathChoice::Path::Direct ? directDescriptor_ : -1;
  bufferStart_ += flushed;
  bufferLength_ = kept;
  flushInFlight_ = true;
  flushEnded_.store(false, std::memory_order_relaxed);
  flusher_.Start([this, bytes, offset, descriptor, directDescriptor, durable] {
    const auto start = std::chrono::steady_clock::now();
    flushError_ = WriteFlushed(descriptor, directDescriptor, durable, bytes, offset);
    flushTook_ = std::chrono::steady_clock::now() - start;
    flushEnded_.store(true, std::memory_order_release);
    return flushError_ == 0;
  });
  return true;
}

bool FileWriter::AwaitFlush() {
  if (!flushInFlight_) return true;
  flusher_.Wait();
  flushInFlight_ = false;
  if (flushError_ == 0) return true;
  Fail(WriteErrorReason(std::exchange(flushError_, 0)));
  return false;
}

void FileWriter::Fail(const std::string& reason) {
  if (!failed_) lastError_ = (temporary_.isOpen() ? destinationPath_ : fileName_) + ": write error: " + reason;
  failed_ = true;
}

bool FileWriter::Commit() {
  if (!FlushBuffer()) return false;
  CloseDirectDescriptor();
  descriptor_ = -1;
  // Made durable before the rename when it replaces a file, and the rename after it; on failure the
  // temporary goes and an existing destination stays as it was.
  if (const std::error_code error = temporary_.Commit(replacesExisting_)) {
    lastError_ = destinationPath_ + ": cannot replace: " + SystemReason(error.value());
    failed_ = true;
    // A failed close after the rename: the file is in place but its last bytes may be missing.
    produced_ = false;
    return false;
  }
  produced_ = true;
  lastError_.clear();
  return true;
}

void FileWriter::Discard() {
  AwaitFlush();  // the flushing thread must be done with the file before it goes
  CloseDirectDescriptor();
  descriptor_ = -1;
  temporary_.Discard();
  bufferLength_ = 0;
}

void FileWriter::CloseDirectDescriptor() {
  if (directDescriptor_ >= 0) ::close(directDescriptor_);
  directDescriptor_ = -1;
}

}  // namespace kelvane::dshow
