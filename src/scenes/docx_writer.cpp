// The scene cards as an Office Open XML word-processing package: title, card table, pictures, footer.
#include "scenes/docx_writer.h"

#include <QDateTime>
#include <algorithm>

#include "scenes/odt_writer.h"
#include "scenes/office_package.h"

namespace kelvane {
namespace {

// Twips are twentieths of a point, so 120 × 20 = 2400. The grid columns and every cell's width
// both use this value, which makes the four-card table 480 points wide.
constexpr int kColumnTwips = 120 * 20;  // 120 points
// The widest picture a card holds: the column less the cell margins (108 points).
constexpr std::int64_t kPictureWidthEmu = 108 * 12700;
// There are 914400 EMU in an inch, and 914400 / 96 = 9525. So a 100-pixel-wide thumbnail is 952500
// EMU wide before Picture caps it.
constexpr std::int64_t kEmuPerPixel = 9525;  // at 96 pixels per inch

// These namespaces go on the root of both the document part and the footer part. The r prefix
// carries the relationship ids used by r:embed and r:id. The wp, a and pic prefixes are needed by
// the inline drawings that Picture emits.
const QString kWordNamespaces =
    QStringLiteral(R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                   R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                   R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                   R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                   R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")");

// This declaration is prefixed to every XML part that TWriteWord builds: content types, both
// relationship parts, core properties, settings, document and footer.
const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

// Arial, 8 points (the size is counted in half points).
const QString kCardRun = QStringLiteral(R"(<w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/>)"
                                        R"(<w:sz w:val="16"/><w:szCs w:val="16"/></w:rPr>)");

// A relationship of a package part; `type` is the last part of the relationship type's name.
QString Relationship(const QString& id, const QString& typeBase, const QString& type, const QString& target) {
  // The multi-argument arg fills all four places in one pass, so an id or target that contains
  // "%1" is not substituted again. For example, ("rId1", kDocumentRelationships, "officeDocument",
  // "word/document.xml") gives Type ".../relationships/officeDocument".
  return QStringLiteral(R"(<Relationship Id="%1" Type="%2/%3" Target="%4"/>)").arg(id, typeBase, type, target);
}

// This is the type base for relationships to the main document, its footer, its settings and its
// images.
const QString kDocumentRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// This serves both as the xmlns of every Relationships root and as the type base of the
// core-properties relationship.
const QString kPackageRelationships = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// The table's borders: a thin black line around and between the cells.
QString TableBorders() {
  // Border w:sz is counted in eighths of a point, so 4 gives a half-point line. The same line is
  // used on the four outer edges and the inner horizontal and vertical rules.
  QString borders = QStringLiteral("<w:tblBorders>");
  // Each edge name becomes its own element, e.g. <w:insideV .../>.
  for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"})
    borders +=
        QStringLiteral(R"(<w:%1 w:val="single" w:sz="4" w:space="0" w:color="000000"/>)").arg(QLatin1String(edge));
  return borders + QStringLiteral("</w:tblBorders>");
}

// The text is escaped here, so callers pass raw text. xml:space="preserve" keeps leading and
// trailing spaces that Word would otherwise drop.
QString TextElement(const QString& text) {
  return QStringLiteral(R"(<w:t xml:space="preserve">%1</w:t>)").arg(XmlEscaped(text));
}

// Scene index 0 gives "rIdPicture1". Picture's r:embed and RelationshipsXml's Id are both built
// with this, which is what ties each drawing to its media file.
QString PictureRelationship(std::size_t index) { return QStringLiteral("rIdPicture%1").arg(index + 1); }

// The thumbnail is sized at 96 pixels per inch, capped at kPictureWidthEmu, and the height is
// scaled to keep the aspect ratio. A 320×240 thumbnail is 3048000 EMU wide naturally, is capped to
// 1371600, and gets height 1371600 × 240 / 320 = 1028700. A 100×50 thumbnail stays at 952500 ×
// 476250.
QString Picture(const OfficeSceneEntry& scene, std::size_t index) {
  const std::int64_t naturalWidth = scene.thumbnailSize.width() * kEmuPerPixel;
  const std::int64_t width = std::min(kPictureWidthEmu, naturalWidth);
  // std::max(1, …) keeps the division defined even for a zero width. PictureCell only calls this
  // for a non-empty size.
  const std::int64_t height = width * scene.thumbnailSize.height() / std::max(1, scene.thumbnailSize.width());
  // The id is index + 1 and serves as both the docPr id and the cNvPr id. Each scene index is used
  // once, so every drawing in the document gets a distinct id.
  const QString id = QString::number(index + 1);
  return QStringLiteral(
             R"(<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="%1" cy="%2"/>)"
             R"(<wp:docPr id="%3" name="Vignette %3"/><wp:cNvGraphicFramePr><a:graphicFrameLocks)"
             R"( noChangeAspect="1"/>)"
             R"(</wp:cNvGraphicFramePr>)"
             R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
             R"(<pic:nvPicPr><pic:cNvPr id="%3" name="scene%3.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
             R"(<pic:blipFill><a:blip r:embed="%4"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
             R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="%1" cy="%2"/></a:xfrm><a:prstGeom prst="rect">)"
             R"(<a:avLst/></a:prstGeom></pic:spPr>)"
             R"(</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)")
      .arg(QString::number(width), QString::number(height), id, PictureRelationship(index));
}

// The type "dxa" means the width is given in twips, matching the grid columns.
QString Cell(const QString& content) {
  return QStringLiteral(R"(<w:tc><w:tcPr><w:tcW w:w="%1" w:type="dxa"/></w:tcPr>%2</w:tc>)")
      .arg(QString::number(kColumnTwips), content);
}

// A table cell needs at least one paragraph, so unused card slots get an empty one.
QString EmptyCell() { return Cell(QStringLiteral("<w:p/>")); }

// The number row of a card: kept on the page of the picture row below it.
QString NumberCell(const OfficeSceneEntry& scene) {
  // The 8-point run style is applied to the "Scène n°" plus number text.
  return Cell(QStringLiteral("<w:p><w:pPr><w:keepNext/></w:pPr><w:r>") + kCardRun +
              TextElement(QStringLiteral("Scène n°") + QString::number(scene.number)) + QStringLiteral("</w:r></w:p>"));
}

// The picture paragraph appears only when the scene has PNG bytes and a non-empty size. The six
// text lines always follow in one run, so an empty field still leaves its blank line. For example,
// start "0:00:00" and end "0:00:05" make the first line "0:00:00 - 0:00:05".
QString PictureCell(const OfficeSceneEntry& scene, std::size_t index) {
  QString content;
  if (!scene.thumbnailPng.isEmpty() && !scene.thumbnailSize.isEmpty())
    content += QStringLiteral("<w:p>") + Picture(scene, index) + QStringLiteral("</w:p>");
  const QStringList lines = {scene.startText + QStringLiteral(" - ") + scene.endText,
                             QStringLiteral("Durée = ") + scene.durationText,
                             scene.datecodeText,
                             scene.timecodeText,
                             scene.title,
                             scene.subtitle};
  content += QStringLiteral("<w:p><w:r>") + kCardRun;
  for (qsizetype line = 0; line < lines.size(); ++line) {
    // A break goes before every line except the first, so the six lines need five breaks and there
    // is no trailing empty line.
    if (line > 0) content += QStringLiteral("<w:br/>");
    content += TextElement(lines[line]);
  }
  content += QStringLiteral("</w:r></w:p>");
  return Cell(content);
}

// cantSplit stops Word from breaking one row of a card across two pages.
QString Row(const QString& cells) {
  return QStringLiteral("<w:tr><w:trPr><w:cantSplit/></w:trPr>") + cells + QStringLiteral("</w:tr>");
}

}  // namespace

