// Renames with companions, the recycle bin and file dates.
#include "app/catalogue_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>
#include <ctime>

#include "formats/file_rename.h"
#include "scenes/name_templates.h"
#include "scenes/scene_model.h"

namespace kelvane {

namespace {

std::filesystem::path PathOf(const QString& path) { return std::filesystem::path(path.toStdString()); }

}  // namespace

bool RenameWithCompanions(const QString& from, const QString& to) {
  if (from == to) return true;
  if (RenameWithoutReplacing(PathOf(from), PathOf(to))) return false;
  for (const char* suffix : {".scn", ".srt"}) {
    const QString companion = ChangeExt(from, suffix);
    if (QFileInfo::exists(companion)) RenameWithoutReplacing(PathOf(companion), PathOf(ChangeExt(to, suffix)));
  }
  return true;
}

bool RenameMovingAsideExisting(const QString& file, const QString& destination) {
  if (file != destination && QFileInfo::exists(destination)) {
    if (!RenameWithCompanions(destination, UniqueName(destination))) return false;
  }
  return RenameWithCompanions(file, destination);
}

bool MoveToTrash(const QString& path, QString* error) {
  // The user's trash lives in the data folder, which must exist for the trash to be made there.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // What the fallback would make in the current folder, so that only what it made is taken away.
  const bool hadFiles = QFileInfo::exists(QStringLiteral("files"));
  const bool hadInfo = QFileInfo::exists(QStringLiteral("info"));
  QFile file(path);
  if (!file.moveToTrash()) {
    if (error) *error = file.errorString();
    return false;
  }
  // Without a usable trash folder the platform may fall back to a relative "files" folder in the
  // current directory: that is no trash. The file goes back where it was.
  const QString trashed = file.fileName();
  const bool inTrash = QFileInfo(trashed).isAbsolute() &&
                       (trashed.contains(QStringLiteral("/Trash/files/")) || trashed.contains(QStringLiteral("/.Trash")));
  if (inTrash) return true;
  QFile::rename(trashed, path);
  const QFileInfo stray(trashed);
  const QString info = QDir::cleanPath(stray.dir().absoluteFilePath(QStringLiteral("../info")));
  QFile::remove(info + u'/' + stray.fileName() + QStringLiteral(".trashinfo"));
  if (!hadFiles) QDir().rmdir(stray.absolutePath());
  if (!hadInfo) QDir().rmdir(info);
  if (error) *error = QStringLiteral("no trash folder can be used for ") + path;
  return false;
}

bool SetFileWriteTime(const QString& path, TDateTime localTime) {
  const DateTimeFields fields = DecodeDateTime(localTime);
  std::tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;  // as the local clock showed it on that day
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // last access kept
  times[1].tv_sec = seconds;
  times[1].tv_nsec = static_cast<long>(fields.millisecond) * 1'000'000;
  return utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) == 0;
}

}  // namespace kelvane
