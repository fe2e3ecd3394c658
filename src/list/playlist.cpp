// Playlist text files: decoding by byte-order mark, entries, and the saved layout.
#include "list/playlist.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include "formats/date_format.h"
#include "formats/temporary_files.h"
#include "list/video_record.h"

namespace kelvane {
namespace {

// The separator line of saved playlists: "#" followed by 61 dashes. It starts with "#", so
// PlayListEntries skips it when the list is read back.
const QString kDashLine = QStringLiteral("#") + QString(61, QLatin1Char('-'));

// Code points up to 0x20, that is the space and the C0 control characters, tab, CR and NUL
// included; DEL and non-ASCII spaces are kept.
bool IsSpaceOrControl(QChar character) { return character.unicode() <= 0x20; }

// Narrows the line from both ends, so a line made only of such characters becomes empty and is
// then dropped as an entry.
QString TrimSpacesAndControls(const QString& line) {
  qsizetype first = 0;
  qsizetype last = line.size();
  while (first < last && IsSpaceOrControl(line[first])) ++first;
  while (last > first && IsSpaceOrControl(line[last - 1])) --last;
  return line.mid(first, last - first);
}

}  // namespace

// Checks the UTF-16 LE mark before UTF-16 BE and UTF-8, and strips the mark before decoding. Bytes
// with no mark, an empty file included, are decoded with the system codec.
QString DecodePlayListText(const QByteArray& bytes) {
  const auto starts = [&bytes](std::initializer_list<unsigned char> mark) {
    // A file shorter than the mark cannot start with it, so a one-byte file goes to the system
    // codec.
    if (bytes.size() < static_cast<qsizetype>(mark.size())) return false;
    qsizetype i = 0;
    for (unsigned char byte : mark)
      if (static_cast<unsigned char>(bytes[i++]) != byte) return false;
    return true;
  };
  if (starts({0xFF, 0xFE})) return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
  if (starts({0xFE, 0xFF})) return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
  if (starts({0xEF, 0xBB, 0xBF})) return QStringDecoder(QStringDecoder::Utf8)(bytes.mid(3));
  return QStringDecoder(QStringDecoder::System)(bytes);
}

// Entries keep their file order, and duplicates are kept.
QStringList PlayListEntries(const QString& text, const QString& folder) {
  QStringList entries;
  QString normalised = text;
  // CR LF is replaced before lone CR, so "a\r\nb\rc" gives exactly the three lines a, b and c,
  // with no empty line between a and b.
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QString& line : normalised.split(QLatin1Char('\n'))) {
    const QString entry = TrimSpacesAndControls(line);
    // Only a "#" at the start of the trimmed line marks a comment; a "#" later in a line stays
    // part of the path.
    if (entry.isEmpty() || entry.startsWith(QLatin1Char('#'))) continue;
    // Relative entries are joined to the playlist's folder, so "clip.avi" in a list in /v becomes
    // /v/clip.avi. Absolute entries, and every entry when no folder is given, are kept as written.
    if (!folder.isEmpty() && QDir::isRelativePath(entry)) entries.append(QDir(folder).filePath(entry));
    else entries.append(entry);
  }
  return entries;
}

std::optional<QStringList> ReadPlayList(const QString& fileName) {
  QFile file(fileName);
  // A file that cannot be opened, or a read error, gives nullopt. An empty but readable file gives
  // an empty list.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  // Relative entries are resolved against the folder the playlist itself is in.
  return PlayListEntries(DecodePlayListText(bytes), FolderOfPath(fileName));
}

QString PlayListCountLine(int count, const QString& sortCaption) {
  QString countText;
  // Singular and zero counts use their own wording: 3 gives "# 3 fichiers triés par ordre
  // alphabétique", 1 gives "# Un fichier - tri ...".
  if (count >= 2) countText = QStringLiteral("%1 fichiers triés ").arg(count);
  else if (count == 1) countText = QStringLiteral("Un fichier - tri ");
  else countText = QStringLiteral("Aucun fichier - tri ");
  return QStringLiteral("# ") + countText + sortCaption;
}

QStringList PlayListLines(const QString& title, const QString& slogan, const QStringList& paths,
                          const QString& sortCaption, TDateTime now) {
  // A header of title and slogan framed by dash lines, then an empty line. Each path is indented
  // by five spaces, which PlayListEntries trims on reading.
  QStringList lines{kDashLine, QStringLiteral("#"), QStringLiteral("#   ") + title, QStringLiteral("#"), kDashLine,
                    QStringLiteral("#"), QStringLiteral("#   ") + slogan, QStringLiteral("#"), kDashLine, QString()};
  for (const QString& path : paths) lines.append(QStringLiteral("     ") + path);
  lines.append(QString());
  lines.append(kDashLine);
  // The count is taken from the paths actually written.
  lines.append(PlayListCountLine(static_cast<int>(paths.size()), sortCaption));
  lines.append(QStringLiteral("Fait le ") +
               QString::fromStdString(FormatDateTime("dddddd tt", now, *UserRegionalSettings())));
  return lines;
}

bool WritePlayList(const QString& fileName, const QString& title, const QString& slogan, const QStringList& paths,
                   const QString& sortCaption) {
  // An empty name is refused before any text is built or file touched.
  if (fileName.isEmpty()) return false;
  QString text;
  for (const QString& line : PlayListLines(title, slogan, paths, sortCaption, CurrentLocalDateTime()))
    text += line + QStringLiteral("\r\n");
  // Writes a UTF-16 LE byte-order mark, then each UTF-16 code unit low byte first. Characters
  // outside the BMP are already surrogate pairs in QString, so they come out as two units.
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar character : text) {
    bytes.append(static_cast<char>(character.unicode() & 0xFF));
    bytes.append(static_cast<char>(character.unicode() >> 8));
  }
  // The written name always ends in ".txt", whatever extension the caller passed.
  const QString destination = ReplaceExtension(fileName, QStringLiteral(".txt"));
  // WritePlayList is true exactly when WriteFileAtomically returns false.
  return !WriteFileAtomically(QFile::encodeName(destination).toStdString(),
                              std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace kelvane
