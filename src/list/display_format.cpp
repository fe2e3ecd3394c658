// The process-wide date pattern used to show datecodes, guarded for readers on other threads.
#include "list/display_format.h"

#include <mutex>

namespace kelvane {
namespace {

std::mutex& PatternLock() {
  static std::mutex lock;
  return lock;
}

QString& StoredPattern() {
  static QString pattern = QString::fromLatin1(kDefaultDisplayDatecodeFormat);
  return pattern;
}

}  // namespace

QString DisplayDatecodeFormat() {
  std::lock_guard guard(PatternLock());
  return StoredPattern();
}

void SetDisplayDatecodeFormat(const QString& pattern) {
  std::lock_guard guard(PatternLock());
  StoredPattern() = pattern;
}

}  // namespace kelvane
