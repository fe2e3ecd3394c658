// Playlist files: decoding by byte-order mark, entries, the saved layout and the round trip.
#include "list/playlist.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>

#include "formats/date_time.h"
#include "list/fichier_listbox.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

// Decodes the path with Qt's file-name encoding, as the playlist functions expect.
QString Q(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

// Encodes without a byte-order mark; the cases below prepend their marks by hand.
QByteArray Encode(QStringEncoder::Encoding encoding, const QString& text) {
  QStringEncoder encoder(encoding);
  return encoder(text);
}

// FF FE means UTF-16LE, FE FF means UTF-16BE, EF BB BF means UTF-8; bytes without a mark use the
// locale's codeset, assumed here to be UTF-8.
TEST(PlayListText, IsDecodedByItsByteOrderMark) {
  const QString text = QStringLiteral("/vidéos/été.avi\r\n# commentaire ü\n");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"utf16le", QByteArray("\xFF\xFE", 2) + Encode(QStringEncoder::Utf16LE, text)},
      {"utf16be", QByteArray("\xFE\xFF", 2) + Encode(QStringEncoder::Utf16BE, text)},
      {"utf8", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
      {"locale codeset (UTF-8 here)", text.toUtf8()},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodePlayListText(c.bytes), text) << c.name;
}

TEST(PlayListText, EntriesSkipCommentsAndBlankLinesAndAreTrimmed) {
  // Lines that start with "#" once trimmed are comments; lines of only spaces and tabs are
  // skipped; the trailing control character is dropped along with the spaces; the last line counts
  // even without a line end.
  const QString text = QStringLiteral(
      "#-----\r\n"
      "# a comment\r\n"
      "\r\n"
      "   \t \r\n"
      "     /v/a.avi\r\n"
      "\t/v/*.avi  \x01\r\n"
      "  # not a comment once trimmed? it is\n"
      "/v/last.avi");
  EXPECT_EQ(PlayListEntries(text),
            (QStringList{QStringLiteral("/v/a.avi"), QStringLiteral("/v/*.avi"), QStringLiteral("/v/last.avi")}));
  // The second argument is prepended to relative entries only; an absolute path is kept as it is.
  EXPECT_EQ(PlayListEntries(QStringLiteral("clip.avi\nsub/x.avi\n/abs.avi"), QStringLiteral("/lists/")),
            (QStringList{QStringLiteral("/lists/clip.avi"), QStringLiteral("/lists/sub/x.avi"), QStringLiteral("/abs.avi")}));
}

TEST(PlayListText, CountLine) {
  const struct {
    int count;
    const char* expected;
  } cases[] = {{0, "# Aucun fichier - tri selon le datecode"},
               {1, "# Un fichier - tri selon le datecode"},
               {2, "# 2 fichiers triés selon le datecode"},
               {1000, "# 1000 fichiers triés selon le datecode"}};
  for (const auto& c : cases)
    EXPECT_EQ(PlayListCountLine(c.count, QStringLiteral("selon le datecode")).toStdString(), c.expected);
}

TEST(PlayListText, SavedLinesInOrder) {
  const TDateTime when = *TryEncodeDateTime(2024, 7, 8, 19, 55, 58);
  const QString dashes = QStringLiteral("#-------------------------------------------------------------");
  // One "#" followed by 61 dashes.
  ASSERT_EQ(dashes.size(), 62);
  const QStringList lines = PlayListLines(QStringLiteral("Mes vidéos"), QStringLiteral("Bonne séance"),
                                          {QStringLiteral("/v/a.avi"), QStringLiteral("/v/b.avi")},
                                          QStringLiteral("par ordre alphabétique"), when);
  // The layout is a title box, a subtitle box, a blank line, the entries indented by five spaces,
  // a blank line, a closing rule, the count line, and the save time as a French long date.
  EXPECT_EQ(lines, (QStringList{dashes, QStringLiteral("#"), QStringLiteral("#   Mes vidéos"), QStringLiteral("#"), dashes,
                                QStringLiteral("#"), QStringLiteral("#   Bonne séance"), QStringLiteral("#"), dashes,
                                QString(), QStringLiteral("     /v/a.avi"), QStringLiteral("     /v/b.avi"), QString(),
                                dashes, QStringLiteral("# 2 fichiers triés par ordre alphabétique"),
                                QStringLiteral("Fait le lundi 8 juillet 2024 19:55:58")}));
}

TEST(PlayListFile, IsUtf16WithMarkAndCrLfAndTakesTheTxtExtension) {
  const test::ScratchFolder folder;
  // The .m3u extension is replaced by .txt, so only liste.txt is written.
  ASSERT_TRUE(WritePlayList(Q(folder / "liste.m3u"), QStringLiteral("T"), QStringLiteral("S"),
                            {QStringLiteral("/v/é.avi")}, QStringLiteral("selon la durée")));
  EXPECT_FALSE(std::filesystem::exists(folder / "liste.m3u"));
  const auto bytes = test::ReadWholeFile(folder / "liste.txt");
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the UTF-16LE byte-order mark.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  const QString text = DecodePlayListText(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<qsizetype>(bytes.size())));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
  // With one entry the layout has 15 lines; equal counts of CR LF and of bare LF mean every line
  // ends with CR LF and none ends with LF alone.
  EXPECT_EQ(text.count(QStringLiteral("\r\n")), 15);
  EXPECT_EQ(text.count(QLatin1Char('\n')), 15);
  EXPECT_TRUE(text.contains(QStringLiteral("\r\n     /v/é.avi\r\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\r\n# Un fichier - tri selon la durée\r\nFait le ")));
  // The entries read back: the path, and the last line, which is tried as a path (beside the playlist)
  // and finds nothing.
  const auto entries = ReadPlayList(Q(folder / "liste.txt"));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2);
  EXPECT_EQ(entries->front(), QStringLiteral("/v/é.avi"));
  EXPECT_TRUE(entries->back().startsWith(Q(folder.path()) + QStringLiteral("/Fait le "))) << entries->back().toStdString();
}

TEST(PlayListFile, UnwritableOrUnreadable) {
  // A missing folder and an empty path both make writing fail; reading a missing file gives no
  // value rather than an empty list.
  EXPECT_FALSE(WritePlayList(QStringLiteral("/nonexistent/folder/x.txt"), {}, {}, {}, {}));
  EXPECT_FALSE(WritePlayList(QString(), {}, {}, {}, {}));
  EXPECT_FALSE(ReadPlayList(QStringLiteral("/nonexistent/folder/x.txt")).has_value());
}

}  // namespace
}  // namespace kelvane