std::optional<OfficeConversion> TWriteWord::WantedConversion(const QString& destinationPath) const {
  if (!destinationPath.endsWith(QStringLiteral(".doc"), Qt::CaseInsensitive)) return std::nullopt;
  return OfficeConversion{QStringLiteral("doc"), QStringLiteral("MS Word 97")};
}

// The && chain stops at the first part that fails, and later parts and Close are then skipped. On
// failure errorText receives the package's message, so it must not be null. The core properties
// take the file line as title and the current UTC time in ISO form.
bool TWriteWord::WriteDocument(const QString& path, QString* errorText) {
  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  OfficePackage package;
  bool written =
      package.Open(path) && package.AddDeflated(QStringLiteral("[Content_Types].xml"), ContentTypesXml()) &&
      package.AddDeflated(
          QStringLiteral("_rels/.rels"),
          (kXmlDeclaration + QStringLiteral(R"(<Relationships xmlns="%1">)").arg(kPackageRelationships) +
           Relationship(QStringLiteral("rId1"), kDocumentRelationships, QStringLiteral("officeDocument"),
                        QStringLiteral("word/document.xml")) +
           Relationship(QStringLiteral("rId2"), kPackageRelationships, QStringLiteral("metadata/core-properties"),
                        QStringLiteral("docProps/core.xml")) +
           QStringLiteral("</Relationships>"))
              .toUtf8()) &&
      package.AddDeflated(
          QStringLiteral("docProps/core.xml"),
          (kXmlDeclaration +
           QStringLiteral(R"(<cp:coreProperties)"
                          R"( xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
                          R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
                          R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
                          R"(<dc:title>%1</dc:title><dc:creator>Kelvane</dc:creator><dcterms:created)"
                          R"( xsi:type="dcterms:W3CDTF">)"
                          R"(%2</dcterms:created></cp:coreProperties>)")
               .arg(XmlEscaped(FileLine()), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)))
              .toUtf8()) &&
      package.AddDeflated(QStringLiteral("word/document.xml"), DocumentXml()) &&
      package.AddDeflated(QStringLiteral("word/_rels/document.xml.rels"), RelationshipsXml()) &&
      package.AddDeflated(QStringLiteral("word/footer1.xml"), FooterXml()) &&
      package.AddDeflated(
          QStringLiteral("word/settings.xml"),
          (kXmlDeclaration +
           QStringLiteral(
               R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:view)"
               R"( w:val="print"/></w:settings>)"))
              .toUtf8());
  // Only scenes with PNG bytes get a media file. The name is built from the same index as in
  // RelationshipsXml, where it is relative to word/, so "word/media/…" here and "media/…" there
  // name the same part. The PNGs are added as stored entries, unlike the deflated XML parts.
  for (std::size_t index = 0; written && index < scenes.size(); ++index)
    if (!scenes[index].thumbnailPng.isEmpty())
      written = package.AddStored(ScenePictureName(QStringLiteral("word/media"), index), scenes[index].thumbnailPng);
  // Close runs only when every part was added, and its own failure also sets the error text.
  written = written && package.Close();
  if (!written) *errorText = package.ErrorText();
  return written;
}

