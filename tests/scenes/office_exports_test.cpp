// The office scene exports: package structure, content and layout of the four documents, safe writing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <memory>

#include "scenes/docx_writer.h"
#include "scenes/ods_writer.h"
#include "scenes/odt_writer.h"
#include "scenes/office_package.h"
#include "scenes/office_test_support.h"
#include "scenes/xlsx_writer.h"
#include "support/qt_printers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ParseXml;
using test::ScratchFolder;
using test::XmlElement;

// The credit line the footers are expected to carry, with FixedNow's date and time spelled out in
// French.
const QString kCredit = QStringLiteral("Réalisée avec Kelvane de Morvik le samedi 12 décembre 2026 à 09:05:07");

// With an empty name the result is the folder itself, which the tests use to list what a writer
// left behind.
QString PathIn(const ScratchFolder& folder, const std::string& name) {
  return QString::fromStdString((folder / name).string());
}

// A fixed time keeps the credit and closing lines comparable; the optional is dereferenced
// directly because this date encodes.
TDateTime FixedNow() { return *TryEncodeDateTime(2026, 12, 12, 9, 5, 7); }

// Options without callbacks: nothing is opened, asked or noticed. excelFormat 0 makes a workbook
// asked for as ".xls" come out as ".xlsx".
OfficeExportOptions FixedOptions() {
  OfficeExportOptions options;
  options.now = FixedNow();
  options.excelFormat = 0;
  return options;
}

// Scene k (1-based) of a test list: texts that tell the scene and the column apart.
std::unique_ptr<TSceneClass> TestScene(int number) {
  // Gives the scene a current video; a scene built without one gets no picture (see
  // ScenesWithoutPictureKeepTheirTexts).
  const SceneVideo video{25, 720, 576, 1000};
  // Scene k spans frames 25k to 25k+25, one second at 25 frames per second, hence the "1s 00fr"
  // duration text.
  auto scene = std::make_unique<TSceneClass>(static_cast<std::uint32_t>(number * 25),
                                             static_cast<std::uint32_t>(number * 25 + 25), &video);
  scene->Number = number;
  // The number fills a single digit position, so these texts keep their shape only for scenes 1 to
  // 9.
  scene->StartText = QStringLiteral("0:00:0%1:00").arg(number);
  scene->EndText = QStringLiteral("0:00:0%1:24").arg(number);
  scene->DurationText = QStringLiteral("1s 00fr");
  scene->DatecodeText = QStringLiteral("12/06/2005 14:05:3%1").arg(number);
  scene->TimecodeText = QStringLiteral("00.00.0%1.00").arg(number);
  scene->Title = QStringLiteral("Titre %1").arg(number);
  scene->Subtitle = QStringLiteral("Sous-titre %1").arg(number);
  // The red part is 40 times the number, so it stays within 0 to 255 only up to scene 6; the tests
  // use at most five.
  scene->Thumbnail.fill(QColor(number * 40, 10, 200));
  return scene;
}

// Writes an export of `count` test scenes with `writer`; gives the written document.
QString Export(TOfficeSceneWriter& writer, const QString& video, const QString& destination, int count) {
  // A failed Create or Close gives an empty string; otherwise the path actually written, which may
  // differ from the destination asked for.
  if (!writer.Create(video, destination, count)) return {};
  // Each scene object lives only for the duration of its AddScene call.
  for (int number = 1; number <= count; ++number) writer.AddScene(*TestScene(number));
  return writer.Close() ? writer.WrittenPath() : QString();
}

// On a parse failure the test is marked failed and an empty element is returned so the caller can
// go on; called alone, it only checks that the part is well-formed XML.
XmlElement PartOf(const QString& package, const QString& part) {
  QString error;
  std::optional<XmlElement> root = ParseXml(test::PackageEntry(package, part), &error);
  EXPECT_TRUE(root.has_value()) << part.toStdString() << ": " << error.toStdString();
  return root ? *root : XmlElement{};
}

// ---------------------------------------------------------------------------------------------
// Small helpers

TEST(OfficeTexts, TextFormulasKeepTheTextAsText) {
  // Text formulas are cut into pieces of at most 255 code units joined with "&": 300 characters
  // give 255 then 45. Quotes inside are doubled and an empty text gives ="".
  const QString longText(300, u'x');
  // A surrogate pair at units 254 and 255 would straddle the 255 cut, so the first piece must stop
  // after 254.
  const QString pairAtTheCut = QString(254, u'a') + QString::fromUcs4(U"\U0001F3A5") + QStringLiteral("b");
  struct Case {
    QString text;
    QString formula;
  } cases[] = {
      {QStringLiteral("0:00:01:00"), QStringLiteral("=\"0:00:01:00\"")},
      {QString(), QStringLiteral("=\"\"")},
      {QStringLiteral("Il a dit \"oui\""), QStringLiteral("=\"Il a dit \"\"oui\"\"\"")},
      {longText, QStringLiteral("=\"%1\"&\"%2\"").arg(QString(255, u'x'), QString(45, u'x'))},
      // A piece never splits a character written as two code units.
      {pairAtTheCut, QStringLiteral("=\"%1\"&\"%2\"")
                         .arg(QString(254, u'a'), QString::fromUcs4(U"\U0001F3A5") + QStringLiteral("b"))},
  };
  for (const Case& test : cases)
    EXPECT_EQ(TOfficeSceneWriter::TextFormula(test.text), test.formula) << test.text.toStdString();
}

// The five XML specials become entities, the control characters 0x07 and 0x1B are dropped, tab and
// newline become numeric references, and a lone high surrogate becomes U+FFFD.
TEST(OfficeTexts, XmlEscapingDropsWhatXmlCannotCarry) {
  struct Case {
    QString text;
    QString escaped;
  } cases[] = {
      {QStringLiteral("a<b>&\"c'"), QStringLiteral("a&lt;b&gt;&amp;&quot;c&apos;")},
      {QStringLiteral("bip") + QChar(0x07) + QChar(0x1B) + QStringLiteral("!"), QStringLiteral("bip!")},
      {QStringLiteral("1\t2\n3"), QStringLiteral("1&#9;2&#10;3")},
      {QStringLiteral("é") + QChar(0xD800) + QStringLiteral("à"), QStringLiteral("é\uFFFDà")},
  };
  for (const Case& test : cases) EXPECT_EQ(XmlEscaped(test.text), test.escaped);
  // The escaped texts must parse both as an attribute value and as element content.
  EXPECT_TRUE(ParseXml(
      ("<a b=\"" + XmlEscaped(QStringLiteral("x\"<&\x01")) + "\">" + XmlEscaped(QStringLiteral("\x02<&>")) + "</a>")
          .toUtf8()));
}

TEST(OfficeTexts, PageHeaderTextsFitAndDoubleAmpersands) {
  // Only the path's "&" is doubled; the "&C" code given as prefix stays a single code.
  EXPECT_EQ(PageHeaderText(QStringLiteral("&C"), QStringLiteral("/v/a&b.avi"), {}), QStringLiteral("&C/v/a&&b.avi"));
  // 300 "é" take 600 UTF-8 bytes, more than the 255 allowed, so the path has to be shortened.
  const QString deep = QStringLiteral("/vidéos/") + QString(300, u'é') + QStringLiteral("/fête&nuit.avi");
  const QString text = PageHeaderText(QStringLiteral("&LListe:\n"), deep, QStringLiteral("\nfin&RPage &P sur &N"));
  EXPECT_LE(text.toUtf8().size(), 255);
  // The path loses its start, marked by "…" right after the prefix, while its end and the whole
  // suffix survive.
  EXPECT_TRUE(text.startsWith(QStringLiteral("&LListe:\n…")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("/fête&&nuit.avi\nfin&RPage &P sur &N"))) << text.toStdString();
}

TEST(OfficeTexts, SheetNamesHoldNoForbiddenCharacter) {
  struct Case {
    QString base;
    QString sheet;
  } cases[] = {
      {QStringLiteral("vacances 2005"), QStringLiteral("vacances 2005")},
      {QStringLiteral("a[1]*?:/\\b"), QStringLiteral("a_1______b")},
      {QStringLiteral("'cité'"), QStringLiteral("_cité_")},
      {QString(), QStringLiteral("Scènes")},
  };
  for (const Case& test : cases) EXPECT_EQ(SheetNameOf(test.base), test.sheet);
}

// ---------------------------------------------------------------------------------------------
// Package structure

