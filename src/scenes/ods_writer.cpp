// The scene list spreadsheet as an OpenDocument package: content, styles, page header and footer.
#include "scenes/ods_writer.h"

#include <algorithm>
#include <array>

#include "scenes/office_package.h"

namespace kelvane {
namespace {

// This media type is handed to BeginOpenDocumentPackage for the package's mimetype.
const QString kMediaType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
// There are eight columns, B to I, in the order of RowTexts. Column A stays empty because every
// row begins with an empty cell.
constexpr int kColumnCount = 8;  // B to I
// Every cell border in the table uses this one thin black line.
const QString kBorder = QStringLiteral("0.06pt solid #000000");

// The colours in the suite's numbering (red x 65536 + green x 256 + blue).
constexpr std::uint32_t kBlue = 0x0000FF;
// The header cells' background.
constexpr std::uint32_t kPaleYellow = 0xFAFA80;
// The background of the shaded scene rows.
constexpr std::uint32_t kLightGrey = 0xE6E6E6;

// The colour is written as six lower-case hex digits, so kPaleYellow gives "#fafa80".
QString ColourText(std::uint32_t colour) { return QStringLiteral("#%1").arg(colour, 6, 16, QLatin1Char('0')); }

// Bold is set for western, Asian and complex scripts alike, so text in any script is bold.
QString BoldProperties() {
  return QStringLiteral(R"( fo:font-weight="bold" style:font-weight-asian="bold" style:font-weight-complex="bold")");
}

// The look of one cell of the table (B7 to I on the last row), and its style name.
struct CellLook {
  // A header cell gets a pale yellow background, top and bottom borders, and blue 12-point bold
  // text.
  bool header = false;
  // Shading is ignored when header is set.
  bool shaded = false;
  bool leftEdge = false;
  bool rightEdge = false;
  // The bottom border is dropped for header cells, which already have one.
  bool bottomEdge = false;

