// The direct-or-cached decision of the file writer: a comparison of the last rates, with probes.
#include "dshow/filters/write_path_choice.h"

namespace kelvane::dshow {

void WritePathChoice::Written(Path path, std::size_t bytes, std::chrono::nanoseconds took, bool runWaited) {
  if (runWaited) diskBehind_ = true;
  const auto nanoseconds = static_cast<double>(took.count() > 0 ? took.count() : 1);
  bytesPerNanosecond_[IndexOf(path)] = static_cast<double>(bytes) / nanoseconds;
}

WritePathChoice::Path WritePathChoice::Next() {
  if (!diskBehind_) return Path::Direct;
  const double cached = bytesPerNanosecond_[IndexOf(Path::Cached)];
  const double direct = bytesPerNanosecond_[IndexOf(Path::Direct)];
  // Not tried yet, the page cache has its chance.
  const Path faster = cached == 0 || cached >= direct ? Path::Cached : Path::Direct;
  if (++sinceProbe_ < kProbeEvery) return faster;
  sinceProbe_ = 0;
  return faster == Path::Cached ? Path::Direct : Path::Cached;
}

}  // namespace kelvane::dshow