TEST(OfficePackages, OpenDocumentsStartWithTheirStoredMediaType) {
  // For both OpenDocument writers the first zip entry must be "mimetype", stored uncompressed
  // (method 0) with no extra field and holding the media type, and the manifest must agree with
  // the entries both ways.
  struct Case {
    const char* writer;
    const char* suffix;
    const char* mediaType;
  } cases[] = {
      {"TWriteOoCalc", ".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"TWriteOoWriter", ".odt", "application/vnd.oasis.opendocument.text"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.writer);
    ScratchFolder folder;
    // The writer is chosen by its class name; an unknown name gives null.
    auto writer = CreateOfficeSceneWriter(test.writer, FixedOptions());
    ASSERT_TRUE(writer);
    const QString written =
        Export(*writer, PathIn(folder, "clip.avi"), PathIn(folder, std::string("clip") + test.suffix), 3);
    ASSERT_FALSE(written.isEmpty()) << writer->ErrorText().toStdString();
    const test::FirstZipEntry first = test::ReadFirstZipEntry(written);
    ASSERT_TRUE(first.valid);
    EXPECT_EQ(first.name, "mimetype");
    EXPECT_EQ(first.method, 0);
    EXPECT_EQ(first.extraLength, 0);
    EXPECT_EQ(first.data, QByteArray(test.mediaType));

    const QStringList entries = test::PackageEntryNames(written);
    for (const char* part : {"content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml"}) {
      EXPECT_TRUE(entries.contains(part)) << part;
      // Called only for its well-formedness check.
      PartOf(written, part);
    }
    // The manifest entry for "/" declares the package's own media type.
    const XmlElement manifest = PartOf(written, "META-INF/manifest.xml");
    const XmlElement* root = manifest.Find(
        "manifest:file-entry", [](const XmlElement& entry) { return entry.Attribute("manifest:full-path") == "/"; });
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Attribute("manifest:media-type"), test.mediaType);
    // Every picture in the package is declared, and every declared part is there.
    for (const QString& entry : entries) {
      if (!entry.startsWith("Pictures/")) continue;
      EXPECT_TRUE(manifest.Find("manifest:file-entry", [&](const XmlElement& file) {
        return file.Attribute("manifest:full-path") == entry && file.Attribute("manifest:media-type") == "image/png";
      })) << entry.toStdString();
    }
    // Every declared path other than "/" must be a real entry of the package.
    for (const XmlElement* file : manifest.FindAll("manifest:file-entry")) {
      if (file->Attribute("manifest:full-path") != "/") {
        EXPECT_TRUE(entries.contains(file->Attribute("manifest:full-path")));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The spreadsheet of the OpenDocument suite

class CalcDocument : public testing::Test {
 protected:
  // Five scenes are written for a video whose name holds a space and "&", to check how the sheet
  // name, header and footer carry it.
  void SetUp() override {
    TWriteOoCalc writer(FixedOptions());
    video_ = PathIn(folder_, "Fête & jeux.avi");
    written_ = Export(writer, video_, PathIn(folder_, "Fête & jeux.ods"), 5);
    ASSERT_FALSE(written_.isEmpty()) << writer.ErrorText().toStdString();
    content_ = PartOf(written_, "content.xml");
    styles_ = PartOf(written_, "styles.xml");
    table_ = content_.Find("table:table");
    ASSERT_TRUE(table_);
    // The rows with their cells, repeated rows unfolded.
    for (const XmlElement* row : table_->Children("table:table-row")) {
      // A row repeated n times is unfolded into n copies of the same cell pointers so that row
      // numbers match the printed rows; a missing attribute reads as 0 and counts once.
      const int repeat = std::max(1, row->Attribute("table:number-rows-repeated").toInt());
      for (int copy = 0; copy < repeat; ++copy) rows_.push_back(row->Children("table:table-cell"));
    }
  }

  // The cell of a row (1-based) and column (0 = A).
  const XmlElement* Cell(int row, int column) const {
    // Rows are 1-based and columns 0-based; an index out of range gives null rather than failing.
    if (row < 1 || row > static_cast<int>(rows_.size())) return nullptr;
    const auto& cells = rows_[static_cast<std::size_t>(row - 1)];
    return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : nullptr;
  }

  // The automatic cell style of a cell (empty element when it has none).
  const XmlElement* StyleOf(const XmlElement* cell) const {
    // The style is searched in content.xml only, and null comes back when no style there bears the
    // cell's style name.
    if (!cell) return nullptr;
    const QString name = cell->Attribute("table:style-name");
    return content_.Find("style:style", [&](const XmlElement& style) { return style.Attribute("style:name") == name; });
  }

  // Gives an empty string when the cell, its style or the properties element is missing, so an
  // absent border or background reads as "".
  QString CellProperty(int row, int column, const QString& property) const {
    const XmlElement* style = StyleOf(Cell(row, column));
    const XmlElement* properties = style ? style->Find("style:table-cell-properties") : nullptr;
    return properties ? properties->Attribute(property) : QString();
  }

  // The same lookup as CellProperty, for the text properties of the cell's style.
  QString TextProperty(int row, int column, const QString& property) const {
    const XmlElement* style = StyleOf(Cell(row, column));
    const XmlElement* properties = style ? style->Find("style:text-properties") : nullptr;
    return properties ? properties->Attribute(property) : QString();
  }

  // Each test gets its own folder, so files written by one test never meet another's.
  ScratchFolder folder_;
  QString video_;
  QString written_;
  // table_ and rows_ point into this tree, so content_ must not be reassigned after SetUp.
  XmlElement content_;
  XmlElement styles_;
  const XmlElement* table_ = nullptr;
  // One list of cell pointers per unfolded row, in document order.
  std::vector<std::vector<const XmlElement*>> rows_;
};

TEST_F(CalcDocument, HasTheHeaderRowTheScenesAndTheNotes) {
  // The sheet takes the video's base name, "&" included once parsed.
  EXPECT_EQ(table_->Attribute("table:name"), "Fête & jeux");
  // Rows 1 to 6 hold the notes, row 7 the header and rows 8 to 12 the five scenes.
  ASSERT_EQ(rows_.size(), 12u);  // notes, header in row 7, five scenes
  for (int column = 1; column <= 8; ++column)
    EXPECT_EQ(Cell(7, column)->AllText(), TOfficeSceneWriter::ColumnTitles()[column - 1]);
  for (int scene = 1; scene <= 5; ++scene) {
    const auto expected = TestScene(scene);
    const QString texts[] = {QString::number(scene), expected->StartText,    expected->EndText, expected->DurationText,
                             expected->DatecodeText, expected->TimecodeText, expected->Title,   expected->Subtitle};
    for (int column = 1; column <= 8; ++column) {
      const XmlElement* cell = Cell(7 + scene, column);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->AllText(), texts[column - 1]);
      EXPECT_EQ(cell->Attribute("office:value-type"), "string");
      // Every scene cell is a string whose formula is the text formula behind the "of:" prefix, so
      // its text is never read as a number or a time.
      EXPECT_EQ(cell->Attribute("table:formula"), "of:" + TOfficeSceneWriter::TextFormula(texts[column - 1]));
    }
  }
  // The notes sit in column B, rows 2 and 4, in 10pt and 8pt, and are marked not to print.
  EXPECT_EQ(Cell(2, 1)->AllText(), "NB:L'en-tête et pied de page contiennent le nom du fichier.");
  EXPECT_EQ(Cell(4, 1)->AllText(), "(ceci sera masqué à l'impression.)");
  EXPECT_EQ(TextProperty(2, 1, "fo:font-size"), "10pt");
  EXPECT_EQ(TextProperty(4, 1, "fo:font-size"), "8pt");
  for (const int row : {2, 4}) EXPECT_EQ(CellProperty(row, 1, "style:print-content"), "false");
}

TEST_F(CalcDocument, HeaderIsBlueBoldOnPaleYellowAndEvenRowsAreGrey) {
  for (int column = 1; column <= 8; ++column) {
    // Header cells: blue bold 12pt on pale yellow, with top and bottom borders.
    EXPECT_EQ(TextProperty(7, column, "fo:color"), "#0000ff");
    EXPECT_EQ(TextProperty(7, column, "fo:font-weight"), "bold");
    EXPECT_EQ(TextProperty(7, column, "fo:font-size"), "12pt");
    EXPECT_EQ(CellProperty(7, column, "fo:background-color"), "#fafa80");
    EXPECT_FALSE(CellProperty(7, column, "fo:border-top").isEmpty());
    EXPECT_FALSE(CellProperty(7, column, "fo:border-bottom").isEmpty());
  }
  // Scenes 2 and 4 (rows 9 and 11) are grey; odd scenes have no background at all, which reads as
  // "".
  for (int scene = 1; scene <= 5; ++scene)
    for (int column = 1; column <= 8; ++column)
      EXPECT_EQ(CellProperty(7 + scene, column, "fo:background-color"), scene % 2 == 0 ? "#e6e6e6" : "")
          << "scene " << scene << " column " << column;
}

TEST_F(CalcDocument, BordersGoAroundTheTable) {
  // Left border only on column B and right border only on column I, over the header and every
  // scene row; no inner vertical lines.
  for (int row = 7; row <= 12; ++row) {
    EXPECT_FALSE(CellProperty(row, 1, "fo:border-left").isEmpty()) << row;
    EXPECT_FALSE(CellProperty(row, 8, "fo:border-right").isEmpty()) << row;
    for (int column = 2; column <= 7; ++column) {
      EXPECT_TRUE(CellProperty(row, column, "fo:border-left").isEmpty());
      EXPECT_TRUE(CellProperty(row, column, "fo:border-right").isEmpty());
    }
  }
  // Only the last row, 12, carries a bottom border; row 11 has none.
  for (int column = 1; column <= 8; ++column) {
    EXPECT_FALSE(CellProperty(12, column, "fo:border-bottom").isEmpty());
    EXPECT_TRUE(CellProperty(11, column, "fo:border-bottom").isEmpty());
  }
}

TEST_F(CalcDocument, PageIsLandscapeWithHeaderAndFooter) {
  // An A4 page turned landscape: 29.7 cm wide, 21 cm high.
  const XmlElement* layout = styles_.Find("style:page-layout-properties");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Attribute("style:print-orientation"), "landscape");
  EXPECT_EQ(layout->Attribute("fo:page-width"), "29.7cm");
  EXPECT_EQ(layout->Attribute("fo:page-height"), "21cm");
  // The master page the table uses.
  const XmlElement* tableStyle = content_.Find("style:style", [&](const XmlElement& style) {
    // The header and footer are reached through the table's style, whose master-page name points
    // into styles.xml.
    return style.Attribute("style:name") == table_->Attribute("table:style-name");
  });
  ASSERT_TRUE(tableStyle);
  const XmlElement* master = styles_.Find("style:master-page", [&](const XmlElement& page) {
    return page.Attribute("style:name") == tableStyle->Attribute("style:master-page-name");
  });
  ASSERT_TRUE(master);
  const XmlElement* header = master->Find("style:header");
  ASSERT_TRUE(header);
  const XmlElement* centre = header->Find("style:region-center");
  ASSERT_TRUE(centre);
  // The header shows only the file name, not its folder.
  EXPECT_EQ(centre->AllText(), "Fête & jeux.avi");
  const XmlElement* span = centre->Find("text:span");
  ASSERT_TRUE(span);
  const XmlElement* spanStyle = styles_.Find("style:style", [&](const XmlElement& style) {
    return style.Attribute("style:name") == span->Attribute("text:style-name");
  });
  ASSERT_TRUE(spanStyle);
  const XmlElement* look = spanStyle->Find("style:text-properties");
  EXPECT_EQ(look->Attribute("fo:font-weight"), "bold");
  EXPECT_EQ(look->Attribute("fo:color"), "#0000ff");
  EXPECT_EQ(look->Attribute("fo:font-size"), "12pt");
  EXPECT_EQ(look->Attribute("style:font-name"), "Arial");

  const XmlElement* footer = master->Find("style:footer");
  ASSERT_TRUE(footer);
  const XmlElement* left = footer->Find("style:region-left");
  ASSERT_TRUE(left);
  const auto lines = left->Children("text:p");
  ASSERT_EQ(lines.size(), 2u);
  // The left region of the footer has two lines: the full video path, then the credit.
  EXPECT_EQ(lines[0]->AllText(), "Liste des scènes du fichier " + video_);
  EXPECT_EQ(lines[1]->AllText(), kCredit);
  const XmlElement* right = footer->Find("style:region-right");
  ASSERT_TRUE(right);
  // The right region holds the page number and page count fields inside "Page … sur …".
  EXPECT_TRUE(right->Find("text:page-number"));
  EXPECT_TRUE(right->Find("text:page-count"));
  EXPECT_TRUE(right->AllText().startsWith("Page "));
  EXPECT_TRUE(right->AllText().contains(" sur "));
}

// ---------------------------------------------------------------------------------------------
// The workbook

class ExcelDocument : public testing::Test {
 protected:
  // Call once per test, since sharedStrings_ is only appended to. The ".xls" destination comes out
  // as ".xlsx" because FixedOptions sets excelFormat 0.
  void Write(int sceneCount) {
    TWriteExcel writer(FixedOptions());
    // The upper-case suffix and the "&" let the tests see the path written lower-cased and with
    // "&" doubled in the page header.
    video_ = PathIn(folder_, "Clip & Co.AVI");
    written_ = Export(writer, video_, PathIn(folder_, "Clip & Co.xls"), sceneCount);
    ASSERT_FALSE(written_.isEmpty()) << writer.ErrorText().toStdString();
    sheet_ = PartOf(written_, "xl/worksheets/sheet1.xml");
    styles_ = PartOf(written_, "xl/styles.xml");
    const XmlElement strings = PartOf(written_, "xl/sharedStrings.xml");
    // Shared strings in document order, so the index a cell holds reads straight from this list.
    for (const XmlElement* item : strings.FindAll("si")) sharedStrings_.append(item->AllText());
  }

  const XmlElement* Cell(const QString& reference) const {
    // The first cell anywhere in the sheet with that reference, such as "B7"; null when there is
    // none.
    return sheet_.Find("c", [&](const XmlElement& cell) { return cell.Attribute("r") == reference; });
  }

  QString Text(const QString& reference) const {
    const XmlElement* cell = Cell(reference);
    if (!cell) return {};
    // A cell of type "s" holds an index into the shared strings; other cells, formula cells
    // included, give their stored value.
    if (cell->Attribute("t") == "s") return sharedStrings_.value(cell->Find("v")->text.toInt());
    const XmlElement* value = cell->Find("v");
    return value ? value->text : QString();
  }

  // The style record (cellXfs) of a cell.
  const XmlElement* Style(const QString& reference) const {
    // The cell's "s" attribute indexes cellXfs; a cell without it reads as 0, the first record.
    const XmlElement* cell = Cell(reference);
    const XmlElement* records = styles_.Find("cellXfs");
    if (!cell || !records) return nullptr;
    const auto xfs = records->Children("xf");
    const int index = cell->Attribute("s").toInt();
    return index < static_cast<int>(xfs.size()) ? xfs[static_cast<std::size_t>(index)] : nullptr;
  }

  const XmlElement* Part(const QString& reference, const QString& list, const QString& item,
                         const QString& idAttribute) const {
    const XmlElement* style = Style(reference);
    const XmlElement* parts = styles_.Find(list);
    if (!style || !parts) return nullptr;
    const auto items = parts->Children(item);
    // The record's id attribute (fillId, fontId or borderId) indexes the matching list; an index
    // past its end gives null.
    const int index = style->Attribute(idAttribute).toInt();
    return index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index)] : nullptr;
  }

  QString FillColour(const QString& reference) const {
    const XmlElement* fill = Part(reference, "fills", "fill", "fillId");
    const XmlElement* colour = fill ? fill->Find("fgColor") : nullptr;
    // The rgb of the fill's foreground colour, empty for a fill without one.
    return colour ? colour->Attribute("rgb") : QString();
  }

  const XmlElement* Font(const QString& reference) const { return Part(reference, "fonts", "font", "fontId"); }

  QString BorderStyle(const QString& reference, const QString& edge) const {
    const XmlElement* border = Part(reference, "borders", "border", "borderId");
    const auto edges = border ? border->Children(edge) : std::vector<const XmlElement*>{};
    // The style of the first edge element of that name; empty when the edge is missing or
    // unstyled.
    return edges.empty() ? QString() : edges.front()->Attribute("style");
  }

  ScratchFolder folder_;
  QString video_;
  QString written_;
  XmlElement sheet_;
  XmlElement styles_;
  QStringList sharedStrings_;
};

