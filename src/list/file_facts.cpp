// File-system facts of one path on Linux: statx for size and times (birth time when recorded), lstat for links.
#include "list/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <ctime>

namespace kelvane {
namespace {

// A statx time as local date-time, with millisecond precision.
TDateTime FromTimestamp(const struct statx_timestamp& stamp) { return LocalDateTimeFromUnix(stamp.tv_sec, stamp.tv_nsec); }

// A file with none of these bits is read-only for every user.
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

TDateTime LocalDateTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::time_t clock = static_cast<std::time_t>(seconds);
  std::tm local{};
  // A time localtime_r cannot convert gives 0, as does one TryEncodeDateTime rejects.
  if (!localtime_r(&clock, &local)) return 0;
  // tm_year counts from 1900 and tm_mon from 0; a leap second 60 becomes 59, and 123456789 ns
  // gives 123 ms.
  const auto value = TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59,
                                       static_cast<int>(nanoseconds / 1000000u % 1000u));
  return value.value_or(0);
}

// An empty path has no entry.
std::optional<TSearchEntry> LookUpSearchEntry(const QString& fullPath) {
  if (fullPath.isEmpty()) return std::nullopt;
  const QByteArray encoded = QFile::encodeName(fullPath);
  struct statx facts {};
  const unsigned wanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  // The path itself first: unless it is a symbolic link, its facts are the file's, and one call does.
  if (statx(AT_FDCWD, encoded.constData(), AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, wanted, &facts) != 0)
    return std::nullopt;
  const bool symbolicLink = S_ISLNK(facts.stx_mode);
  // A link is read again through to its target; a link whose target is missing gives no entry.
  if (symbolicLink && statx(AT_FDCWD, encoded.constData(), AT_STATX_SYNC_AS_STAT, wanted, &facts) != 0)
    return std::nullopt;

  TSearchEntry entry;
  entry.name = NameOfPath(fullPath);
  entry.size = facts.stx_size;
  entry.lastWriteTime = FromTimestamp(facts.stx_mtime);
  entry.lastAccessTime = FromTimestamp(facts.stx_atime);
  // stx_mask tells whether the file system filled the birth time.
  entry.creationTime = (facts.stx_mask & STATX_BTIME) ? FromTimestamp(facts.stx_btime) : entry.lastWriteTime;

  std::uint32_t attributes = 0;
  if (S_ISDIR(facts.stx_mode)) attributes |= FileAttribute::Directory;
  // Read-only also when this process may not write it, even with write bits set.
  if ((facts.stx_mode & kAnyWriteBit) == 0 || access(encoded.constData(), W_OK) != 0)
    attributes |= FileAttribute::ReadOnly;
  if (entry.name.startsWith(QLatin1Char('.'))) attributes |= FileAttribute::Hidden;
  if (symbolicLink) attributes |= FileAttribute::ReparsePoint;
  // Normal appears only when no other bit is set.
  entry.attributes = attributes != 0 ? attributes : FileAttribute::Normal;
  return entry;
}

// Example: "/a/b.avi" gives "/a/"; a path without a slash gives "".
QString FolderOfPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash + 1);
}

// Example: "/a/b.avi" gives "b.avi"; a path without a slash is returned whole.
QString NameOfPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// From the last dot: "clip.tar.avi" gives ".avi", and ".hidden" is all extension.
QString ExtensionOfName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

}  // namespace kelvane
