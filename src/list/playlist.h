// Playlist text files: reading (by byte-order mark) into path entries, and writing the list's paths.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "formats/date_time.h"

namespace kelvane {

// The text of a playlist file: UTF-16 LE, UTF-16 BE or UTF-8 by its byte-order mark, else the
// locale's codeset.
QString DecodePlayListText(const QByteArray& bytes);

// The entries of a playlist text: lines trimmed of spaces and control characters, without empty
// lines and lines starting with "#". A relative entry is taken from `folder` when one is given.
QStringList PlayListEntries(const QString& text, const QString& folder = {});

// The entries of a playlist file; nothing when the file cannot be read.
std::optional<QStringList> ReadPlayList(const QString& fileName);

// "# 3 fichiers triés par ordre alphabétique", "# Un fichier - tri ...", "# Aucun fichier - tri ...".
QString PlayListCountLine(int count, const QString& sortCaption);

// Every line of a saved playlist, the last one included ("Fait le " and `now` as "dddddd tt").
QStringList PlayListLines(const QString& title, const QString& slogan, const QStringList& paths,
                          const QString& sortCaption, TDateTime now);

// Writes the lines as UTF-16 LE with a byte-order mark, each ended by CR LF, to `fileName` with its
// extension made ".txt", replacing the file only once it is complete. False when it cannot be written.
bool WritePlayList(const QString& fileName, const QString& title, const QString& slogan, const QStringList& paths,
                   const QString& sortCaption);

}  // namespace kelvane