// The defaults by extension cover every .rels part, every generic .xml part and every PNG picture.
// The overrides give the four named parts their specific types, so any new XML part also needs an
// Override here.
QByteArray TWriteWord::ContentTypesXml() const {
  return (kXmlDeclaration +
          QStringLiteral(
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
              R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
              R"(<Default Extension="xml" ContentType="application/xml"/>)"
              R"(<Default Extension="png" ContentType="image/png"/>)"
              R"(<Override PartName="/word/document.xml")"
              R"( ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
              R"(<Override PartName="/word/footer1.xml")"
              R"( ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"
              R"(<Override PartName="/word/settings.xml")"
              R"( ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
              R"(<Override PartName="/docProps/core.xml")"
              R"( ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
              R"(</Types>)"))
      .toUtf8();
}

// rIdFooter must match the footerReference written in DocumentXml's sectPr. An image relationship
// is added only for scenes with PNG bytes, which is the same test WriteDocument uses to store the
// media, so every Target exists.
QByteArray TWriteWord::RelationshipsXml() const {
  QString relationships = kXmlDeclaration + QStringLiteral(R"(<Relationships xmlns="%1">)").arg(kPackageRelationships) +
                          Relationship(QStringLiteral("rIdFooter"), kDocumentRelationships, QStringLiteral("footer"),
                                       QStringLiteral("footer1.xml")) +
                          Relationship(QStringLiteral("rIdSettings"), kDocumentRelationships,
                                       QStringLiteral("settings"), QStringLiteral("settings.xml"));
  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  for (std::size_t index = 0; index < scenes.size(); ++index) {
    if (scenes[index].thumbnailPng.isEmpty()) continue;
    relationships += Relationship(PictureRelationship(index), kDocumentRelationships, QStringLiteral("image"),
                                  ScenePictureName(QStringLiteral("media"), index));
  }
  return (relationships + QStringLiteral("</Relationships>")).toUtf8();
}