TEST_F(ExcelDocument, SuffixFollowsTheWorkbookWritten) {
  Write(1);
  // Asked for "Clip & Co.xls", the workbook is written as ".xlsx" and nothing is left under the
  // ".xls" name.
  EXPECT_EQ(written_, PathIn(folder_, "Clip & Co.xlsx"));
  EXPECT_FALSE(QFileInfo::exists(PathIn(folder_, "Clip & Co.xls")));
}

TEST_F(ExcelDocument, RowsHoldTheScenesAsTextFormulas) {
  Write(5);
  // A4 holds the video path in lower case.
  EXPECT_EQ(Text("A4"), video_.toLower());
  // The table's columns B to I; column A carries the title and the closing line.
  const char columns[] = "BCDEFGHI";
  for (int column = 0; column < 8; ++column)
    EXPECT_EQ(Text(QStringLiteral("%1%2").arg(columns[column]).arg(7)), TOfficeSceneWriter::ColumnTitles()[column]);
  for (int scene = 1; scene <= 5; ++scene) {
    const auto expected = TestScene(scene);
    const QString texts[] = {QString::number(scene), expected->StartText,    expected->EndText, expected->DurationText,
                             expected->DatecodeText, expected->TimecodeText, expected->Title,   expected->Subtitle};
    for (int column = 0; column < 8; ++column) {
      const QString reference = QStringLiteral("%1%2").arg(columns[column]).arg(7 + scene);
      const XmlElement* cell = Cell(reference);
      ASSERT_TRUE(cell) << reference.toStdString();
      // Scene cells are of type "str": a formula, stored without its leading "=", and the cached
      // text it gives.
      EXPECT_EQ(cell->Attribute("t"), "str");
      ASSERT_TRUE(cell->Find("f"));
      EXPECT_EQ("=" + cell->Find("f")->text, TOfficeSceneWriter::TextFormula(texts[column]));
      EXPECT_EQ(Text(reference), texts[column]);
    }
  }
  // The closing line sits two rows below the last table row: 12 + 2 = 14 here, 7 + 2 = 9 with no
  // scenes.
  EXPECT_EQ(Text("A14"), "Terminé le samedi 12 décembre 2026 à 09:05:07");
}

