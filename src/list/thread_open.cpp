// The opener thread: one job at a time, each found file handed synchronously to the list's thread.
#include "list/thread_open.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QStorageInfo>
#include <QUrl>
#include <exception>
#include <set>
#include <string>

#include "list/fichier_listbox.h"
#include "list/log_categories.h"
#include "list/playlist.h"
#include "list/video_record.h"

namespace kelvane {
namespace {

// The mask used to scan whole folders. NameMask treats it like "*", so it also matches names that
// have no dot.
const QString kEveryName = QStringLiteral("*.*");

// Only "*" and "?" count as wildcards. A mask with neither names one entry directly.
bool HasWildcards(const QString& mask) { return mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?')); }

// A wildcard mask as the system's folder search knows it: "*" and "?" only, letters in any case,
// "*.*" for every name.
class NameMask {
 public:
  // Escapes "[", "]" and "\" so that fnmatch takes them literally and leaves "*" and "?" as the
  // only wildcards. For example, "a[1].avi" becomes the pattern "a\[1\].avi". The characters are
  // added as UTF-8.
  explicit NameMask(const QString& mask) : everything_(mask == kEveryName || mask == QStringLiteral("*")) {
    for (const QChar character : mask) {
      if (character == QLatin1Char('[') || character == QLatin1Char(']') || character == QLatin1Char('\\'))
        pattern_ += '\\';
      pattern_ += QString(character).toUtf8();
    }
  }
  // "*.*" and "*" skip fnmatch entirely. Other masks match without regard to letter case, and a
  // leading dot needs no special match, since FNM_PERIOD is not passed.
  bool matches(const char* name) const {
    return everything_ || fnmatch(pattern_.constData(), name, FNM_CASEFOLD) == 0;
  }

 private:
  bool everything_;
  QByteArray pattern_;
};

// Other covers anything that is neither a file nor a folder, including failed lookups and links to
// folders.
enum class EntryKind { File, Folder, Other };

// Files and links to files are files; a link to a folder is not followed, as a junction is not.
EntryKind KindOfEntry(const QByteArray& path, unsigned char directoryType) {
  // Trusts the listing's d_type when it is plain. DT_UNKNOWN, DT_LNK and other types fall through
  // to lstat.
  if (directoryType == DT_REG) return EntryKind::File;
  if (directoryType == DT_DIR) return EntryKind::Folder;
  struct stat facts {};
  if (lstat(path.constData(), &facts) != 0) return EntryKind::Other;
  if (S_ISREG(facts.st_mode)) return EntryKind::File;
  if (S_ISDIR(facts.st_mode)) return EntryKind::Folder;
  // stat follows the link, and only a regular target makes it a file. A link to a folder or a
  // dangling link gives Other, so it is never descended into.
  if (S_ISLNK(facts.st_mode) && stat(path.constData(), &facts) == 0 && S_ISREG(facts.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// Resolves the device name, for example a /dev/disk/by-uuid link, to its kernel name. It then
// reads that block device's "removable" flag under /sys/class/block. A missing path or unreadable
// flag counts as not removable.
bool DeviceIsRemovable(const QByteArray& device) {
  if (!device.startsWith("/dev/")) return false;
  const QString canonical = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
  if (canonical.isEmpty()) return false;
  const QString blockFolder =
      QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(canonical).fileName()).canonicalFilePath();
  if (blockFolder.isEmpty()) return false;
  // A partition's own folder has no flag: its disk, the folder above, has it.
  for (const QString& folder : {blockFolder, QFileInfo(blockFolder).path()}) {
    QFile flag(folder + QStringLiteral("/removable"));
    if (flag.open(QIODevice::ReadOnly)) return flag.readAll().trimmed() == "1";
  }
  return false;
}

// Short names used only in the debug log.
const char* SystemName(TVideoSystem system) {
  switch (system) {
    case TVideoSystem::Pal625_50: return "PAL";
    case TVideoSystem::Ntsc525_60: return "NTSC";
    case TVideoSystem::Unknown: break;
  }
  return "unknown system";
}

// What the list made of a file it has just listed, as read from it.
void LogListedFile(const TFichierListbox2& list, const QString& path) {
  // Skips the lookup and the formatting when the category is off.
  if (!ListLog().isDebugEnabled()) return;
  // Records that are not TaviFichier are logged only as listed, without video facts.
  const auto* video = dynamic_cast<const TaviFichier*>(list.record(list.IndexOfPath(path)));
  if (!video) {
    qCDebug(ListLog, "%s: listed", qUtf8Printable(path));
    return;
  }
  qCDebug(ListLog,
          "%s: listed, %llu bytes, %s%s, DV type %u, %s, %dx%d, %s, %u frames at %.3f/s, datecode %s, timecode %s, "
          "sound %s",
          qUtf8Printable(path), static_cast<unsigned long long>(video->size()), video->isDv() ? "DV " : "",
          qUtf8Printable(video->codec()), video->dvType(), SystemName(video->system()), video->width(), video->height(),
          qUtf8Printable(video->aspectText()), video->frameCount(), video->framesPerSecond(),
          qUtf8Printable(video->datecodeText()), qUtf8Printable(video->timecodeText()),
          qUtf8Printable(video->audioFormatText()));
}

}  // namespace

// Keeps only local-file URLs, and drops empty paths and paths longer than kLongestPastedPath
// characters.
QStringList LocalPathsOfUriList(const QMimeData& data) {
  QStringList paths;
  if (!data.hasUrls()) return paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty() && path.size() <= kLongestPastedPath) paths.append(path);
  }
  return paths;
}

// A volume is scanned only when its device is under /dev/, its file-system type is not listed
// below, and its device is not removable.
bool IsScannedVolume(const TMountedVolume& volume) {
  static const std::set<QByteArray> kSkippedTypes = {
      // pseudo and in-memory file systems
      "proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
      "pstore", "bpf", "autofs", "mqueue", "hugetlbfs", "fusectl", "configfs", "binfmt_misc", "efivarfs", "ramfs",
      "nsfs", "rpc_pipefs", "overlay", "squashfs",
      // optical discs
      "iso9660", "udf",
      // network file systems
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs", "ceph", "glusterfs",
      "fuse.glusterfs", "davfs", "fuse.davfs2", "lustre", "ncpfs", "fuse.rclone", "fuse.s3fs"};
  if (!volume.device.startsWith("/dev/")) return false;
  if (kSkippedTypes.count(volume.fileSystemType) != 0) return false;
  return !volume.removable;
}

// Invalid mounts are skipped. The removable flag is read from sysfs once per volume, here, so
// IsScannedVolume needs no file access.
std::vector<TMountedVolume> MountedVolumes() {
  std::vector<TMountedVolume> volumes;
  for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
    if (!storage.isValid()) continue;
    volumes.push_back(TMountedVolume{storage.rootPath(), storage.fileSystemType(), storage.device(),
                                     DeviceIsRemovable(storage.device())});
  }
  return volumes;
}

// The list is held by reference, so it must outlive this object.
TThreadOpen::TThreadOpen(TFichierListbox2& list) : list_(list) {}

// Stops the thread and waits for it before the object goes away.
TThreadOpen::~TThreadOpen() { stopAndWait(); }

// Copied under currentMutex_, so another thread can read the progress while the opener thread
// updates it.
QString TThreadOpen::currentFolder() const {
  std::lock_guard guard(currentMutex_);
  return currentFolder_;
}

QString TThreadOpen::currentFile() const {
  std::lock_guard guard(currentMutex_);
  return currentFile_;
}

// Replaces any job not yet taken by the thread, and marks the list busy before the thread runs.
// After stopAndWait has begun, jobs are ignored. The thread is started on the first job only.
void TThreadOpen::startJob(OpenJob kind, const QStringList& inputs) {
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return;
    kind_ = kind;
    inputs_ = inputs;
    pending_ = true;
    list_.busy_ = true;
  }
  if (!isRunning()) start();
  wake_.notify_one();
}

