// The store lock: one locked descriptor per lock file and process, counted.
#include "framework/preferences_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace kelvane {

namespace {

struct HeldLock {
  int descriptor = -1;
  int count = 0;
};

std::mutex gHeldMutex;
std::map<std::string, HeldLock> gHeld;

// Opens and locks the lock file. A lock file removed while we waited (the store was deleted) is
// not the one the next process will lock: it is opened again.
int LockFile(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return -1;
    int locked = 0;
    while ((locked = ::flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat opened {};
    struct stat named {};
    if (locked == 0 && ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
      return descriptor;
    ::close(descriptor);
    if (locked != 0) return -1;
  }
  return -1;
}

}  // namespace

PreferencesStoreLock::PreferencesStoreLock(const QString& storePath) : lockPath_(LockPathOf(storePath)) {
  const std::string path = QFile::encodeName(lockPath_).toStdString();
  std::lock_guard guard(gHeldMutex);
  HeldLock& held = gHeld[path];
  if (held.count == 0) held.descriptor = LockFile(path);
  if (held.descriptor < 0) {
    gHeld.erase(path);
    return;
  }
  ++held.count;
  held_ = true;
}

PreferencesStoreLock::~PreferencesStoreLock() {
  if (!held_) return;
  const std::string path = QFile::encodeName(lockPath_).toStdString();
  std::lock_guard guard(gHeldMutex);
  const auto found = gHeld.find(path);
  if (found == gHeld.end() || --found->second.count > 0) return;
  ::close(found->second.descriptor);
  gHeld.erase(found);
}

}  // namespace kelvane
