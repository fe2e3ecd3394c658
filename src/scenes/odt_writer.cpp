// The scene cards as an OpenDocument text package: title, card table with pictures, footer.
#include "scenes/odt_writer.h"

#include <algorithm>

#include "scenes/office_package.h"

namespace kelvane {
namespace {

// The media type goes both into the uncompressed "mimetype" entry and into the manifest's root
// entry, through BeginOpenDocumentPackage.
const QString kMediaType = QStringLiteral("application/vnd.oasis.opendocument.text");
// Every card column is 120 points wide; a picture fills the card less its margins.
constexpr double kColumnWidthCm = 120.0 * 2.54 / 72.0;
// Upper bound on a picture's width: at 96 pixels per inch, any thumbnail of 144 pixels or more is
// drawn 3.8 cm wide.
constexpr double kPictureWidthCm = 3.8;
// The title's colour: dark red.
const QString kTitleColour = QStringLiteral("#800000");

// Three decimals followed by the unit: the column width 120 × 2.54 / 72 = 4.2333… becomes
// "4.233cm".
QString Centimetres(double value) { return QString::number(value, 'f', 3) + QStringLiteral("cm"); }

// Each line of a card is a paragraph in the small "Pcard" style defined in ContentXml. The text is
// escaped, so markup characters in a title cannot break content.xml.
QString Paragraph(const QString& text) {
  return QStringLiteral(R"(<text:p text:style-name="Pcard">%1</text:p>)").arg(XmlEscaped(text));
}

// The picture path must be the very name WriteDocument stores the PNG under, so both go through
// ScenePictureName with "Pictures".
QString PictureFrame(const OfficeSceneEntry& scene, std::size_t index) {
  // Without PNG data, or with a zero or negative size, the cell gets an empty paragraph. This also
  // keeps the later division by the width away from zero.
  if (scene.thumbnailPng.isEmpty() || scene.thumbnailSize.isEmpty())
    return QStringLiteral(R"(<text:p text:style-name="Pcard"/>)");
  // Pixels are taken at 96 per inch and capped. A 160 × 120 thumbnail gives 160 × 2.54 / 96 ≈
  // 4.233 cm, so its width is 3.8 cm.
  const double width = std::min(kPictureWidthCm, scene.thumbnailSize.width() * 2.54 / 96.0);
  // The height keeps the thumbnail's proportions: 3.8 × 120 / 160 = 2.85 cm, written as "2.850cm".
  const double height = width * scene.thumbnailSize.height() / scene.thumbnailSize.width();
  // Anchored as a character inside the paragraph. The frame name counts from 1, while `index`
  // counts from 0.
  return QStringLiteral(R"(<text:p text:style-name="Pcard">)"
                        R"(<draw:frame draw:style-name="fr1" draw:name="Vignette %1" text:anchor-type="as-char")"
                        R"( svg:width="%2" svg:height="%3" draw:z-index="0">)"
                        R"(<draw:image xlink:href="%4" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/>)"
                        R"(</draw:frame></text:p>)")
      .arg(QString::number(index + 1), Centimetres(width), Centimetres(height),
           ScenePictureName(QStringLiteral("Pictures"), index));
}

// One card: a table of three rows in one column that is never split.
QString Card(const OfficeSceneEntry& scene, std::size_t index) {
  // Template of one row holding a single "Ccard" cell. QString::arg fills %1 with paragraphs
  // already built and does not scan that inserted text again for placeholders.
  const QString row =
      QStringLiteral(R"(<table:table-row table:style-name="Rcard"><table:table-cell table:style-name="Ccard")"
                     R"( office:value-type="string">%1</table:table-cell></table:table-row>)");
  // The third row stacks six paragraphs: the start and end joined by " - ", then the duration,
  // datecode, timecode, title and subtitle. An empty field still yields an empty paragraph, so
  // every card has the same number of lines.
  const QString texts = Paragraph(scene.startText + QStringLiteral(" - ") + scene.endText) +
                        Paragraph(QStringLiteral("Durée = ") + scene.durationText) + Paragraph(scene.datecodeText) +
                        Paragraph(scene.timecodeText) + Paragraph(scene.title) + Paragraph(scene.subtitle);
  // Each card table gets a distinct name from the 1-based index ("Scène1", "Scène2" ...). Its
  // single "Kcard" column is the grid column less 0.15 cm.
  return QStringLiteral(R"(<table:table table:name="Scène%1" table:style-name="Tcard"><table:table-column)"
                        R"( table:style-name="Kcard"/>)")
             .arg(index + 1) +
         row.arg(Paragraph(QStringLiteral("Scène n°") + QString::number(scene.number))) +
         row.arg(PictureFrame(scene, index)) + row.arg(texts) + QStringLiteral("</table:table>");
}

// Declared in both content.xml and styles.xml, since styles in each file name the "Arial" face.
const QString kFontFaces =
    QStringLiteral(R"(<office:font-face-decls><style:font-face style:name="Arial" svg:font-family="Arial")"
                   R"( style:font-family-generic="swiss" style:font-pitch="variable"/></office:font-face-decls>)");

}  // namespace

// The number counts from 1 and is padded with zeros to at least four digits. Index 0 gives
// "Pictures/scene0001.png" and index 12344 gives "Pictures/scene12345.png", so names stay distinct
// past 9999.
QString ScenePictureName(const QString& folder, std::size_t index) {
  return QStringLiteral("%1/scene%2.png").arg(folder).arg(index + 1, 4, 10, QLatin1Char('0'));
}

// Entries are added in this order: mimetype and manifest, then the three XML parts, then the
// pictures. `errorText` must be non-null, since it is written without a check when any step fails.
bool TWriteOoWriter::WriteDocument(const QString& path, QString* errorText) {
  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  // The manifest lists only the scenes that have PNG data, which are exactly the ones the loop
  // below stores.
  QStringList pictures;
  for (std::size_t index = 0; index < scenes.size(); ++index)
    if (!scenes[index].thumbnailPng.isEmpty()) pictures.append(ScenePictureName(QStringLiteral("Pictures"), index));
  OfficePackage package;
  // The && chain stops at the first failure, and none of the later entries or pictures are added.
  // OfficePackage keeps the message of that failure.
  bool written = package.Open(path) && BeginOpenDocumentPackage(package, kMediaType, pictures) &&
                 package.AddDeflated(QStringLiteral("content.xml"), ContentXml()) &&
                 package.AddDeflated(QStringLiteral("styles.xml"), StylesXml()) &&
                 package.AddDeflated(QStringLiteral("meta.xml"), OpenDocumentMeta(FileLine()));
  // PNG pictures are compressed already: they are stored as they are.
  for (std::size_t index = 0; written && index < scenes.size(); ++index)
    if (!scenes[index].thumbnailPng.isEmpty())
      written = package.AddStored(ScenePictureName(QStringLiteral("Pictures"), index), scenes[index].thumbnailPng);
  // Close assembles the archive in memory and only then writes the file. It is skipped once a step
  // has failed, so nothing reaches `path` unless every entry was added.
  written = written && package.Close();
  if (!written) *errorText = package.ErrorText();
  return written;
}

QByteArray TWriteOoWriter::ContentXml() const {
  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  // Two style sets: "Tcards", "Kcards", "Rcards" and "Ccards" for the outer grid, and the "…card"
  // ones for each card's own table. The grid is 4 × 4.233 = 16.933 cm wide and may break between
  // rows, while a card table may not. Both kinds of row keep together, so a card is not split
  // across pages.
  const QString styles =
      QStringLiteral(R"(<style:style style:name="Ptitle" style:family="paragraph" style:parent-style-name="Standard">)"
                     R"(<style:paragraph-properties fo:text-align="center"/>)"
                     R"(<style:text-properties style:font-name="Arial" fo:font-size="16pt" fo:font-weight="bold")"
                     R"( style:font-weight-asian="bold" style:font-weight-complex="bold" fo:color="%1"/></style:style>)"
                     R"(<style:style style:name="Tcards" style:family="table"><style:table-properties style:width="%2")"
                     R"( table:align="center" style:may-break-between-rows="true"/></style:style>)"
                     R"(<style:style style:name="Kcards" style:family="table-column"><style:table-column-properties)"
                     R"( style:column-width="%3"/></style:style>)"
                     R"(<style:style style:name="Rcards" style:family="table-row"><style:table-row-properties)"
                     R"( fo:keep-together="always"/></style:style>)"
                     R"(<style:style style:name="Ccards" style:family="table-cell"><style:table-cell-properties)"
                     R"( fo:padding="0.075cm" fo:border="0.05pt solid #000000"/></style:style>)"
                     R"(<style:style style:name="Tcard" style:family="table"><style:table-properties style:width="%4")"
                     R"( table:align="margins" style:may-break-between-rows="false"/></style:style>)"
                     R"(<style:style style:name="Kcard" style:family="table-column"><style:table-column-properties)"
                     R"( style:column-width="%4"/></style:style>)"
                     R"(<style:style style:name="Rcard" style:family="table-row"><style:table-row-properties)"
                     R"( fo:keep-together="always"/></style:style>)"
                     R"(<style:style style:name="Ccard" style:family="table-cell"><style:table-cell-properties)"
                     R"( fo:padding="0.05cm")"
                     R"( fo:border="none"/></style:style>)"
                     R"(<style:style style:name="Pcard" style:family="paragraph" style:parent-style-name="Standard">)"
                     R"(<style:paragraph-properties fo:text-align="start"/>)"
                     R"(<style:text-properties style:font-name="Arial" fo:font-size="8pt"/></style:style>)"
                     R"(<style:style style:name="fr1" style:family="graphic"><style:graphic-properties)"
                     R"( style:vertical-pos="top")"
                     R"( style:vertical-rel="baseline"/></style:style>)")
          .arg(kTitleColour, Centimetres(kColumnWidthCm * kCardsPerRow), Centimetres(kColumnWidthCm),
               Centimetres(kColumnWidthCm - 0.15));

  // The title is the escaped video file name in the centred, bold, 16 pt "Ptitle" style, coloured
  // kTitleColour.
  QString body = QStringLiteral(R"(<text:p text:style-name="Ptitle">%1</text:p>)").arg(XmlEscaped(VideoFileName()));
  // Without scenes, only the title and the trailing empty paragraph are written, with no empty
  // table.
  if (!scenes.empty()) {
    body += QStringLiteral(R"(<table:table table:name="Scènes" table:style-name="Tcards"><table:table-column)"
                           R"( table:style-name="Kcards")"
                           R"( table:number-columns-repeated="%1"/>)")
                .arg(kCardsPerRow);
    for (std::size_t index = 0; index < scenes.size(); ++index) {
      // A row opens before indexes 0, 4, 8 … and closes after indexes 3, 7, 11 …
      if (index % kCardsPerRow == 0) body += QStringLiteral(R"(<table:table-row table:style-name="Rcards">)");
      // Each grid cell holds a card's own table followed by an empty paragraph.
      body += QStringLiteral(R"(<table:table-cell table:style-name="Ccards" office:value-type="string">)") +
              Card(scenes[index], index) + QStringLiteral("<text:p/></table:table-cell>");
      if (index % kCardsPerRow == kCardsPerRow - 1) body += QStringLiteral("</table:table-row>");
    }
    // The last row is completed with empty cells.
    if (scenes.size() % kCardsPerRow != 0) {
      // Pads the open row. With 6 scenes, 6 % 4 = 2, so cells 2 and 3 are added empty before the
      // row closes. With 8 scenes the loop already closed the last row and this block is skipped.
      for (std::size_t rest = scenes.size() % kCardsPerRow; rest < kCardsPerRow; ++rest)
        body += QStringLiteral(R"(<table:table-cell table:style-name="Ccards" office:value-type="string"><text:p/>)"
                               R"(</table:table-cell>)");
      body += QStringLiteral("</table:table-row>");
    }
    body += QStringLiteral("</table:table>");
  }
  body += QStringLiteral("<text:p/>");

  // The namespaces and the shared font face come before the automatic styles. The result is UTF-8,
  // matching the XML declaration.
  return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") +
          OpenDocumentNamespaces() + u'>' + kFontFaces + QStringLiteral("<office:automatic-styles>") + styles +
          QStringLiteral("</office:automatic-styles><office:body><office:text>") + body +
          QStringLiteral("</office:text></office:body></office:document-content>\n"))
      .toUtf8();
}