// Drops a pending job. If a job is running, busy stays set until its end hand-over clears it;
// otherwise busy is cleared here.
void TThreadOpen::requestAbort() {
  std::lock_guard guard(mutex_);
  pending_ = false;
  if (!running_) list_.busy_ = false;
  abort_ = true;
}

// Sets stopping_ under the mutex so run() leaves its wait.
void TThreadOpen::stopAndWait() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  abort_ = true;
  wake_.notify_one();
  // The thread may be waiting for this thread to run one of its hand-overs.
  while (!wait(QDeadlineTimer(10))) QCoreApplication::processEvents();
}

// Runs work on the list's thread and returns only after it has run. It is called directly when
// already on that thread, since a blocking queued call to its own thread would deadlock.
// handOverDepth_ counts nested hand-overs and is restored before an exception is rethrown.
template <class Work>
void TThreadOpen::handOver(Work&& work) {
  TFichierListbox2& list = list_;
  auto onListThread = [&list, &work] {
    ++list.handOverDepth_;
    try {
      work();
    } catch (...) {
      --list.handOverDepth_;
      throw;
    }
    --list.handOverDepth_;
  };
  if (QThread::currentThread() == list_.thread()) onListThread();
  else QMetaObject::invokeMethod(&list_, onListThread, Qt::BlockingQueuedConnection);
}

