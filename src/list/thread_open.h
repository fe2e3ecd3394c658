// The opener thread: walks paths, folders, playlists, mounted disks, pasted and dropped files, and
// hands every wanted file to the list's thread, one job at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/types.h>

class QMimeData;

namespace kelvane {

class TFichierListbox2;

enum class OpenJob { Paths = 0, Folder = 1, PlayList = 2, AllDisks = 3, Clipboard = 4, Dropped = 5 };

// Pasted and dropped paths longer than this are skipped.
inline constexpr qsizetype kLongestPastedPath = 65530;

// The local file paths of a `text/uri-list`, in order, without the ones that are too long.
QStringList LocalPathsOfUriList(const QMimeData& data);

// What the all-disks job needs to know of one mounted file system.
struct TMountedVolume {
  QString rootPath;
  QByteArray fileSystemType;
  QByteArray device;
  bool removable = false;
};

// True for a local disk that the all-disks job walks: a block device, not a network, pseudo or
// removable file system.
bool IsScannedVolume(const TMountedVolume& volume);
// The mounted file systems, as the system reports them.
std::vector<TMountedVolume> MountedVolumes();

class TThreadOpen : public QThread {
 public:
  explicit TThreadOpen(TFichierListbox2& list);
  ~TThreadOpen() override;
  TThreadOpen(const TThreadOpen&) = delete;
  TThreadOpen& operator=(const TThreadOpen&) = delete;

  // On the list's thread: the job waits for the running one (which has been told to stop) and runs
  // next; the list is busy from now until the thread has no job left.
  void startJob(OpenJob kind, const QStringList& inputs);
  // Stops the running job at its next look at the flag, and drops a job that has not started yet.
  void requestAbort();
  // Asks the thread to leave its loop and waits for it, handling the list's thread events meanwhile.
  void stopAndWait();

  int foundCount() const { return found_.load(); }
  QString currentFolder() const;
  QString currentFile() const;

 protected:
  void run() override;

 private:
  void runJob(OpenJob kind, const QStringList& inputs);
  // The number of files added from `pattern` (a path whose last part may hold wildcards).
  int scan(const QString& pattern, bool recursive, std::optional<dev_t> device = std::nullopt);
  int scanFolderEntry(const QString& folder, const QString& name, const QString& mask, bool recursive,
                      std::optional<dev_t> device);
  int addFile(const QString& folder, const QString& name);
  int scanPlayList(const QString& fileName);
  template <class Work>
  void handOver(Work&& work);

  TFichierListbox2& list_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool running_ = false;
  bool stopping_ = false;
  OpenJob kind_ = OpenJob::Paths;
  QStringList inputs_;
  std::atomic<bool> abort_{false};
  std::atomic<int> found_{0};
  mutable std::mutex currentMutex_;
  QString currentFolder_;
  QString currentFile_;
};

}  // namespace kelvane