TEST_F(ExcelDocument, HeaderLookShadingAndBorders) {
  Write(5);
  for (const char* reference : {"B7", "E7", "I7"}) {
    SCOPED_TRACE(reference);
    // The same pale yellow as the OpenDocument header, with an opaque alpha byte in front.
    EXPECT_EQ(FillColour(reference), "FFFAFA80");
    const XmlElement* font = Font(reference);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->Find("b"));
    // Size 12 and opaque blue, as in the OpenDocument header.
    EXPECT_EQ(font->Find("sz")->Attribute("val"), "12");
    EXPECT_EQ(font->Find("color")->Attribute("rgb"), "FF0000FF");
    EXPECT_EQ(BorderStyle(reference, "top"), "thin");
    EXPECT_EQ(BorderStyle(reference, "bottom"), "thin");
  }
  const XmlElement* titleFont = Font("A4");
  ASSERT_TRUE(titleFont);
  EXPECT_TRUE(titleFont->Find("b"));
  EXPECT_EQ(titleFont->Find("color")->Attribute("rgb"), "FF0000FF");
  // The second and fourth scene rows are grey, the others not.
  for (int scene = 1; scene <= 5; ++scene)
    for (const char* column : {"B", "F", "I"})
      EXPECT_EQ(FillColour(QStringLiteral("%1%2").arg(column).arg(7 + scene)), scene % 2 == 0 ? "FFD0D0D0" : "")
          << column << 7 + scene;
  // The same frame as the OpenDocument table: left on B, right on I, nothing inside.
  for (int row = 7; row <= 12; ++row) {
    EXPECT_EQ(BorderStyle(QStringLiteral("B%1").arg(row), "left"), "thin");
    EXPECT_EQ(BorderStyle(QStringLiteral("I%1").arg(row), "right"), "thin");
    EXPECT_EQ(BorderStyle(QStringLiteral("E%1").arg(row), "left"), "");
  }
  EXPECT_EQ(BorderStyle("E12", "bottom"), "thin");
  EXPECT_EQ(BorderStyle("E11", "bottom"), "");
  // I9 is scene 2's subtitle cell; scene cells wrap their text.
  const XmlElement* wrap = Style("I9")->Find("alignment");
  ASSERT_TRUE(wrap);
  EXPECT_EQ(wrap->Attribute("wrapText"), "1");
}