// Each pass takes the latest job under the mutex and reports its start. It runs the job, then
// reports its end with the number of files found.
void TThreadOpen::run() {
  for (;;) {
    OpenJob kind;
    QStringList inputs;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      if (stopping_) break;
      kind = kind_;
      inputs = inputs_;
      pending_ = false;
      running_ = true;
      // Cleared when a job is taken, so an abort requested before this job began does not cut it
      // short.
      abort_ = false;
    }
    // Counts the files added by this job only; addFile increments it.
    found_ = 0;
    handOver([this] {
      if (list_.OnOpenStart) list_.OnOpenStart();
    });
    // Only std::exception is caught. Any other exception leaves run().
    try {
      runJob(kind, inputs);
    } catch (const std::exception&) {
      // An error ends the job; its end is still reported.
    }
    const int found = found_.load();
    // The job ends on the list's thread, with its end event: whoever waits there for the busy flag has
    // had the event. A job asked for meanwhile keeps the list busy: it runs next.
    handOver([this, found] {
      {
        std::lock_guard guard(mutex_);
        running_ = false;
        abort_ = false;
        // Busy stays set when a job was queued during this one; run() takes that job on its next
        // pass.
        list_.busy_ = pending_;
      }
      // A wait for events that handled this one must not go on waiting: some event dispatchers
      // (Qt's own, without GLib) wait again after handling the posted events.
      if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(list_.thread()))
        dispatcher->wakeUp();
      if (list_.OnOpenEnd) list_.OnOpenEnd(found);
    });
  }
  // Reached only after stopping.
  list_.busy_ = false;
}

// Paths and playlist entries are scanned without descent into folders. A folder job, dropped
// paths, clipboard paths and volumes are scanned recursively. abort_ is checked between inputs.
void TThreadOpen::runJob(OpenJob kind, const QStringList& inputs) {
  switch (kind) {
    case OpenJob::Paths:
      for (const QString& path : inputs) {
        if (abort_) break;
        scan(path, false);
      }
      break;
    case OpenJob::Folder:
      if (!inputs.isEmpty()) {
        QString folder = inputs.front();
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        scan(folder + kEveryName, true);
      }
      break;
    case OpenJob::PlayList:
      if (!inputs.isEmpty()) scanPlayList(inputs.front());
      break;
    case OpenJob::AllDisks:
      for (const TMountedVolume& volume : MountedVolumes()) {
        if (abort_) break;
        if (!IsScannedVolume(volume)) continue;
        struct stat facts {};
        // A volume root that cannot be stat'ed is skipped. Its device id keeps the recursion on
        // this volume.
        if (stat(QFile::encodeName(volume.rootPath).constData(), &facts) != 0) continue;
        QString root = volume.rootPath;
        if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
        // Each volume on its own: folders of other mounted file systems are left to their own turn.
        scan(root + kEveryName, true, facts.st_dev);
      }
      break;
    case OpenJob::Clipboard:
      for (const QString& path : inputs) {
        if (abort_) break;
        scan(path, true);
      }
      break;
    case OpenJob::Dropped:
      for (const QString& path : inputs) {
        if (abort_) break;
        // Only a lower-case ".txt" ending marks a dropped file as a playlist; "LIST.TXT" is
        // scanned as an ordinary path.
        if (path.endsWith(QStringLiteral(".txt"), Qt::CaseSensitive)) scanPlayList(path);
        else scan(path, true);
      }
      break;
  }
}

