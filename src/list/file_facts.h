// What a directory search tells of one file: name, size, local times and attributes, read from the file system.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "formats/date_time.h"

namespace kelvane {

// Attribute bits as the program knows them; on Linux they are derived from the file's mode and type.
namespace FileAttribute {
inline constexpr std::uint32_t ReadOnly = 0x1;       // nobody may write it, or this process may not
inline constexpr std::uint32_t Hidden = 0x2;         // the name starts with a dot
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t Normal = 0x80;        // none of the others
inline constexpr std::uint32_t ReparsePoint = 0x400;  // the path itself is a symbolic link
}  // namespace FileAttribute

// One entry of a directory search.
struct TSearchEntry {
  QString name;
  std::uint64_t size = 0;
  TDateTime creationTime = 0;  // birth time where the file system keeps it, else the last-write time
  TDateTime lastWriteTime = 0;
  TDateTime lastAccessTime = 0;
  std::uint32_t attributes = 0;
};

// The entry of `fullPath` (links followed for size and times), or nothing when the path does not exist.
std::optional<TSearchEntry> LookUpSearchEntry(const QString& fullPath);

// A moment of the system clock (seconds and nanoseconds since 1970 UTC) as a local date-time value;
// 0 when the local calendar cannot hold it.
TDateTime LocalDateTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);

// Folder part of a path, ending with its separator ("" when there is none), and the part after it.
QString FolderOfPath(const QString& path);
QString NameOfPath(const QString& path);
// The extension of a file name with its dot, as it is written ("" when the name has no dot).
QString ExtensionOfName(const QString& name);

}  // namespace kelvane
