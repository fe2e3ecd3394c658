// The lock that keeps two runs of the program from changing the same preferences store at once.
#pragma once

#include <QString>

namespace kelvane {

// Holds "<store>.lock" beside the store file locked (flock) for the object's life, waiting for it
// when another process holds it. Taken again by the same process it is only counted, so that a
// caller may hold it around a whole read, change and write while the store takes it to write.
// When the lock file cannot be made (no folder, a read-only one) nothing is held: the store's own
// write then fails the same way.
class PreferencesStoreLock {
 public:
  explicit PreferencesStoreLock(const QString& storePath);
  ~PreferencesStoreLock();
  PreferencesStoreLock(const PreferencesStoreLock&) = delete;
  PreferencesStoreLock& operator=(const PreferencesStoreLock&) = delete;

  bool held() const { return held_; }
  static QString LockPathOf(const QString& storePath) { return storePath + QStringLiteral(".lock"); }

 private:
  QString lockPath_;
  bool held_ = false;
};

}  // namespace kelvane
