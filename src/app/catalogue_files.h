// The catalogue's work on files: renames that take the companions along, the recycle bin, file dates.
#pragma once

#include <QString>

#include "formats/date_time.h"

namespace kelvane {

// Renames `from` to `to` (never over another file), then its ".scn" and ".srt" companions that
// exist. False when the video itself could not be renamed (nothing is then moved).
bool RenameWithCompanions(const QString& from, const QString& to);

// The rename command's work: a different file already at `destination` is first moved, with its
// companions, to the first free "_001", "_002" ... name; then `file` takes the destination's name.
bool RenameMovingAsideExisting(const QString& file, const QString& destination);

// Moves the file to the user's trash; false (with the reason) when it cannot, the file then stays.
bool MoveToTrash(const QString& path, QString* error = nullptr);

// Sets the file's last-write time to `localTime` (local time, to the millisecond) and keeps its
// last-access time. Linux keeps a file's birth time itself: it cannot be set.
bool SetFileWriteTime(const QString& path, TDateTime localTime);

}  // namespace kelvane