  // Each flag is one bit. A header on the left edge gives 1 | 4 = 5, i.e. style "ce5". Every look
  // maps to one of 32 keys, and ContentXml declares all 32, so any StyleName used in the table
  // exists.
  int Key() const {
    return (header ? 1 : 0) | (shaded ? 2 : 0) | (leftEdge ? 4 : 0) | (rightEdge ? 8 : 0) | (bottomEdge ? 16 : 0);
  }
  QString StyleName() const { return QStringLiteral("ce%1").arg(Key()); }
  // FromKey reverses Key bit by bit, so FromKey(k).Key() == k for every k from 0 to 31.
  static CellLook FromKey(int key) {
    return {(key & 1) != 0, (key & 2) != 0, (key & 4) != 0, (key & 8) != 0, (key & 16) != 0};
  }
};

// The cell properties (background and borders) and the optional text properties are built
// separately. Both go into one cell style named after the look's key.
QString CellStyle(const CellLook& look) {
  QString cell;
  if (look.header) {
    cell += QStringLiteral(R"( fo:background-color="%1" fo:border-top="%2" fo:border-bottom="%2")")
                .arg(ColourText(kPaleYellow), kBorder);
  } else if (look.shaded)
    cell += QStringLiteral(R"( fo:background-color="%1")").arg(ColourText(kLightGrey));
  if (look.leftEdge) cell += QStringLiteral(R"( fo:border-left="%1")").arg(kBorder);
  if (look.rightEdge) cell += QStringLiteral(R"( fo:border-right="%1")").arg(kBorder);
  if (look.bottomEdge && !look.header) cell += QStringLiteral(R"( fo:border-bottom="%1")").arg(kBorder);
  QString text;
  if (look.header)
    text = QStringLiteral(R"(<style:text-properties fo:font-size="12pt" fo:color="%1"%2/>)")
               .arg(ColourText(kBlue), BoldProperties());
  return QStringLiteral(R"(<style:style style:name="%1" style:family="table-cell")"
                        R"( style:parent-style-name="Default">)"
                        R"(<style:table-cell-properties%2/>%3</style:style>)")
      .arg(look.StyleName(), cell, text);
}

// The scene's fields are listed in column order B to I, the same order as the column titles used
// in FittedWidths and ContentXml.
std::array<QString, kColumnCount> RowTexts(const OfficeSceneEntry& scene) {
  return {QString::number(scene.number),
          scene.startText,
          scene.endText,
          scene.durationText,
          scene.datecodeText,
          scene.timecodeText,
          scene.title,
          scene.subtitle};
}

// Column widths fitted to the texts, in centimetres (10 point texts, 12 point bold titles).
std::array<double, kColumnCount> FittedWidths(const std::vector<OfficeSceneEntry>& scenes) {
  // Each column starts at 0.27 cm per character of its title and widens to 0.2 cm per character of
  // its longest text. It then gets 0.4 cm more, capped at 20 cm. A 5-character title gives 1.35
  // cm, and a 30-character text gives 6.0 + 0.4 = 6.4 cm.
  std::array<double, kColumnCount> widths{};
  for (int column = 0; column < kColumnCount; ++column)
    widths[static_cast<std::size_t>(column)] =
        0.27 * static_cast<double>(TOfficeSceneWriter::ColumnTitles()[column].size());
  for (const OfficeSceneEntry& scene : scenes) {
    const std::array<QString, kColumnCount> texts = RowTexts(scene);
    for (std::size_t column = 0; column < widths.size(); ++column)
      widths[column] = std::max(widths[column], 0.2 * static_cast<double>(texts[column].size()));
  }
  for (double& width : widths) width = std::min(width + 0.4, 20.0);
  return widths;
}

// The text is escaped here, so callers pass raw text.
QString StringCell(const QString& style, const QString& text) {
  return QStringLiteral(R"(<table:table-cell table:style-name="%1" office:value-type="string"><text:p>%2</text:p>)"
                        R"(</table:table-cell>)")
      .arg(style, XmlEscaped(text));
}

// The formula comes from TextFormula applied to the raw text, and is escaped only afterwards for
// the attribute. office:string-value and the paragraph carry the plain text as the cell's stored
// result.
QString FormulaCell(const QString& style, const QString& text) {
  const QString value = XmlEscaped(text);
  return QStringLiteral(R"(<table:table-cell table:style-name="%1" table:formula="of:%2" office:value-type="string")"
                        R"( office:string-value="%3">)"
                        R"(<text:p>%3</text:p></table:table-cell>)")
      .arg(style, XmlEscaped(TOfficeSceneWriter::TextFormula(text)), value);
}

// One row with a single empty cell is repeated count times, rather than writing count rows.
QString EmptyRows(int count) {
  return QStringLiteral(R"(<table:table-row table:number-rows-repeated="%1"><table:table-cell/></table:table-row>)")
      .arg(count);
}

// A row whose column B holds a note hidden in print.
QString NoteRow(const QString& style, const QString& text) {
  // The leading empty cell is column A, which puts the note in column B.
  return QStringLiteral("<table:table-row><table:table-cell/>") + StringCell(style, text) +
         QStringLiteral("</table:table-row>");
}

// These font declarations are inserted into both content.xml and styles.xml.
const QString kFontFaces =
    QStringLiteral(R"(<office:font-face-decls><style:font-face style:name="Arial" svg:font-family="Arial")"
                   R"( style:font-family-generic="swiss" style:font-pitch="variable"/></office:font-face-decls>)");

}  // namespace

// Characters in "[]*?:/\" and control characters become "_", as does a leading or trailing
// apostrophe. "a:b" gives "a_b", "'x'" gives "_x_", and an empty name gives "Scènes".
QString SheetNameOf(const QString& baseName) {
  QString name = baseName;
  for (QChar& character : name) {
    if (QStringLiteral("[]*?:/\\").contains(character) || character.unicode() < 0x20) character = u'_';
  }
  if (name.startsWith(u'\'')) name[0] = u'_';
  if (name.endsWith(u'\'')) name[name.size() - 1] = u'_';
  return name.isEmpty() ? QStringLiteral("Scènes") : name;
}

// The parts are added in order, and the first failure stops the chain, including Close. On failure
// errorText receives the package's message.
bool TWriteOoCalc::WriteDocument(const QString& path, QString* errorText) {
  OfficePackage package;
  const bool written = package.Open(path) && BeginOpenDocumentPackage(package, kMediaType, {}) &&
                       package.AddDeflated(QStringLiteral("content.xml"), ContentXml()) &&
                       package.AddDeflated(QStringLiteral("styles.xml"), StylesXml()) &&
                       package.AddDeflated(QStringLiteral("meta.xml"), OpenDocumentMeta(FileLine())) && package.Close();
  if (!written) *errorText = package.ErrorText();
  return written;
}

// The automatic styles are built first: eight column styles, the table style, all 32 cell looks
// and the two note styles. The rows follow, so every style name the cells use is already declared.
QByteArray TWriteOoCalc::ContentXml() const {
  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  QString styles;
  const std::array<double, kColumnCount> widths = FittedWidths(scenes);
  // Widths are written with three decimals, so 6.4 becomes "6.400cm" in style co1 to co8.
  for (int column = 0; column < kColumnCount; ++column) {
    styles +=
        QStringLiteral(R"(<style:style style:name="co%1" style:family="table-column"><style:table-column-properties)"
                       R"( fo:break-before="auto" style:column-width="%2cm" style:use-optimal-column-width="true"/>)"
                       R"(</style:style>)")
            .arg(column + 1)
            .arg(widths[static_cast<std::size_t>(column)], 0, 'f', 3);
  }
  styles += QStringLiteral(R"(<style:style style:name="ta1" style:family="table" style:master-page-name="Default">)"
                           R"(<style:table-properties)"
                           R"( table:display="true" style:writing-mode="lr-tb"/></style:style>)");
  // All 32 looks are declared, including combinations no cell uses, so every key a cell can
  // produce has a style.
  for (int key = 0; key < 32; ++key) styles += CellStyle(CellLook::FromKey(key));
  // The notes are for the screen only: protected and not printed.
  for (const int size : {10, 8}) {
    styles += QStringLiteral(
                  R"(<style:style style:name="note%1" style:family="table-cell" style:parent-style-name="Default">)"
                  R"(<style:table-cell-properties style:cell-protect="protected" style:print-content="false"/>)"
                  R"(<style:text-properties fo:font-size="%1pt"/></style:style>)")
                  .arg(size);
  }

  QString rows;
  // Rows 1 to 4 are an empty row, a note, an empty row and a smaller note. kHeaderRow − 5 more
  // empty rows then make the header row number kHeaderRow.
  rows += EmptyRows(1);
  rows +=
      NoteRow(QStringLiteral("note10"), QStringLiteral("NB:L'en-tête et pied de page contiennent le nom du fichier."));
  rows += EmptyRows(1);
  rows += NoteRow(QStringLiteral("note8"), QStringLiteral("(ceci sera masqué à l'impression.)"));
  rows += EmptyRows(kHeaderRow - 5);
  // Left and right edges go to the first and last of the eight columns. A bottom edge goes only
  // where the caller asks for it.
  const auto edges = [](int column, bool bottom) {
    CellLook look;
    look.leftEdge = column == 0;
    look.rightEdge = column == kColumnCount - 1;
    look.bottomEdge = bottom;
    return look;
  };
  rows += QStringLiteral("<table:table-row><table:table-cell/>");
  for (int column = 0; column < kColumnCount; ++column) {
    // Header cells get the bottom flag too. CellStyle draws their bottom border as part of the
    // header look.
    CellLook look = edges(column, true);
    look.header = true;
    rows += StringCell(look.StyleName(), ColumnTitles()[column]);
  }
  rows += QStringLiteral("</table:table-row>");
  for (std::size_t index = 0; index < scenes.size(); ++index) {
    const std::array<QString, kColumnCount> texts = RowTexts(scenes[index]);
    rows += QStringLiteral("<table:table-row><table:table-cell/>");
    for (int column = 0; column < kColumnCount; ++column) {
      // Only the last scene row gets the bottom edge. The shading alternates from the second scene
      // row: index 1, 3, 5 and so on.
      CellLook look = edges(column, index + 1 == scenes.size());
      look.shaded = (index + 1) % 2 == 0;
      rows += FormulaCell(look.StyleName(), texts[static_cast<std::size_t>(column)]);
    }
    rows += QStringLiteral("</table:table-row>");
  }

  QString columns = QStringLiteral(R"(<table:table-column table:default-cell-style-name="Default"/>)");
  for (int column = 0; column < kColumnCount; ++column)
    columns +=
        QStringLiteral(R"(<table:table-column table:style-name="co%1" table:default-cell-style-name="Default"/>)")
            .arg(column + 1);

  // The sheet is named after the video's base name, cleaned by SheetNameOf and then escaped.
  return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") +
          OpenDocumentNamespaces() + u'>' + kFontFaces + QStringLiteral("<office:automatic-styles>") + styles +
          QStringLiteral("</office:automatic-styles><office:body><office:spreadsheet>") +
          QStringLiteral(R"(<table:table table:name="%1" table:style-name="ta1">)")
              .arg(XmlEscaped(SheetNameOf(VideoBaseName()))) +
          columns + rows +
          QStringLiteral("</table:table></office:spreadsheet></office:body></office:document-content>\n"))
      .toUtf8();
}

