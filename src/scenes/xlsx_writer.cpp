// The scene list workbook through libxlsxwriter: header row, scene rows, page header and footer, borders.
#include "scenes/xlsx_writer.h"

#include <xlsxwriter.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <array>
#include <map>

#include "scenes/c_numeric_locale.h"
#include "scenes/office_package.h"

namespace kelvane {
namespace {

// Columns B to I hold the scene texts.
constexpr lxw_col_t kFirstColumn = 1;
constexpr lxw_col_t kLastColumn = 8;
constexpr std::size_t kPageHeaderBytes = 255;

// The colours as the export names them in Excel's numbering (red + green x 256 + blue x 65536).
constexpr std::uint32_t kExcelBlue = 0xFF0000;
constexpr std::uint32_t kExcelPaleYellow = 0x80FAFA;
constexpr std::uint32_t kExcelGrey = 0xD0D0D0;

// Excel's colour number as the RGB value the file format wants.
constexpr lxw_color_t RgbOfExcelColour(std::uint32_t colour) {
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The look of one cell of the table (B7 to I on the last row).
struct CellLook {
  bool header = false;
  bool shaded = false;  // an even scene row
  bool leftEdge = false;
  bool rightEdge = false;
  bool bottomEdge = false;
  bool wrapped = false;  // the subtitle column

  int Key() const {
    return (header ? 1 : 0) | (shaded ? 2 : 0) | (leftEdge ? 4 : 0) | (rightEdge ? 8 : 0) | (bottomEdge ? 16 : 0) |
           (wrapped ? 32 : 0);
  }
};

class FormatCache {
 public:
  explicit FormatCache(lxw_workbook* workbook) : workbook_(workbook) {}

  lxw_format* Title() {
    if (!title_) {
      title_ = workbook_add_format(workbook_);
      format_set_font_color(title_, RgbOfExcelColour(kExcelBlue));
      format_set_font_size(title_, 12);
      format_set_bold(title_);
    }
    return title_;
  }

  lxw_format* Cell(const CellLook& look) {
    lxw_format*& format = cells_[look.Key()];
    if (format) return format;
    format = workbook_add_format(workbook_);
    if (look.header) {
      format_set_font_color(format, RgbOfExcelColour(kExcelBlue));
      format_set_bg_color(format, RgbOfExcelColour(kExcelPaleYellow));
      format_set_font_size(format, 12);
      format_set_bold(format);
      format_set_top(format, LXW_BORDER_THIN);
      format_set_bottom(format, LXW_BORDER_THIN);
    }
    if (look.shaded) format_set_bg_color(format, RgbOfExcelColour(kExcelGrey));
    if (look.leftEdge) format_set_left(format, LXW_BORDER_THIN);
    if (look.rightEdge) format_set_right(format, LXW_BORDER_THIN);
    if (look.bottomEdge) format_set_bottom(format, LXW_BORDER_THIN);
    if (look.wrapped) format_set_text_wrap(format);
    return format;
  }

 private:
  lxw_workbook* workbook_;
  lxw_format* title_ = nullptr;
  std::map<int, lxw_format*> cells_;
};

// The texts of a scene in the order of the columns B to I, without the control characters the
// library would copy into the workbook's XML as they are (which makes it unreadable).
std::array<QString, 8> RowTexts(const OfficeSceneEntry& scene) {
  return {QString::number(scene.number),         XmlCharactersOnly(scene.startText),
          XmlCharactersOnly(scene.endText),      XmlCharactersOnly(scene.durationText),
          XmlCharactersOnly(scene.datecodeText), XmlCharactersOnly(scene.timecodeText),
          XmlCharactersOnly(scene.title),        XmlCharactersOnly(scene.subtitle)};
}

// Column widths fitted to the texts, in the widths of the default font's digits.
std::array<double, 8> FittedWidths(const std::vector<OfficeSceneEntry>& scenes) {
  std::array<double, 8> widths{};
  const QStringList& titles = TOfficeSceneWriter::ColumnTitles();
  for (std::size_t column = 0; column < widths.size(); ++column)
    widths[column] = static_cast<double>(titles[static_cast<qsizetype>(column)].size()) * 1.3;  // bigger, bold
  for (const OfficeSceneEntry& scene : scenes) {
    const std::array<QString, 8> texts = RowTexts(scene);
    for (std::size_t column = 0; column < widths.size(); ++column)
      widths[column] = std::max(widths[column], static_cast<double>(texts[column].size()));
  }
  for (std::size_t column = 0; column < widths.size(); ++column)
    widths[column] = std::min(widths[column] + 2, column + 1 == widths.size() ? 50.0 : 80.0);
  return widths;
}

// Keeps the first failure of a series of writes.
class WriteResult {
 public:
  void Take(lxw_error error) {
    if (error != LXW_NO_ERROR && first_ == LXW_NO_ERROR) first_ = error;
  }
  lxw_error First() const { return first_; }

 private:
  lxw_error first_ = LXW_NO_ERROR;
};

}  // namespace

QString PageHeaderText(const QString& prefix, const QString& path, const QString& suffix) {
  const auto bytes = [&](const QString& middle) {
    return static_cast<std::size_t>((prefix + middle + suffix).toUtf8().size());
  };
  QString escaped = QString(path).replace(QStringLiteral("&"), QStringLiteral("&&"));
  if (bytes(escaped) <= kPageHeaderBytes) return prefix + escaped + suffix;
  const QString ellipsis = QStringLiteral("…");
  QString tail = path;
  while (!tail.isEmpty()) {
    tail.remove(0, tail.size() > 1 && tail[0].isHighSurrogate() ? 2 : 1);
    escaped = ellipsis + QString(tail).replace(QStringLiteral("&"), QStringLiteral("&&"));
    // A doubled "&" is never cut in two: the path is shortened before it is escaped.
    if (bytes(escaped) <= kPageHeaderBytes) return prefix + escaped + suffix;
  }
  return prefix + suffix;
}

std::optional<OfficeConversion> TWriteExcel::WantedConversion(const QString&) const {
  if (Options().excelFormat == 0) return std::nullopt;
  return OfficeConversion{QStringLiteral("xls"), QStringLiteral("MS Excel 97")};
}

bool TWriteExcel::WriteDocument(const QString& path, QString* errorText) {
  // The library prints the widths and margins with the C library: in the dotted form the file
  // format wants, whatever the user's locale.
  const CNumericLocale numbers;
  lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
  if (!workbook) {
    *errorText = QStringLiteral("Impossible de créer le classeur %1").arg(path);
    return false;
  }
  WriteResult result;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Feuil1");
  FormatCache formats(workbook);
  const QString video = XmlCharactersOnly(VideoPath()).toLower();

  // Page: the video in the centre of the header; on the left of the footer, the file line on three
  // lines; the page numbers on the right ("&N" is the number of pages in the header language).
  result.Take(worksheet_set_header(sheet, PageHeaderText(QStringLiteral("&C"), video, {}).toUtf8().constData()));
  result.Take(worksheet_set_footer(sheet, PageHeaderText(QStringLiteral("&LListe des scènes du fichier:\n"), video,
                                                         u'\n' + ExportedByLine() + QStringLiteral("&RPage &P sur &N"))
                                              .toUtf8()
                                              .constData()));
  worksheet_set_landscape(sheet);
  // Room under the table for the three lines of the footer (the other margins keep their defaults).
  worksheet_set_margins(sheet, -1, -1, -1, 1.1);

  result.Take(worksheet_write_string(sheet, 3, 0, video.toUtf8().constData(), formats.Title()));

  const std::vector<OfficeSceneEntry>& scenes = Scenes();
  const lxw_row_t headerRow = kHeaderRow - 1;
  const lxw_row_t lastRow = headerRow + static_cast<lxw_row_t>(scenes.size());
  const QStringList& titles = ColumnTitles();
  for (lxw_col_t column = kFirstColumn; column <= kLastColumn; ++column) {
    CellLook look;
    look.header = true;
    look.leftEdge = column == kFirstColumn;
    look.rightEdge = column == kLastColumn;
    result.Take(worksheet_write_string(sheet, headerRow, column, titles[column - kFirstColumn].toUtf8().constData(),
                                       formats.Cell(look)));
  }
  for (std::size_t index = 0; index < scenes.size(); ++index) {
    const lxw_row_t row = headerRow + 1 + static_cast<lxw_row_t>(index);
    const std::array<QString, 8> texts = RowTexts(scenes[index]);
    for (lxw_col_t column = kFirstColumn; column <= kLastColumn; ++column) {
      CellLook look;
      look.shaded = (index + 1) % 2 == 0;
      look.leftEdge = column == kFirstColumn;
      look.rightEdge = column == kLastColumn;
      look.bottomEdge = row == lastRow;
      look.wrapped = column == kLastColumn;
      const QString& text = texts[column - kFirstColumn];
      // The result is stored with the formula, so that a reader that does not calculate shows it.
      result.Take(worksheet_write_formula_str(sheet, row, column, TextFormula(text).toUtf8().constData(),
                                              formats.Cell(look), text.toUtf8().constData()));
    }
  }
  result.Take(worksheet_write_string(sheet, lastRow + 2, 0, FinishedLine().toUtf8().constData(), nullptr));

  const std::array<double, 8> widths = FittedWidths(scenes);
  for (lxw_col_t column = kFirstColumn; column <= kLastColumn; ++column)
    result.Take(worksheet_set_column(sheet, column, column, widths[column - kFirstColumn], nullptr));

  errno = 0;
  const lxw_error closed = workbook_close(workbook);
  const int systemError = errno;
  const lxw_error failure = result.First() != LXW_NO_ERROR ? result.First() : closed;
  if (failure != LXW_NO_ERROR) {
    // The system's reason when the file could not be written (a full disk ...), else the library's.
    *errorText = closed != LXW_NO_ERROR && systemError != 0
                     ? FileFailureText(DestinationPath(), {systemError, std::generic_category()})
                     : DestinationPath() + QStringLiteral(" : ") + QString::fromUtf8(lxw_strerror(failure));
    return false;
  }
  return true;
}

}  // namespace kelvane