TEST_F(ExcelDocument, PageSetupIsLandscapeWithHeaderFooterAndPageCount) {
  Write(2);
  const XmlElement* setup = sheet_.Find("pageSetup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->Attribute("orientation"), "landscape");
  const XmlElement* header = sheet_.Find("oddHeader");
  const XmlElement* footer = sheet_.Find("oddFooter");
  ASSERT_TRUE(header && footer);
  // The expected header and footer use the lower-cased path with every "&" doubled, as
  // PageHeaderText does.
  QString escapedVideo = video_.toLower();
  escapedVideo.replace("&", "&&");
  EXPECT_EQ(header->text, "&C" + escapedVideo);
  // Left section: the list title, the path and the exported-by line; right section: the page
  // codes.
  EXPECT_EQ(footer->text, "&LListe des scènes du fichier:\n" + escapedVideo + "\n" +
                              TOfficeSceneWriter::ExportedByLine() + "&RPage &P sur &N");
  EXPECT_TRUE(TOfficeSceneWriter::ExportedByLine().startsWith("exportée par Kelvane version "));
  EXPECT_TRUE(TOfficeSceneWriter::ExportedByLine().endsWith(" fr"));
  // The columns are sized to their texts.
  const auto columns = sheet_.FindAll("col");
  // One width per column B to I, each above 5.
  EXPECT_EQ(columns.size(), 8u);
  for (const XmlElement* column : columns) EXPECT_GT(column->Attribute("width").toDouble(), 5.0);
}

TEST_F(ExcelDocument, WithoutScenesTheHeaderTheClosingLineAndTheBordersRemain) {
  // With no scenes the header row is both the first and the last table row.
  Write(0);
  EXPECT_EQ(Text("B7"), "Numéro");
  EXPECT_EQ(Text("A9"), "Terminé le samedi 12 décembre 2026 à 09:05:07");
  // No scene row is written.
  EXPECT_FALSE(Cell("B8"));
  EXPECT_EQ(BorderStyle("B7", "left"), "thin");
  EXPECT_EQ(BorderStyle("I7", "right"), "thin");
  // The header row alone takes the table's bottom border.
  EXPECT_EQ(BorderStyle("E7", "bottom"), "thin");
}

// ---------------------------------------------------------------------------------------------
// The card documents

// The word-processing table as rows of cell texts and the pictures each cell holds.
struct CardGrid {
  // The cell texts of one table row, in column order.
  std::vector<QStringList> texts;
  // How many pictures each cell of that row holds.
  std::vector<std::vector<int>> pictures;
};

// Five scenes in four columns make two card rows, each drawn as a number row over a
// picture-and-text row: four table rows in all.
TEST(WordDocument, FiveScenesMakeTwoCardRowsOfFourColumns) {
  ScratchFolder folder;
  TWriteWord writer(FixedOptions());
  const QString video = PathIn(folder, "noël.avi");
  const QString written = Export(writer, video, PathIn(folder, "noël.docx"), 5);
  ASSERT_FALSE(written.isEmpty()) << writer.ErrorText().toStdString();
  EXPECT_EQ(written, PathIn(folder, "noël.docx"));
  const XmlElement document = PartOf(written, "word/document.xml");
  const XmlElement* table = document.Find("w:tbl");
  ASSERT_TRUE(table);
  const auto columns = table->FindAll("w:gridCol");
  ASSERT_EQ(columns.size(), 4u);
  for (const XmlElement* column : columns) EXPECT_EQ(column->Attribute("w:w"), "2400");  // 120 points
  const auto rows = table->Children("w:tr");
  // Rows 0 and 2 hold the numbers, rows 1 and 3 the pictures and texts.
  ASSERT_EQ(rows.size(), 4u);
  CardGrid grid;
  for (const XmlElement* row : rows) {
    // No row may split across pages.
    EXPECT_TRUE(row->Find("w:cantSplit"));
    QStringList texts;
    std::vector<int> pictures;
    for (const XmlElement* cell : row->Children("w:tc")) {
      texts.append(cell->AllText());
      pictures.push_back(static_cast<int>(cell->FindAll("a:blip").size()));
    }
    ASSERT_EQ(texts.size(), 4);
    grid.texts.push_back(texts);
    grid.pictures.push_back(pictures);
  }
  EXPECT_EQ(grid.texts[0], QStringList({"Scène n°1", "Scène n°2", "Scène n°3", "Scène n°4"}));
  // Scene 5 fills the first column; the three other cells of the last card row stay empty.
  EXPECT_EQ(grid.texts[2], QStringList({"Scène n°5", "", "", ""}));
  // AllText joins the card's lines without separator: start - end, duration, datecode, timecode,
  // title, subtitle.
  EXPECT_EQ(grid.texts[1][0],
            "0:00:01:00 - 0:00:01:24Durée = 1s 00fr12/06/2005 14:05:3100.00.01.00Titre 1Sous-titre 1");
  EXPECT_EQ(grid.texts[3][0],
            "0:00:05:00 - 0:00:05:24Durée = 1s 00fr12/06/2005 14:05:3500.00.05.00Titre 5Sous-titre 5");
  EXPECT_EQ(grid.texts[3][1], "");
  EXPECT_EQ(grid.pictures[1], std::vector<int>({1, 1, 1, 1}));
  // Empty cells hold no picture.
  EXPECT_EQ(grid.pictures[3], std::vector<int>({1, 0, 0, 0}));
  // The number row keeps with the picture row below it.
  EXPECT_TRUE(rows[0]->Children("w:tc")[0]->Find("w:keepNext"));

  // Every picture is a PNG of the package, reached through the document's relationships.
  const XmlElement relationships = PartOf(written, "word/_rels/document.xml.rels");
  // Each picture's r:embed id must name a relationship whose target, relative to "word/", is a
  // package entry starting with the PNG signature.
  for (const XmlElement* blip : table->FindAll("a:blip")) {
    const XmlElement* link = relationships.Find("Relationship", [&](const XmlElement& relationship) {
      return relationship.Attribute("Id") == blip->Attribute("r:embed");
    });
    ASSERT_TRUE(link);
    const QByteArray picture = test::PackageEntry(written, "word/" + link->Attribute("Target"));
    EXPECT_TRUE(picture.startsWith("\x89PNG")) << link->Attribute("Target").toStdString();
  }
  const XmlElement types = PartOf(written, "[Content_Types].xml");
  // PNG is registered as a default content type.
  EXPECT_TRUE(types.Find("Default", [](const XmlElement& type) { return type.Attribute("Extension") == "png"; }));

  // Title, then the footer with the file line and the credit line.
  const XmlElement* title = document.Find("w:p");
  ASSERT_TRUE(title);
  // The first paragraph is the title: the video's file name, centred and bold.
  EXPECT_EQ(title->AllText(), "noël.avi");
  EXPECT_EQ(title->Find("w:jc")->Attribute("w:val"), "center");
  EXPECT_TRUE(title->Find("w:b"));
  // w:sz counts half-points: 32 is 16pt, and the footer's 16 is 8pt.
  EXPECT_EQ(title->Find("w:sz")->Attribute("w:val"), "32");
  const XmlElement footer = PartOf(written, "word/footer1.xml");
  const auto footerTexts = footer.FindAll("w:t");
  ASSERT_EQ(footerTexts.size(), 2u);
  EXPECT_EQ(footerTexts[0]->text, "Liste des scènes du fichier " + video);
  EXPECT_EQ(footerTexts[1]->text, kCredit);
  EXPECT_TRUE(footer.Find("w:i"));
  EXPECT_EQ(footer.Find("w:sz")->Attribute("w:val"), "16");
}

TEST(WriterDocument, CardsAreNestedTablesFourPerRowWithPictures) {
  ScratchFolder folder;
  TWriteOoWriter writer(FixedOptions());
  const QString video = PathIn(folder, "été.avi");
  const QString written = Export(writer, video, PathIn(folder, "été.odt"), 5);
  ASSERT_FALSE(written.isEmpty()) << writer.ErrorText().toStdString();
  const XmlElement content = PartOf(written, "content.xml");
  // The text body of content.xml.
  const XmlElement* text = content.Find("office:text");
  ASSERT_TRUE(text);
  const auto paragraphs = text->Children("text:p");
  ASSERT_FALSE(paragraphs.empty());
  EXPECT_EQ(paragraphs.front()->AllText(), "été.avi");
  // A single outer table whose rows hold four cards each.
  const auto tables = text->Children("table:table");
  ASSERT_EQ(tables.size(), 1u);
  const auto rows = tables.front()->Children("table:table-row");
  ASSERT_EQ(rows.size(), 2u);
  std::vector<QStringList> cards;
  for (const XmlElement* row : rows) {
    const auto cells = row->Children("table:table-cell");
    ASSERT_EQ(cells.size(), 4u);
    QStringList numbers;
    for (const XmlElement* cell : cells) {
      // An occupied cell holds a nested three-row table (number, picture, texts); an empty cell
      // holds none.
      const XmlElement* card = cell->Find("table:table");
      if (!card) {
        numbers.append(QString());
        continue;
      }
      const auto cardRows = card->Children("table:table-row");
      EXPECT_EQ(cardRows.size(), 3u);
      numbers.append(cardRows[0]->AllText());
      const XmlElement* image = cardRows[1]->Find("draw:image");
      ASSERT_TRUE(image);
      // The image link names a PNG entry of the package.
      EXPECT_TRUE(test::PackageEntry(written, image->Attribute("xlink:href")).startsWith("\x89PNG"));
      const auto lines = cardRows[2]->FindAll("text:p");
      ASSERT_EQ(lines.size(), 6u);
      // The second of the six lines is the duration, as in the word-processing cards.
      EXPECT_TRUE(lines[1]->AllText().startsWith("Durée = "));
    }
    cards.push_back(numbers);
  }
  EXPECT_EQ(cards[0], QStringList({"Scène n°1", "Scène n°2", "Scène n°3", "Scène n°4"}));
  EXPECT_EQ(cards[1], QStringList({"Scène n°5", "", "", ""}));

  // The footer lives in styles.xml.
  const XmlElement styles = PartOf(written, "styles.xml");
  const XmlElement* footer = styles.Find("style:footer");
  ASSERT_TRUE(footer);
  EXPECT_TRUE(footer->Find("text:page-number"));
  EXPECT_TRUE(footer->Find("text:page-count"));
  EXPECT_TRUE(footer->Find("text:line-break"));
  // Two tabs and a line break lay out the path, credit and page texts.
  EXPECT_EQ(footer->FindAll("text:tab").size(), 2u);
  // AllText joins the footer's texts without separator; the page fields read as one page of one.
  EXPECT_EQ(footer->AllText(), "Liste des scènes du fichier " + video + kCredit + "Page 1 sur 1");
  const XmlElement* footerStyle =
      styles.Find("style:style", [](const XmlElement& style) { return style.Attribute("style:name") == "Footer"; });
  ASSERT_TRUE(footerStyle);
  EXPECT_EQ(footerStyle->Find("style:text-properties")->Attribute("fo:font-style"), "italic");
  EXPECT_EQ(footerStyle->Find("style:text-properties")->Attribute("fo:font-size"), "8pt");
}

// ---------------------------------------------------------------------------------------------
// Creation, failures and the final name

TEST(OfficeWriters, EveryCatalogueNameGivesItsWriter) {
  // Each catalogue name with the suffix its document keeps when no conversion is asked for.
  struct Case {
    const char* name;
    const char* suffix;
  } cases[] = {{"TWriteExcel", ".xlsx"}, {"TWriteWord", ".docx"}, {"TWriteOoCalc", ".ods"}, {"TWriteOoWriter", ".odt"}};
  for (const Case& test : cases) {
    ScratchFolder folder;
    auto writer = CreateOfficeSceneWriter(test.name, FixedOptions());
    ASSERT_TRUE(writer) << test.name;
    // Two scenes; the written path must equal the destination asked for.
    const QString written = Export(*writer, PathIn(folder, "v.avi"), PathIn(folder, std::string("v") + test.suffix), 2);
    EXPECT_EQ(written, PathIn(folder, std::string("v") + test.suffix)) << writer->ErrorText().toStdString();
    // Only the document is left in the folder.
    EXPECT_EQ(QDir(PathIn(folder, "")).entryList(QDir::Files | QDir::Hidden),
              QStringList({QString("v") + test.suffix}));
  }
  // A name outside the office catalogue gives no writer.
  EXPECT_FALSE(CreateOfficeSceneWriter("TWriteSrt"));
}

TEST(OfficeWriters, ScenesAreIgnoredUntilCreationSucceeds) {
  ScratchFolder folder;
  TWriteWord writer(FixedOptions());
  // Before Create, AddScene refuses the scene.
  EXPECT_FALSE(writer.AddScene(*TestScene(1)));
  // Create fails when the destination's folder does not exist, and leaves an error text.
  EXPECT_FALSE(writer.Create(PathIn(folder, "v.avi"), PathIn(folder, "missing/v.docx"), 1));
  EXPECT_FALSE(writer.ErrorText().isEmpty());
  // After a failed Create, scenes are still refused and Close fails.
  EXPECT_FALSE(writer.AddScene(*TestScene(1)));
  EXPECT_FALSE(writer.Close());
  // Create does not make the missing folder.
  EXPECT_FALSE(QFileInfo::exists(PathIn(folder, "missing")));
}

TEST(OfficeWriters, AFailedWriteLeavesNoDocumentAndReportsIt) {
  // All four writers use the same ".ods" destination: only the failure path matters here.
  for (const char* name : {"TWriteExcel", "TWriteWord", "TWriteOoCalc", "TWriteOoWriter"}) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    const QString destinationFolder = PathIn(folder, "out");
    ASSERT_TRUE(QDir().mkpath(destinationFolder));
    int opened = 0;
    OfficeExportOptions options = FixedOptions();
    // Counts calls to openDocument, to show that a failed write opens nothing.
    options.openDocument = [&opened](const QString&) { ++opened; };
    auto writer = CreateOfficeSceneWriter(name, options);
    ASSERT_TRUE(writer->Create(PathIn(folder, "v.avi"), destinationFolder + "/v.ods", 1));
    writer->AddScene(*TestScene(1));
    // The folder goes away before the document is written.
    ASSERT_TRUE(QDir(destinationFolder).removeRecursively());
    // Close fails, says why, gives no written path, calls no openDocument and does not recreate
    // the folder.
    EXPECT_FALSE(writer->Close());
    EXPECT_FALSE(writer->ErrorText().isEmpty());
    EXPECT_TRUE(writer->WrittenPath().isEmpty());
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(QFileInfo::exists(destinationFolder));
  }
}