// A4 portrait with 2 cm margins leaves 21 − 2 − 2 = 17 cm for text, so the footer's tab stops at
// 8.5 cm (centre) and 17 cm (right) fall at its middle and right edge. The footer holds the file
// line, a line break and the credit line, and two tabs then carry "Page N sur M" to the right
// stop. Both lines are escaped before insertion.
QByteArray TWriteOoWriter::StylesXml() const {
  return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") +
          OpenDocumentNamespaces() + u'>' + kFontFaces +
          QStringLiteral(
              R"(<office:styles><style:style style:name="Standard" style:family="paragraph" style:class="text"/>)"
              R"(<style:style style:name="Header" style:family="paragraph" style:parent-style-name="Standard")"
              R"( style:class="extra"/>)"
              R"(<style:style style:name="Footer" style:family="paragraph" style:parent-style-name="Standard")"
              R"( style:class="extra">)"
              R"(<style:paragraph-properties><style:tab-stops><style:tab-stop style:position="8.5cm")"
              R"( style:type="center"/><style:tab-stop style:position="17cm" style:type="right"/></style:tab-stops>)"
              R"(</style:paragraph-properties>)"
              R"(<style:text-properties style:font-name="Arial" fo:font-size="8pt" fo:font-style="italic")"
              R"( fo:font-weight="normal"/></style:style></office:styles>)"
              R"(<office:automatic-styles><style:page-layout style:name="pm1">)"
              R"(<style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" style:num-format="1")"
              R"( style:print-orientation="portrait" fo:margin-top="2cm" fo:margin-bottom="2cm")"
              R"( fo:margin-left="2cm")"
              R"( fo:margin-right="2cm"/>)"
              R"(<style:header-style><style:header-footer-properties fo:min-height="0cm")"
              R"( fo:margin-bottom="0.25cm"/>)"
              R"(</style:header-style>)"
              R"(<style:footer-style><style:header-footer-properties fo:min-height="0cm" fo:margin-top="0.25cm"/>)"
              R"(</style:footer-style>)"
              R"(</style:page-layout></office:automatic-styles>)"
              R"(<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">)"
              R"(<style:header><text:p text:style-name="Header"/></style:header>)"
              R"(<style:footer><text:p text:style-name="Footer">%1<text:line-break/>%2<text:tab/><text:tab/>Page)"
              R"( <text:page-number style:num-format="1" text:select-page="current">1</text:page-number> sur)"
              R"( <text:page-count style:num-format="1">1</text:page-count></text:p></style:footer>)"
              R"(</style:master-page></office:master-styles></office:document-styles>)")
              .arg(XmlEscaped(FileLine()), XmlEscaped(CreditLine())))
      .toUtf8();
}

}  // namespace kelvane