// The page is landscape with 2 cm margins. The header shows the video's file name centred. The
// footer shows the file and credit lines on the left and a page number field with a page count on
// the right. The "1" in each field is the shown value until the count is recalculated.
QByteArray TWriteOoCalc::StylesXml() const {
  // This template is filled twice, once with the file line and once with the credit line, giving
  // two left-aligned footer paragraphs.
  const QString footerSpan = QStringLiteral(R"(<text:p><text:span text:style-name="Tfooter">%1</text:span></text:p>)");
  return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") +
          OpenDocumentNamespaces() + u'>' + kFontFaces +
          QStringLiteral(R"(<office:styles><style:default-style style:family="table-cell"><style:text-properties)"
                         R"( style:font-name="Arial" fo:font-size="10pt"/></style:default-style>)"
                         R"(<style:style style:name="Default" style:family="table-cell"/></office:styles>)"
                         R"(<office:automatic-styles><style:page-layout style:name="pm1">)"
                         R"(<style:page-layout-properties fo:page-width="29.7cm" fo:page-height="21cm")"
                         R"( style:print-orientation="landscape" fo:margin-top="2cm" fo:margin-bottom="2cm")"
                         R"( fo:margin-left="2cm")"
                         R"( fo:margin-right="2cm"/>)"
                         R"(<style:header-style><style:header-footer-properties fo:min-height="0.75cm")"
                         R"( fo:margin-bottom="0.25cm"/>)"
                         R"(</style:header-style>)"
                         R"(<style:footer-style><style:header-footer-properties fo:min-height="0.75cm")"
                         R"( fo:margin-top="0.25cm"/>)"
                         R"(</style:footer-style>)"
                         R"(</style:page-layout>)"
                         R"(<style:style style:name="Theader" style:family="text"><style:text-properties)"
                         R"( style:font-name="Arial")"
                         R"( fo:font-size="12pt" fo:color="%1"%2/></style:style>)"
                         R"(<style:style style:name="Tfooter" style:family="text"><style:text-properties)"
                         R"( style:font-name="Arial")"
                         R"( fo:font-size="8pt" fo:font-style="italic" fo:font-weight="normal"/></style:style>)"
                         R"(</office:automatic-styles><office:master-styles><style:master-page style:name="Default")"
                         R"( style:page-layout-name="pm1">)")
              .arg(ColourText(kBlue), BoldProperties()) +
          QStringLiteral(R"(<style:header style:display="true"><style:region-center><text:p><text:span)"
                         R"( text:style-name="Theader">)"
                         R"(%1</text:span></text:p></style:region-center></style:header>)"
                         R"(<style:header-left style:display="false"/>)")
              .arg(XmlEscaped(VideoFileName())) +
          QStringLiteral(R"(<style:footer style:display="true"><style:region-left>)") +
          footerSpan.arg(XmlEscaped(FileLine())) + footerSpan.arg(XmlEscaped(CreditLine())) +
          QStringLiteral(
              R"(</style:region-left><style:region-right><text:p>Page <text:page-number>1</text:page-number> sur)"
              R"( <text:page-count>1</text:page-count></text:p></style:region-right></style:footer>)"
              R"(<style:footer-left style:display="false"/></style:master-page></office:master-styles>)"
              R"(</office:document-styles>)"))
      .toUtf8();
}

}  // namespace kelvane