// Returns how many entries were added; an unreadable playlist adds none. Entries are scanned
// non-recursively, so folder entries add nothing.
int TThreadOpen::scanPlayList(const QString& fileName) {
  const std::optional<QStringList> entries = ReadPlayList(fileName);
  if (!entries) return 0;
  int added = 0;
  for (const QString& entry : *entries) {
    if (abort_) break;
    added += scan(entry, false);
  }
  return added;
}

int TThreadOpen::scan(const QString& pattern, bool recursive, std::optional<dev_t> device) {
  if (abort_) return 0;
  const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash >= 0 ? pattern.left(slash + 1) : QString();
  const QString mask = pattern.mid(slash + 1);
  {
    std::lock_guard guard(currentMutex_);
    currentFolder_ = folder;
  }
  if (recursive) {
    // Only recursive scans report the folder. They do so before checking the mask, so a pattern
    // ending in "/" is reported but adds nothing.
    handOver([this, folder] {
      if (list_.OnOpenFolderFound) list_.OnOpenFolderFound(folder);
    });
  }
  if (mask.isEmpty()) return 0;
  // A name without wildcards is the one entry it names.
  if (!HasWildcards(mask)) return scanFolderEntry(folder, mask, mask, recursive, device);

  DIR* listing = opendir(folder.isEmpty() ? "." : QFile::encodeName(folder).constData());
  if (!listing) return 0;
  const NameMask nameMask(mask);
  int added = 0;
  // abort_ is checked before each entry.
  while (!abort_) {
    const dirent* entry = readdir(listing);
    if (!entry) break;
    const char* rawName = entry->d_name;
    if (std::string_view(rawName) == "." || std::string_view(rawName) == "..") continue;
    // The mask applies to folders too. In a scan with "*.avi", only subfolders whose names match
    // "*.avi" are descended into, while "*.*" descends into every one.
    if (!nameMask.matches(rawName)) continue;
    const QString name = QFile::decodeName(rawName);
    // The listing's d_type saves a stat for plain files and folders.
    const EntryKind kind = KindOfEntry(QFile::encodeName(folder + name), entry->d_type);
    if (kind == EntryKind::File) {
      added += addFile(folder, name);
    } else if (kind == EntryKind::Folder) {
      added += scanFolderEntry(folder, name, mask, recursive, device);
    }
  }
  // Reached on abort as well, so the listing is always closed.
  closedir(listing);
  return added;
}

// Handles an entry named in full. A file is added whatever recursive says, while a folder is
// entered only on recursive scans and, when a device is given, only if it is on that device, which
// stops at mount points of other file systems.
int TThreadOpen::scanFolderEntry(const QString& folder, const QString& name, const QString& mask, bool recursive,
                                 std::optional<dev_t> device) {
  const QByteArray path = QFile::encodeName(folder + name);
  const EntryKind kind = KindOfEntry(path, DT_UNKNOWN);
  if (kind == EntryKind::File) return addFile(folder, name);
  if (kind != EntryKind::Folder || !recursive) return 0;
  if (device) {
    struct stat facts {};
    if (stat(path.constData(), &facts) != 0 || facts.st_dev != *device) return 0;
  }
  const QString inner = folder + name + QLatin1Char('/');
  return scan(inner + (name != mask ? mask : kEveryName), true, device);
}

// Returns 1 when the list took the file, else 0.
int TThreadOpen::addFile(const QString& folder, const QString& name) {
  if (abort_) return 0;
  // The list's filter gets the extension in lower case.
  if (list_.OnOpenTestExtension && !list_.OnOpenTestExtension(ExtensionOfName(name).toLower())) {
    qCDebug(ListLog, "%s: left out, the list does not take its extension", qUtf8Printable(folder + name));
    return 0;
  }
  // Checked again because the filter call can take time, and an abort may have come meanwhile.
  if (abort_) return 0;
  const QString path = folder + name;
  {
    std::lock_guard guard(currentMutex_);
    currentFile_ = path;
  }
  bool added = false;
  // The list adds the file on its own thread, while this thread waits for the result.
  handOver([this, &added, folder, path] {
    added = list_.addFoundFile(folder, path);
    if (added) LogListedFile(list_, path);
  });
  if (!added) qCDebug(ListLog, "%s: not listed", qUtf8Printable(path));
  // Only files the list actually took count toward the number passed to OnOpenEnd.
  if (added) ++found_;
  return added ? 1 : 0;
}

}  // namespace kelvane
