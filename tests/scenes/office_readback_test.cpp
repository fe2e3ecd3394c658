// The office documents opened by the office suite: the texts land in the expected cells and order.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <map>
#include <memory>

#include "scenes/office_test_support.h"
#include "scenes/office_writer.h"
#include "support/qt_printers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;

// Builds scene `number` with texts that differ only by that number, so a cell or card can be
// traced back to its scene; for example, 2 gives start "0:00:02:00" and title `Titre "2"`. The
// formats assume a single digit, which holds for the 1 to 5 used here. Scene 3 gets the subtitle
// "0042" so a text that looks like a number is exported too. The red component `number * 40` stays
// within 40..200.
std::unique_ptr<TSceneClass> Scene(int number) {
  const SceneVideo video{25, 720, 576, 1000};
  auto scene = std::make_unique<TSceneClass>(0, 25, &video);
  scene->Number = number;
  scene->StartText = QStringLiteral("0:00:0%1:00").arg(number);
  scene->EndText = QStringLiteral("0:00:0%1:24").arg(number);
  scene->DurationText = QStringLiteral("1s 00fr");
  scene->DatecodeText = QStringLiteral("12/06/2005 14:05:3%1").arg(number);
  scene->TimecodeText = QStringLiteral("00.00.0%1.00").arg(number);
  scene->Title = QStringLiteral("Titre \"%1\"").arg(number);
  scene->Subtitle = number == 3 ? QStringLiteral("0042") : QStringLiteral("Sous-titre %1").arg(number);
  scene->Thumbnail.fill(QColor(number * 40, 120, 20));
  return scene;
}

// Expected texts for one scene row, in the column order that `ExpectSceneRows` indexes with
// `column - 1`: the scene number first, then the seven texts of `Scene(number)`.
QStringList RowTexts(int number) {
  const auto scene = Scene(number);
  return {QString::number(number), scene->StartText,    scene->EndText, scene->DurationText,
          scene->DatecodeText,     scene->TimecodeText, scene->Title,   scene->Subtitle};
}

// A cell of a CSV read back: row from 1, column from 0 (A).
QString Cell(const std::vector<QStringList>& rows, int row, int column) {
  // A missing row returns a marker that no expected text equals, so the check fails with a
  // readable value instead of indexing past the vector. A column past the row's end reads as an
  // empty cell.
  if (row < 1 || row > static_cast<int>(rows.size())) return QStringLiteral("<no row>");
  const QStringList& cells = rows[static_cast<std::size_t>(row - 1)];
  return column < cells.size() ? cells[column] : QString();
}

// The header sits on row 7 in columns B to I (1 to 8), and scene n on row 7 + n, so the five
// scenes fill rows 8 to 12. Column A is not checked here.
void ExpectSceneRows(const std::vector<QStringList>& rows) {
  for (int column = 1; column <= 8; ++column)
    EXPECT_EQ(Cell(rows, 7, column), TOfficeSceneWriter::ColumnTitles()[column - 1]);
  // Texts that look like numbers or times stay as they were written.
  for (int number = 1; number <= 5; ++number)
    for (int column = 1; column <= 8; ++column)
      EXPECT_EQ(Cell(rows, 7 + number, column), RowTexts(number)[column - 1])
          << "scene " << number << " column " << column;
}

// Each card heading must come after the previous one, starting from -1, and a heading that is
// missing yields -1 and fails. Each line of a card is searched from its heading onward and must
// lie after it.
void ExpectCardsInOrder(const QString& text) {
  EXPECT_TRUE(text.contains(QStringLiteral("Vidéo du 12.AVI")));
  qsizetype previous = -1;
  for (int number = 1; number <= 5; ++number) {
    SCOPED_TRACE(number);
    const qsizetype card = text.indexOf(QStringLiteral("Scène n°%1").arg(number));
    EXPECT_GT(card, previous);
    const auto scene = Scene(number);
    for (const QString& line : {scene->StartText + " - " + scene->EndText, QStringLiteral("Durée = 1s 00fr"),
                                scene->DatecodeText, scene->TimecodeText, scene->Title, scene->Subtitle})
      EXPECT_GT(text.indexOf(line, card), card) << line.toStdString();
    previous = card;
  }
}