TEST(OfficeWriters, AnUnclosedExportLeavesNothing) {
  ScratchFolder folder;
  {
    // The writer goes out of scope without Close.
    TWriteOoCalc writer(FixedOptions());
    ASSERT_TRUE(writer.Create(PathIn(folder, "v.avi"), PathIn(folder, "v.ods"), 1));
    writer.AddScene(*TestScene(1));
  }
  // Nothing at all, hidden files included, is left in the folder.
  EXPECT_TRUE(QDir(PathIn(folder, "")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(OfficeWriters, TheWrittenDocumentIsOpenedOnlyWhenAsked) {
  ScratchFolder folder;
  QStringList opened;
  OfficeExportOptions options = FixedOptions();
  // The callback records each path it is asked to open.
  options.openDocument = [&opened](const QString& path) { opened.append(path); };
  TWriteOoWriter window(options);
  const QString written = Export(window, PathIn(folder, "v.avi"), PathIn(folder, "v.odt"), 1);
  // After a successful Close it is called once, with the written path.
  EXPECT_EQ(opened, QStringList({written}));
  // FixedOptions has no openDocument, so this export opens nothing and the list keeps its single
  // entry.
  TWriteOoWriter commandLine(FixedOptions());
  EXPECT_FALSE(Export(commandLine, PathIn(folder, "w.avi"), PathIn(folder, "w.odt"), 1).isEmpty());
  EXPECT_EQ(opened.size(), 1);
}

// The destination itself is replaced without asking; another file, reached through a suffix
// change, is replaced only when mayReplace agrees.
TEST(OfficeWriters, TheDestinationIsReplacedButAnotherFileOnlyWithConsent) {
  ScratchFolder folder;
  const auto writeOld = [&](const char* name) { test::WriteWholeFile(folder / name, {'o', 'l', 'd'}); };
  // The destination itself: replaced.
  writeOld("a.ods");
  // The old three-byte "a.ods" is replaced by a zip package.
  TWriteOoCalc calc(FixedOptions());
  EXPECT_EQ(Export(calc, PathIn(folder, "a.avi"), PathIn(folder, "a.ods"), 1), PathIn(folder, "a.ods"));
  EXPECT_TRUE(test::ReadFirstZipEntry(PathIn(folder, "a.ods")).valid);

  // The workbook asked for as "b.xls" is written as "b.xlsx": an existing "b.xlsx" is kept unless
  // the caller agrees.
  writeOld("b.xlsx");
  QStringList asked;
  OfficeExportOptions refusing = FixedOptions();
  // Records the path it is asked about, then refuses.
  refusing.mayReplace = [&asked](const QString& path) {
    asked.append(path);
    return false;
  };
  TWriteExcel kept(refusing);
  // Refused, the workbook goes to the next free name, b_001.xlsx, and the old file keeps its
  // bytes.
  EXPECT_EQ(Export(kept, PathIn(folder, "b.avi"), PathIn(folder, "b.xls"), 1), PathIn(folder, "b_001.xlsx"));
  // Only the existing b.xlsx is asked about, once.
  EXPECT_EQ(asked, QStringList({PathIn(folder, "b.xlsx")}));
  EXPECT_EQ(test::ReadWholeFile(folder / "b.xlsx"), std::vector<std::uint8_t>({'o', 'l', 'd'}));

  OfficeExportOptions agreeing = FixedOptions();
  agreeing.mayReplace = [](const QString&) { return true; };
  // Allowed, b.xlsx itself is replaced.
  TWriteExcel replaced(agreeing);
  EXPECT_EQ(Export(replaced, PathIn(folder, "b.avi"), PathIn(folder, "b.xls"), 1), PathIn(folder, "b.xlsx"));
  EXPECT_TRUE(test::ReadFirstZipEntry(PathIn(folder, "b.xlsx")).valid);

  // Without mayReplace the existing file is kept as if refused; b_001.xlsx exists now, so
  // b_002.xlsx is written.
  TWriteExcel silent(FixedOptions());
  EXPECT_EQ(Export(silent, PathIn(folder, "b.avi"), PathIn(folder, "b.xls"), 1), PathIn(folder, "b_002.xlsx"));
}

TEST(OfficeWriters, ScenesWithoutPictureKeepTheirTexts) {
  struct Case {
    const char* writer;
    const char* destination;
    const char* part;
  } cases[] = {{"TWriteWord", "v.docx", "word/document.xml"}, {"TWriteOoWriter", "v.odt", "content.xml"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.writer);
    ScratchFolder folder;
    auto writer = CreateOfficeSceneWriter(test.writer, FixedOptions());
    ASSERT_TRUE(writer->Create(PathIn(folder, "v.avi"), PathIn(folder, test.destination), 2));
    // A 10-frame scene built without a video, so it gets no picture.
    TSceneClass withoutVideo(0, 10);  // no current video: no picture
    withoutVideo.Number = 1;
    withoutVideo.Title = QStringLiteral("Sans image");
    writer->AddScene(withoutVideo);
    writer->AddScene(*TestScene(2));
    ASSERT_TRUE(writer->Close()) << writer->ErrorText().toStdString();
    const QStringList entries = test::PackageEntryNames(writer->WrittenPath());
    // Only scene 2 brings a picture: one PNG entry.
    EXPECT_EQ(entries.filter(".png").size(), 1) << entries.join(' ').toStdString();
    const XmlElement part = PartOf(writer->WrittenPath(), test.part);
    EXPECT_TRUE(part.AllText().contains("Sans image"));
    EXPECT_TRUE(part.AllText().contains("Titre 2"));
  }
}

TEST(OfficeWriters, ADocumentNameNearTheLongestAllowedCanBeWritten) {
  ScratchFolder folder;
  // A 244-byte file name, close to the usual 255-byte limit for a file name.
  const std::string name = std::string(240, 'n') + ".ods";
  TWriteOoCalc writer(FixedOptions());
  EXPECT_EQ(Export(writer, PathIn(folder, "v.avi"), PathIn(folder, name), 1), PathIn(folder, name))
      << writer.ErrorText().toStdString();
}

TEST(OfficeWriters, AVeryLongVideoPathStillGivesAWorkbook) {
  ScratchFolder folder;
  // Forty "dossier été" folders make a path far beyond 255 bytes.
  const QString video =
      QStringLiteral("/") + QStringList(40, QStringLiteral("dossier été")).join(u'/') + QStringLiteral("/film.avi");
  TWriteExcel writer(FixedOptions());
  const QString written = Export(writer, video, PathIn(folder, "film.xls"), 1);
  ASSERT_FALSE(written.isEmpty()) << writer.ErrorText().toStdString();
  const XmlElement sheet = PartOf(written, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet.Find("oddFooter"));
  // The footer keeps the path's end, followed by the exported-by line.
  EXPECT_TRUE(sheet.Find("oddFooter")->text.contains("/film.avi\nexportée par"));
  // The header stays within 255 UTF-8 bytes.
  EXPECT_LE(sheet.Find("oddHeader")->text.toUtf8().size(), 255);
}

TEST(OfficeWriters, ControlCharactersInTextsLeaveEveryDocumentReadable) {
  struct Case {
    const char* writer;
    const char* destination;
    const char* part;
  } cases[] = {{"TWriteExcel", "v.xlsx", "xl/worksheets/sheet1.xml"},
               {"TWriteOoCalc", "v.ods", "content.xml"},
               {"TWriteOoWriter", "v.odt", "content.xml"},
               {"TWriteWord", "v.docx", "word/document.xml"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.writer);
    ScratchFolder folder;
    auto writer = CreateOfficeSceneWriter(test.writer, FixedOptions());
    // The video name here and the title below mix control characters with XML markup.
    ASSERT_TRUE(writer->Create(PathIn(folder, "v\x01<&>.avi"), PathIn(folder, test.destination), 1));
    auto scene = TestScene(1);
    scene->Title = QStringLiteral("bip\x01\x1b</w:t>&amp;\"");
    writer->AddScene(*scene);
    ASSERT_TRUE(writer->Close()) << writer->ErrorText().toStdString();
    const XmlElement part = PartOf(writer->WrittenPath(), test.part);
    // The part must still parse, and "bip" survives with its control characters dropped.
    EXPECT_TRUE(part.AllText().contains(QStringLiteral("bip")));
    // Markup in the title comes back as literal text once the part is parsed.
    EXPECT_TRUE(part.AllText().contains(QStringLiteral("</w:t>&amp;")));
  }
}

// The process's locale made French for the time of a test (numbers printed "0,7"), then put back.
class FrenchLocale {
 public:
  // The current locale name is copied into a string because a later setlocale call may overwrite
  // the buffer the first one returned.
  FrenchLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    // active_ stays false when the French locale is not installed.
    active_ = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
  }
  // Restores the saved locale whether the test passes, fails or skips.
  ~FrenchLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  // Not copyable, so the locale is restored exactly once.
  FrenchLocale(const FrenchLocale&) = delete;
  FrenchLocale& operator=(const FrenchLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

// Every attribute value and element text of the XML parts of a package that is a number written
// with a decimal comma ("0,7", "12,5703125", "3,800cm"); `decimals` counts those written with a dot.
QStringList DecimalCommas(const QString& package, int* decimals) {
  // An optional minus, digits, a comma, digits, then optional lower-case unit letters or "%":
  // "3,800cm" matches, "1,2,3" does not.
  static const QRegularExpression comma(QStringLiteral("^-?[0-9]+,[0-9]+[a-z%]*$"));
  static const QRegularExpression dot(QStringLiteral("^-?[0-9]+\\.[0-9]+[a-z%]*$"));
  QStringList found;
  for (const QString& name : test::PackageEntryNames(package)) {
    if (!name.endsWith(QStringLiteral(".xml")) && !name.endsWith(QStringLiteral(".rels"))) continue;
    const XmlElement root = PartOf(package, name);
    // A depth-first walk with an explicit stack of the elements still to visit.
    std::vector<const XmlElement*> pending = {&root};
    while (!pending.empty()) {
      const XmlElement* element = pending.back();
      pending.pop_back();
      // Every attribute value and the trimmed text of each element are checked.
      QStringList values = element->attributes.values();
      values.append(element->text.trimmed());
      for (const QString& value : values) {
        if (comma.match(value).hasMatch()) found.append(name + ": <" + element->name + "> " + value);
        // Counts numbers written with a dot, so the caller can tell that numbers were really
        // looked at.
        if (dot.match(value).hasMatch()) ++*decimals;
      }
      for (const XmlElement& child : element->children) pending.push_back(&child);
    }
  }
  return found;
}

TEST(OfficeWriters, NumbersUseADotWhateverTheLocale) {
  const FrenchLocale french;
  // Without the locale no comma could appear, so the test is skipped rather than passing for
  // nothing.
  if (!french.active())
    GTEST_SKIP() << "the fr_FR.UTF-8 locale is not installed (locale-gen fr_FR.UTF-8): the decimal commas it "
                    "would print cannot be tried";
  char printed[16];
  // Checks that the C library really prints a comma now, so a result without commas below means
  // something.
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  ASSERT_STREQ(printed, "0,5");  // the C library itself prints French numbers now
  struct Case {
    const char* writer;
    const char* destination;
    bool hasDecimals;  // the format writes numbers with decimals (widths, margins)
  } cases[] = {{"TWriteExcel", "v.xlsx", true},
               {"TWriteOoCalc", "v.ods", true},
               {"TWriteOoWriter", "v.odt", true},
               {"TWriteWord", "v.docx", false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.writer);
    ScratchFolder folder;
    auto writer = CreateOfficeSceneWriter(test.writer, FixedOptions());
    const QString written = Export(*writer, PathIn(folder, "v.avi"), PathIn(folder, test.destination), 5);
    ASSERT_FALSE(written.isEmpty()) << writer->ErrorText().toStdString();
    int decimals = 0;
    const QStringList commas = DecimalCommas(written, &decimals);
    EXPECT_TRUE(commas.isEmpty()) << commas.join(u'\n').toStdString();
    // For formats that write decimals, at least one dotted number must have been seen.
    if (test.hasDecimals) {
      EXPECT_GT(decimals, 0);
    }
  }
}

TEST(OfficeWriters, ThePlannedDocumentIsTheOneWritten) {
  ScratchFolder folder;
  // An executable script given as the office program in the cases that have a suite; no export is
  // run with it.
  const QString suite = PathIn(folder, "suite.sh");
  test::WriteWholeFile(folder / "suite.sh", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  // Read and execute for the owner.
  QFile(suite).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  struct Case {
    const char* writer;
    const char* destination;
    int excelFormat;
    bool suite;  // an office suite to convert to the older formats is installed
    // The file name OfficeDocumentPath must give.
    const char* planned;
  } cases[] = {
      {"TWriteExcel", "v.xls", 0, true, "v.xlsx"},   {"TWriteExcel", "v.xls", 43, true, "v.xls"},
      {"TWriteExcel", "v.xls", 43, false, "v.xlsx"}, {"TWriteWord", "v.doc", 43, true, "v.doc"},
      {"TWriteWord", "v.doc", 43, false, "v.docx"},  {"TWriteOoCalc", "v.ods", 43, true, "v.ods"},
      {"TWriteOoWriter", "v.odt", 0, false, "v.odt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.writer) + " " + test.destination + (test.suite ? " with" : " without") + " the suite");
    OfficeExportOptions options = FixedOptions();
    options.excelFormat = test.excelFormat;
    options.officeProgram = test.suite ? suite : PathIn(folder, "no-such-suite");
    // Per the cases: excelFormat 0 plans ".xlsx"; 43 with a suite keeps the asked ".xls" or
    // ".doc"; without a suite the ".xlsx" or ".docx" form is planned; OpenDocument suffixes stay.
    EXPECT_EQ(OfficeDocumentPath(test.writer, PathIn(folder, test.destination), options), PathIn(folder, test.planned));
    // Without the suite, what Close writes is the planned document.
    if (!test.suite) {
      auto writer = CreateOfficeSceneWriter(test.writer, options);
      EXPECT_EQ(Export(*writer, PathIn(folder, "v.avi"), PathIn(folder, test.destination), 1), PathIn(folder, test.planned));
    }
  }
  // A writer outside the office catalogue keeps the destination, with default options.
  EXPECT_EQ(OfficeDocumentPath("TWriteSrt", PathIn(folder, "v.srt")), PathIn(folder, "v.srt"));
}

// Runs `body` in a child process (no file may grow beyond `sizeLimit` bytes there, the signal of
// that limit ignored) and gives its exit status, or -1 when it did not exit.
template <typename Body>
int InChildWithSizeLimit(rlim_t sizeLimit, Body body) {
  // The child gets a copy of the parent's memory, writer included, so what Close does there leaves
  // the parent's writer untouched.
  const pid_t child = ::fork();
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the child,
  // and _exit leaves it without running the test framework's exit handlers.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits both set to sizeLimit bytes.
    const rlimit limit{sizeLimit, sizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A normal exit gives its status; death by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OfficeWriters, ADocumentThatCannotBeWrittenWholeLeavesTheOldOneAndSaysWhy) {
  for (const char* name : {"TWriteExcel", "TWriteWord", "TWriteOoCalc", "TWriteOoWriter"}) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    auto writer = CreateOfficeSceneWriter(name, FixedOptions());
    // Each writer names its own planned path for "v.doc".
    const QString destination = writer->PlannedPath(PathIn(folder, "v.doc"));
    const std::string fileName = QFileInfo(destination).fileName().toStdString();
    // An old three-byte file at that path, which must survive the failed write.
    test::WriteWholeFile(folder / fileName, {'o', 'l', 'd'});
    ASSERT_TRUE(writer->Create(PathIn(folder, "v.avi"), destination, 3));
    for (int number = 1; number <= 3; ++number) writer->AddScene(*TestScene(number));
    // The document is written where no file may grow beyond 200 bytes, as on a full disk.
    const int status = InChildWithSizeLimit(200, [&] {
      // Exit 1 when Close succeeds despite the limit, 2 when it fails with another message, 0 for
      // the one expected: the path, " : ", then the French text for a file too large.
      if (writer->Close()) return 1;
      return writer->ErrorText() == destination + QStringLiteral(" : Fichier trop gros") ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    // After the write in the child, the old file is still intact.
    EXPECT_EQ(test::ReadWholeFile(folder / fileName), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    // Destroying the parent's unclosed writer must leave nothing but the old file.
    writer.reset();
    EXPECT_EQ(QDir(PathIn(folder, "")).entryList(QDir::Files | QDir::Hidden), QStringList({QString::fromStdString(fileName)}));
  }
}

TEST(OfficeWriters, AFileMadeReadOnlyByItsOwnerIsNotReplaced) {
  ScratchFolder folder;
  test::WriteWholeFile(folder / "v.ods", {'o', 'l', 'd'});
  // Owner read only, mode 0444.
  ASSERT_EQ(::chmod((folder / "v.ods").c_str(), 0444), 0);
  TWriteOoCalc writer(FixedOptions());
  // Create refuses the read-only destination with the path and a permission-denied text, and the
  // old content stays.
  EXPECT_FALSE(writer.Create(PathIn(folder, "v.avi"), PathIn(folder, "v.ods"), 1));
  EXPECT_EQ(writer.ErrorText(), PathIn(folder, "v.ods") + QStringLiteral(" : Permission non accordée"));
  EXPECT_EQ(test::ReadWholeFile(folder / "v.ods"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
}

// ---------------------------------------------------------------------------------------------
// The older formats

TEST(OfficeConversions, WithoutTheSuiteTheNewFormatIsKeptAndSaid) {
  struct Case {
    const char* writer;
    const char* destination;
    const char* kept;
  } cases[] = {{"TWriteExcel", "v.xls", "v.xlsx"}, {"TWriteWord", "v.doc", "v.docx"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.writer);
    ScratchFolder folder;
    QStringList notices;
    OfficeExportOptions options = FixedOptions();
    // excelFormat 43 asks for the older formats, but the office program does not exist.
    options.excelFormat = 43;
    options.officeProgram = PathIn(folder, "no-such-suite");
    // Collects each notice text.
    options.notice = [&notices](const QString& text) { notices.append(text); };
    auto writer = CreateOfficeSceneWriter(test.writer, options);
    EXPECT_EQ(Export(*writer, PathIn(folder, "v.avi"), PathIn(folder, test.destination), 1), PathIn(folder, test.kept));
    // Exactly one notice, saying the document was kept in its format and ending with the kept
    // path.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("gardé au format")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].endsWith(PathIn(folder, test.kept))) << notices[0].toStdString();
  }
}

TEST(OfficeConversions, ASuiteThatFailsOrHangsLeavesTheNewFormat) {
  ScratchFolder folder;
  // Three office programs that never produce the target: one exits 0 silently, one exits 81, one
  // sleeps past the timeout; "exec" makes the sleep the process itself.
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"silent.sh", "#!/bin/sh\nexit 0\n"},          // says nothing, writes nothing
      {"refusing.sh", "#!/bin/sh\nexit 81\n"},       // fails
      {"hanging.sh", "#!/bin/sh\nexec sleep 60\n"},  // never ends: stopped
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const QString script = PathIn(folder, test.name);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test.script);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QStringList notices;
    OfficeExportOptions options = FixedOptions();
    // excelFormat 39 asks for a conversion.
    options.excelFormat = 39;
    options.officeProgram = script;
    // 300 ms, far below the 60 s the hanging script would sleep.
    options.conversionTimeoutMs = 300;
    options.notice = [&notices](const QString& text) { notices.append(text); };
    TWriteExcel writer(options);
    const QString destination = PathIn(folder, std::string(test.name) + ".xls");
    // Each time the ".xlsx" document is the result, no ".xls" appears and one notice is given.
    EXPECT_EQ(Export(writer, PathIn(folder, "v.avi"), destination, 1), ChangeExt(destination, ".xlsx"));
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_EQ(notices.size(), 1);
  }
}

// The state letter of a process ('Z' for a zombie), or 0 when it is gone (or its number now belongs
// to another program than the one whose command line holds `marker`).
char ProcessState(const QString& pid, const QByteArray& marker) {
  // The command line must hold the marker, so a process number reused by another program counts as
  // gone.
  QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!commandLine.open(QIODevice::ReadOnly) || !commandLine.readAll().contains(marker)) return 0;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // The program name in stat sits in parentheses and may itself hold ")" or spaces, so the last
  // ")" is used; the state letter follows it after one space.
  const qsizetype close = line.lastIndexOf(')');
  // A line too short to hold the letter gives 0.
  return close > 0 && close + 2 < line.size() ? line[close + 2] : 0;
}

TEST(OfficeConversions, AHangingSuiteIsStoppedWithTheProcessesItStarted) {
  ScratchFolder folder;
  const QString script = PathIn(folder, "suite.sh");
  const QString pidFile = PathIn(folder, "helper.pid");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The script starts a sleep with an unusual duration, used as the marker, writes its process
  // number to helper.pid and waits for it.
  file.write(("#!/bin/sh\nsleep 120.4242 &\necho $! > '" + pidFile + "'\nwait\n").toUtf8());
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  test::WriteWholeFile(folder / "source.xlsx", {'s'});
  QString error;
  // With a 1500 ms timeout the conversion must fail with a message about the time allowed.
  EXPECT_FALSE(ConvertOfficeDocument(script, PathIn(folder, "source.xlsx"), PathIn(folder, "target.xls"),
                                     {"xls", "MS Excel 97"}, 1500, false, &error));
  EXPECT_TRUE(error.contains("temps imparti")) << error.toStdString();
  QFile pid(pidFile);
  // Without the file, the script never got to start its helper.
  ASSERT_TRUE(pid.open(QIODevice::ReadOnly)) << "the script did not start its helper";
  const QString helper = QString::fromLatin1(pid.readAll()).trimmed();
  // The helper was killed with the suite: it is gone, or a zombie waiting to be reaped.
  char state = ProcessState(helper, "120.4242");
  // Polls up to 50 times 100 ms, five seconds, for the helper to be gone, a zombie or dead ('X').
  for (int wait = 0; wait < 50 && state != 0 && state != 'Z' && state != 'X'; ++wait) {
    QThread::msleep(100);
    state = ProcessState(helper, "120.4242");
  }
  EXPECT_TRUE(state == 0 || state == 'Z' || state == 'X') << "helper " << helper.toStdString() << " state " << state;
}

TEST(OfficeConversions, AnExistingTargetIsNotOverwrittenWithoutConsent) {
  ScratchFolder folder;
  test::WriteWholeFile(folder / "source.xlsx", {'s'});
  test::WriteWholeFile(folder / "target.xls", {'t'});
  QString error;
  // /bin/true exits at once without writing; with the target present and the sixth argument false,
  // the conversion fails and the old target keeps its single byte.
  EXPECT_FALSE(ConvertOfficeDocument("/bin/true", PathIn(folder, "source.xlsx"), PathIn(folder, "target.xls"),
                                     {"xls", "MS Excel 97"}, 1000, false, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(test::ReadWholeFile(folder / "target.xls"), std::vector<std::uint8_t>({'t'}));
}

}  // namespace
}  // namespace kelvane