// The footer differs from kCardRun only by italics: Arial, 8 points, italic. It holds the file
// line and the credit line on two lines of one paragraph.
QByteArray TWriteWord::FooterXml() const {
  const QString run = QStringLiteral(R"(<w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/>)"
                                     R"(<w:i/><w:iCs/><w:sz w:val="16"/><w:szCs w:val="16"/></w:rPr>)");
  return (kXmlDeclaration + QStringLiteral("<w:ftr") + kWordNamespaces + QStringLiteral("><w:p><w:r>") + run +
          TextElement(FileLine()) + QStringLiteral("<w:br/>") + TextElement(CreditLine()) +
          QStringLiteral("</w:r></w:p></w:ftr>"))
      .toUtf8();
}

// The body holds the title, an empty paragraph, the card table when there are rows, and finally
// the section properties, which must come last in the body.
QByteArray TWriteWord::DocumentXml() const {
  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  // The title: centred, Arial bold, dark red, 16 points; then an empty paragraph before the table.
  QString body =
      QStringLiteral(R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:rPr>)"
                     R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/>)"
                     R"(<w:b/><w:bCs/><w:color w:val="800000"/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr>)") +
      TextElement(VideoFileName()) + QStringLiteral("</w:r></w:p><w:p/>");
  // Two rows per four scenes; the table grows with the scenes actually added.
  const std::size_t cardRows =
      (std::max(scenes.size(), static_cast<std::size_t>(ExpectedSceneCount())) + kCardsPerRow - 1) / kCardsPerRow;
  // With no scenes and no expected count, the number of card rows is 0 and no table is written.
  // For example, 5 scenes and 3 expected give (5 + 3) / 4 = 2 card rows, which is 4 table rows,
  // and slots 5 to 7 are empty cells.
  if (cardRows > 0) {
    // The table width is automatic, but the fixed layout makes Word keep the 2400-twip grid
    // columns instead of fitting them to the content.
    body += QStringLiteral(R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/>)") + TableBorders() +
            QStringLiteral(R"(<w:tblLayout w:type="fixed"/></w:tblPr><w:tblGrid>)");
    for (int column = 0; column < kCardsPerRow; ++column)
      body += QStringLiteral(R"(<w:gridCol w:w="%1"/>)").arg(kColumnTwips);
    body += QStringLiteral("</w:tblGrid>");
    for (std::size_t cardRow = 0; cardRow < cardRows; ++cardRow) {
      QString numbers;
      QString pictures;
      for (std::size_t column = 0; column < kCardsPerRow; ++column) {
        // The index counts across and then down. Card row 1, column 2 gives index 6, the seventh
        // scene.
        const std::size_t index = cardRow * kCardsPerRow + column;
        numbers += index < scenes.size() ? NumberCell(scenes[index]) : EmptyCell();
        // The picture cell receives the scene's index so its drawing points at that scene's
        // relationship id.
        pictures += index < scenes.size() ? PictureCell(scenes[index], index) : EmptyCell();
      }
      // Each card row becomes two table rows: the numbers first, kept with the pictures by
      // keepNext.
      body += Row(numbers) + Row(pictures);
    }
    body += QStringLiteral("</w:tbl><w:p/>");
  }
  // The footer reference uses the id rIdFooter from RelationshipsXml. The page size and margins
  // are in twips.
  body += QStringLiteral(
      R"(<w:sectPr><w:footerReference w:type="default" r:id="rIdFooter"/><w:pgSz w:w="11906" w:h="16838"/>)"
      R"(<w:pgMar w:top="1417" w:right="1417" w:bottom="1417" w:left="1417" w:header="708" w:footer="708")"
      R"( w:gutter="0"/></w:sectPr>)");
  return (kXmlDeclaration + QStringLiteral("<w:document") + kWordNamespaces + QStringLiteral("><w:body>") + body +
          QStringLiteral("</w:body></w:document>"))
      .toUtf8();
}

}  // namespace kelvane