// An unreadable file gives an empty text, which then fails the video name check in
// `ExpectCardsInOrder`.
QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One five-scene export per writer (and the two older formats), read back by the suite in two
// calls, spreadsheets to CSV and text documents to plain text: the suite starts slowly, so every
// check of what it reads is in this one test.
TEST(OfficeReadBack, TheSuiteReadsTheTextsInTheirCellsAndOrder) {
  if (test::OfficeSuiteProgram().isEmpty()) GTEST_SKIP() << "soffice is not installed: the documents are not read back";
  ScratchFolder folder;
  const auto path = [&folder](const std::string& name) { return QString::fromStdString((folder / name).string()); };
  const QString video = path("Vidéo du 12.AVI");
  // Keyed by format, this holds the path each writer reports, which is the path converted and
  // checked below.
  std::map<std::string, QString> written;
  const struct {
    const char* key;
    const char* writer;
    const char* destination;
    int excelFormat;
  } documents[] = {
      {"xlsx", "TWriteExcel", "excel.xls", 0}, {"xls", "TWriteExcel", "excel97.xls", 43},
      {"ods", "TWriteOoCalc", "calc.ods", 0},  {"odt", "TWriteOoWriter", "writer.odt", 0},
      {"docx", "TWriteWord", "word.docx", 0},  {"doc", "TWriteWord", "word97.doc", 0},
  };
  for (const auto& document : documents) {
    OfficeExportOptions options;
    // A fixed time makes the "Terminé le" line on row 14 of the Excel exports predictable.
    options.now = *TryEncodeDateTime(2026, 12, 12, 9, 5, 7);
    options.excelFormat = document.excelFormat;
    auto writer = CreateOfficeSceneWriter(document.writer, options);
    // The calls go in this order: `Create` with the video, the destination and the scene count,
    // then the five `AddScene` calls, then `Close`, and only then `WrittenPath`.
    ASSERT_TRUE(writer->Create(video, path(document.destination), 5)) << document.key;
    for (int number = 1; number <= 5; ++number) writer->AddScene(*Scene(number));
    ASSERT_TRUE(writer->Close()) << document.key << ": " << writer->ErrorText().toStdString();
    written[document.key] = writer->WrittenPath();
  }

  // The older formats are written when the suite is there, and nothing else is left beside them.
  for (const char* key : {"xls", "doc"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(written[key].endsWith(QStringLiteral(".") + key)) << written[key].toStdString();
    QFile file(written[key]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("\xD0\xCF\x11\xE0", 4));  // a compound document
  }
  // Writing the older formats must leave no file with the newer suffix beside them.
  EXPECT_FALSE(QFileInfo::exists(path("excel97.xlsx")));
  EXPECT_FALSE(QFileInfo::exists(path("word97.docx")));

  // Both conversions write into this one folder, and each result is named after its source's base
  // name.
  const QString output = path("read");
  ASSERT_TRUE(QDir().mkpath(output));
  // All three spreadsheets go in one call and the text documents in a second, both with the same
  // suite profile folder, so the suite starts only twice.
  ASSERT_TRUE(test::ConvertWithOfficeSuite({written["xlsx"], written["xls"], written["ods"]},
                                           QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), output,
                                           path("suite")));
  ASSERT_TRUE(test::ConvertWithOfficeSuite({written["odt"], written["docx"], written["doc"]},
                                           QStringLiteral("txt:Text (encoded):UTF8"), output, path("suite")));
  // For example, a written "word97.doc" is read back from "read/word97.txt". `completeBaseName`
  // strips only the last suffix.
  const auto readBack = [&](const std::string& key, const char* suffix) {
    return output + u'/' + QFileInfo(written[key]).completeBaseName() + QString::fromLatin1(suffix);
  };

  {
    SCOPED_TRACE("ods");
    const std::vector<QStringList> rows = test::ReadCsv(readBack("ods", ".csv"));
    // The scene rows end on row 12, so the sheet has no rows after them.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(Cell(rows, 2, 1), "NB:L'en-tête et pied de page contiennent le nom du fichier.");
    EXPECT_EQ(Cell(rows, 4, 1), "(ceci sera masqué à l'impression.)");
    ExpectSceneRows(rows);
  }
  for (const char* key : {"xlsx", "xls"}) {
    SCOPED_TRACE(key);
    const std::vector<QStringList> rows = test::ReadCsv(readBack(key, ".csv"));
    // These exports have two more rows than the ods: an empty row 13 and the finished line on row
    // 14.
    ASSERT_EQ(rows.size(), 14u);
    // The exports hold the video path in lower case in cell A4.
    EXPECT_EQ(Cell(rows, 4, 0), video.toLower());
    ExpectSceneRows(rows);
    EXPECT_EQ(Cell(rows, 13, 0), "");
    EXPECT_EQ(Cell(rows, 14, 0), "Terminé le samedi 12 décembre 2026 à 09:05:07");
  }
  // Text documents are checked as cards in order rather than as cells.
  for (const char* key : {"odt", "docx", "doc"}) {
    SCOPED_TRACE(key);
    ExpectCardsInOrder(ReadText(readBack(key, ".txt")));
  }
}

}  // namespace
}  // namespace kelvane
