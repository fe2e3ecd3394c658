// How both preferences stores write their file: only what they changed, under a lock, whole or not at all.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <memory>
#include <thread>

#include "formats/temporary_files.h"
#include "framework/ini_store.h"
#include "framework/preferences_lock.h"
#include "framework/registry_store.h"
#include "framework_test_helpers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;
using test::ToQString;

using StoreMaker = std::function<std::unique_ptr<TPreferencesMan>(const QString& path)>;

struct StoreKind {
  const char* name;
  const char* fileName;
  StoreMaker make;
};

const StoreKind kStores[] = {
    {"registry", "Kelvane.conf", [](const QString& path) { return std::make_unique<TRegPreferencesMan>(path); }},
    {"ini", "Kelvane.ini", [](const QString& path) { return std::make_unique<TIniPreferencesMan>(path); }},
};

QByteArray Bytes(const fs::path& path) {
  QFile file(ToQString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Read(TPreferencesMan& store, const char* name) {
  QString text = "(none)";
  store.ReadString(name, text);
  return text;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Two runs that read the same file and each change another value: both changes are kept, even
// though each writes every value back (the unchanged ones as they read them).
TEST(StoreWrites, TwoStoresChangingDifferentValuesKeepBothChanges) {
  for (const StoreKind& kind : kStores) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    const QString path = ToQString(folder / kind.fileName);
    {
      auto store = kind.make(path);
      ASSERT_TRUE(store->OpenKey("UIForm", true));
      ASSERT_TRUE(store->WriteString("a", "1"));
      ASSERT_TRUE(store->WriteString("b", "1"));
      ASSERT_TRUE(store->WriteString("c", "1"));
      ASSERT_FALSE(store->Flush());
    }
    auto first = kind.make(path);
    auto second = kind.make(path);
    for (TPreferencesMan* store : {first.get(), second.get()}) ASSERT_TRUE(store->OpenKey("UIForm", false));
    ASSERT_TRUE(first->WriteString("a", "first"));
    ASSERT_TRUE(first->WriteString("b", "1"));
    ASSERT_TRUE(first->WriteString("c", "1"));
    ASSERT_TRUE(second->WriteString("a", "1"));
    ASSERT_TRUE(second->WriteString("b", "second"));
    // Removed and written again as it was: no change either.
    ASSERT_TRUE(second->DeleteValue("c"));
    ASSERT_TRUE(second->WriteString("c", "1"));
    EXPECT_FALSE(first->Flush());
    EXPECT_FALSE(second->Flush());
    auto reopened = kind.make(path);
    ASSERT_TRUE(reopened->OpenKey("UIForm", false));
    EXPECT_EQ(Read(*reopened, "a"), "first");
    EXPECT_EQ(Read(*reopened, "b"), "second");
    EXPECT_EQ(Read(*reopened, "c"), "1");
  }
}

// The file size limit stands in for a full disk: the write fails part way in a child process.
TEST(StoreWrites, AWriteThatFailsLeavesTheFileAsItWasAndSaysWhy) {
  for (const StoreKind& kind : kStores) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    const fs::path file = folder / kind.fileName;
    const QString path = ToQString(file);
    {
      auto store = kind.make(path);
      ASSERT_TRUE(store->WriteString("Version", "old"));
    }
    const QByteArray before = Bytes(file);
    ASSERT_FALSE(before.isEmpty());
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto store = kind.make(path);
      store->WriteString("Version", QString(4000, u'n'));
      const std::error_code error = store->Flush();
      ::_exit(error == std::errc::file_too_large ? 0 : 1);  // no destructor: it would try again
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Bytes(file), before);
    for (const std::string& name : NamesIn(folder.path())) EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
}

// The lock is the store's: a process holding it keeps another from writing until it lets go.
// True when a process waits for an exclusive lock on one of the files of `folder`: the system lists
// the waiting request in /proc/locks ("-> FLOCK ... <device>:<inode> ...").
bool SomeoneWaitsToLockAFileIn(const std::filesystem::path& folder) {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat facts {};
    if (::stat(entry.path().c_str(), &facts) == 0) inodes.insert(std::to_string(facts.st_ino));
  }
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") == std::string::npos) continue;
    std::istringstream fields(line.substr(line.find("->") + 2));
    std::string kind, advisory, mode, pid, file;
    fields >> kind >> advisory >> mode >> pid >> file;
    if (inodes.contains(file.substr(file.rfind(':') + 1))) return true;
  }
  return false;
}

TEST(StoreWrites, AWriteWaitsForTheRunHoldingTheLock) {
  for (const StoreKind& kind : kStores) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    const QString path = ToQString(folder / kind.fileName);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const PreferencesStoreLock lock(path);
      char c = lock.held() ? 'y' : 'n';
      [[maybe_unused]] ssize_t done = ::write(ready[1], &c, 1);
      done = ::read(release[0], &c, 1);
      // Until the other writer waits for the lock, or has written without waiting.
      bool waiting = false;
      for (int wait = 0; wait < 6000 && !waiting; ++wait) {
        if (Read(*kind.make(path), "waiter") != "(none)") ::_exit(2);
        waiting = SomeoneWaitsToLockAFileIn(folder.path());
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!waiting || Read(*kind.make(path), "waiter") != "(none)") ::_exit(2);
      // Written while the lock is held: the waiting writer must see it and keep it.
      auto store = kind.make(path);
      store->WriteString("holder", "yes");
      ::_exit(store->Flush() ? 1 : 0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    auto store = kind.make(path);
    ASSERT_TRUE(store->WriteString("waiter", "yes"));
    std::error_code written;
    std::thread writer([&] { written = store->Flush(); });
    const char go = 'g';
    ASSERT_EQ(::write(release[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    writer.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // 2: the other writer did not wait
    EXPECT_FALSE(written);
    auto reopened = kind.make(path);
    EXPECT_EQ(Read(*reopened, "holder"), "yes");
    EXPECT_EQ(Read(*reopened, "waiter"), "yes");
    for (int descriptor : {ready[0], ready[1], release[0], release[1]}) ::close(descriptor);
  }
}

}  // namespace
}  // namespace kelvane
