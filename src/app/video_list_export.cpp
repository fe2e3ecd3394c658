// The video list export: column values, the CSV file and the spreadsheet.
#include "app/video_list_export.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "formats/date_format.h"
#include "formats/temporary_files.h"
#include "list/video_record.h"
#include "scenes/c_numeric_locale.h"
#include "scenes/office_package.h"

namespace kelvane {

namespace {

QString Format(const char* pattern, TDateTime value) {
  return QString::fromStdString(FormatDateTime(pattern, value, *UserRegionalSettings()));
}

// The suffix of the DV layout after the codec.
QString DvTypeSuffix(const TaviFichier& record) {
  // DV type 1, type 2 (with or without interleaving) and any other DV layout each get their own
  // text; a file that is not DV gets none.
  if (!record.isDv()) return {};
  if (record.dvType() == 1) return QStringLiteral(" (type 1)");
  if (record.dvType() == 2) return record.interleavedType2() ? QStringLiteral(" (type 2 iavs)") : QStringLiteral(" (type 2)");
  return QStringLiteral(" (atypique)");
}

}  // namespace

// A column's position in this table fixes its index (position + 1), which ColumnIndex returns and
// which VideoColumnValues follows. Reordering the table changes both.
const std::array<VideoColumn, kVideoColumnCount>& VideoColumns() {
  static const std::array<VideoColumn, kVideoColumnCount> kColumns{{
      {"ShortName", "Nom court"},
      {"FileName", "Nom de fichier avec chemin"},
      {"CreationDate", "Date de création"},
      {"ModifyDate", "Date de Modification"},
      {"FileSize", "Taille du fichier"},
      {"CaptureDate", "Date de la capture"},
      {"CaptureTime", "Heure de la Capture"},
      {"Codec", "Codec"},
      {"ImageFormat", "Taille de l'image"},
      {"Duration", "Durée"},
      {"Fps", "Nombre d'images par seconde"},
      {"AudioFormat", "Format Audio"},
      {"AudioBitRate", "Débit de l'audio"},
      {"TimeDifference", "Décalage Horaire"},
      {"HasScn", "Présence d'un fichier de scènes"},
      {"HasSrt", "Présence d'un fichier de sous-titres"},
      {"Timecode", "Timecode sur la cassette DV"},
  }};
  return kColumns;
}

QStringList DefaultSelectedColumns() {
  return {"ShortName", "CaptureDate", "CaptureTime", "Duration", "Timecode"};
}

QStringList DefaultAvailableColumns() {
  return {"AudioBitRate", "AudioFormat", "Codec",   "CreationDate", "FileName",    "FileSize",
          "Fps",          "HasScn",      "HasSrt",  "ImageFormat",  "ModifyDate", "TimeDifference"};
}

// Keys are compared with their exact case. Returning 0 for an unknown key lets callers test the
// result as a truth value.
int ColumnIndex(const QString& key) {
  const auto& columns = VideoColumns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (key == QLatin1String(columns[i].key)) return static_cast<int>(i) + 1;
  return 0;
}

// The codec is kept only if its first four characters are all printable (code 32 or above);
// otherwise only the DV suffix remains.
QString ExportCodecText(const TaviFichier& record) {
  QString codec = record.codec();
  const bool usable = codec.size() >= 4 && std::none_of(codec.begin(), codec.begin() + 4, [](QChar c) { return c.unicode() < 32; });
  if (!usable) codec.clear();
  return codec + DvTypeSuffix(record);
}

// Two copies of the locale are used. File sizes get the locale's group separators (for example "1
// 234 567" in French), while the frame rate is printed without them. A record with no date code
// shows " - " in both date columns, and a zero date shift leaves its column empty.
std::array<QString, kVideoColumnCount> VideoColumnValues(const TaviFichier& record, const QLocale& locale) {
  QLocale grouped = locale;
  grouped.setNumberOptions(QLocale::DefaultNumberOptions);
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  const bool dated = record.datecode() > 0;
  QString shift;
  if (record.dateShift() > 0) shift = u'+' + record.dateShiftText();
  else if (record.dateShift() < 0) shift = record.dateShiftText();
  return {
      record.baseName(),
      record.fullPath(),
      Format("ddddd tt", record.creationTime()),
      Format("ddddd tt", record.lastWriteTime()),
      grouped.toString(static_cast<qulonglong>(record.size())),
      dated ? Format("ddddd", record.datecode()) : QStringLiteral(" - "),
      dated ? Format("tt", record.datecode()) : QStringLiteral(" - "),
      ExportCodecText(record),
      record.imageText() + record.aspectText(),
      record.durationText(),
      record.framesPerSecond() > 0 ? plain.toString(record.framesPerSecond(), 'g', 15) : QString(),
      record.audioFormatText(),
      record.audioCodecText(),
      shift,
      record.hasScn() ? QStringLiteral("scn") : QString(),
      record.hasSrt() ? QStringLiteral("srt") : QString(),
      record.timecodeText(),
  };
}

// Unknown keys give index 0 and are skipped. A key given twice is exported twice.
TExportMode::TExportMode(const QString& destination, const QStringList& selectedKeys) : destination_(destination) {
  for (const QString& key : selectedKeys)
    if (const int index = ColumnIndex(key)) columns_.push_back(index);
}

// The header line holds the column keys, not their captions. With no columns, the file has no
// header.
bool TCSVExportMode::BeginExport() {
  try {
    lines_ = std::make_unique<QStringList>();
    if (!columns_.empty()) {
      QStringList keys;
      for (const int index : columns_) keys << QString::fromLatin1(VideoColumns()[static_cast<std::size_t>(index - 1)].key);
      lines_->append(keys.join(u','));
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Values are joined with commas as they are, without quoting, so each line has one field per
// selected column only while no value holds a comma.
bool TCSVExportMode::AddVideo(const TaviFichier& record) {
  try {
    if (!lines_) return false;
    if (columns_.empty()) return true;
    const auto values = VideoColumnValues(record);
    QStringList line;
    for (const int index : columns_) line << values[static_cast<std::size_t>(index - 1)];
    lines_->append(line.join(u','));
    return true;
  } catch (...) {
    return false;
  }
}

// lines_ is released before writing, so a second EndExport, or an AddVideo after it, returns
// false.
bool TCSVExportMode::EndExport() {
  try {
    if (!lines_) return false;
    QByteArray bytes;
    for (const QString& line : *lines_) bytes += line.toLocal8Bit() + "\r\n";
    lines_.reset();
    // Written beside the destination and renamed into place once complete: a list the user had
    // stays as it was when the new one cannot be written whole.
    if (const std::error_code error =
            WriteFileAtomically(std::filesystem::path(QFile::encodeName(destination_).toStdString()),
                                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
      errorText_ = FileFailureText(destination_, error);
      return false;
    }
    writtenPath_ = destination_;
    return true;
  } catch (...) {
    return false;
  }
}

// Everything the library returns is kept here between BeginExport, AddVideo and EndExport. Setting
// book to null marks that the workbook was closed or never made.
struct TExcelExportMode::Workbook {
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* header = nullptr;
  lxw_format* grey = nullptr;
  lxw_format* right = nullptr;
  lxw_format* left = nullptr;
  std::vector<std::size_t> widths;  // longest text of each exported column
  ReplacingFile staging;             // the hidden file beside the destination the workbook is written to
};

TExcelExportMode::TExcelExportMode(const QString& destination, const QStringList& selectedKeys,
                                   OfficeExportOptions options)
    : TExportMode(destination, selectedKeys), options_(std::move(options)), workbook_(std::make_unique<Workbook>()) {}

// The numeric locale is set around the close here too, as it is in EndExport.
TExcelExportMode::~TExcelExportMode() {
  // A workbook never finished is closed to free it; the staging file never stays behind.
  if (workbook_->book) {
    const CNumericLocale numbers;
    workbook_close(workbook_->book);
  }
  workbook_->staging.Abandon();
}

// A second BeginExport on an open workbook is refused.
bool TExcelExportMode::BeginExport() {
  Workbook& w = *workbook_;
  if (w.book) return false;
  // The staging file proves that the destination's folder can be written before any video comes.
  if (const std::error_code error = w.staging.Begin(std::filesystem::path(QFile::encodeName(destination_).toStdString()))) {
    errorText_ = FileFailureText(destination_, error);
    return false;
  }
  w.book = workbook_new(w.staging.temporaryPath().c_str());
  if (!w.book) return false;
  w.sheet = workbook_add_worksheet(w.book, nullptr);
  if (!w.sheet) return false;
  // "&C" centres the sheet title in the page header. In the footer, "&L" holds "Page n sur N" on
  // the left and "&R" holds the date on the right.
  const QByteArray header = (QStringLiteral("&C") + QStringLiteral("Liste des Vidéos chargées dans Kelvane")).toUtf8();
  worksheet_set_header(w.sheet, header.constData());
  const QByteArray footer =
      (QStringLiteral("&LPage &P sur &N&RRéalisé le ") + Format("dddddd 'à' hh:mm:ss", CurrentLocalDateTime())).toUtf8();
  worksheet_set_footer(w.sheet, footer.constData());
  w.header = workbook_add_format(w.book);
  format_set_bg_color(w.header, 0xFFFFCC);  // pale yellow
  format_set_pattern(w.header, LXW_PATTERN_SOLID);
  format_set_bold(w.header);
  w.grey = workbook_add_format(w.book);
  format_set_bg_color(w.grey, 0xD0D0D0);
  format_set_pattern(w.grey, LXW_PATTERN_SOLID);
  w.right = workbook_add_format(w.book);
  format_set_align(w.right, LXW_ALIGN_RIGHT);
  w.left = workbook_add_format(w.book);
  format_set_align(w.left, LXW_ALIGN_LEFT);
  format_set_indent(w.left, 1);
  w.widths.assign(columns_.size(), 0);
  // Row 6 counts from zero, so it is sheet row 7. Column i + 1 starts the table at column B, which
  // matches lastColumnLetter. Widths start at the key lengths so that a column is never narrower
  // than its header.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const char* key = VideoColumns()[static_cast<std::size_t>(columns_[i] - 1)].key;
    worksheet_write_string(w.sheet, 6, static_cast<lxw_col_t>(i + 1), key, w.header);
    w.widths[i] = std::strlen(key);
  }
  counter_ = 1;
  return true;
}

// counter_ starts at 1, so the first video makes it 2, which is zero-based row 8 (sheet row 9).
// Even counters are shaded, so shading starts with the first video and alternates.
bool TExcelExportMode::AddVideo(const TaviFichier& record) {
  Workbook& w = *workbook_;
  if (!w.sheet) return false;
  ++counter_;
  const auto row = static_cast<lxw_row_t>(counter_ + 7 - 1);  // zero-based: the first video on row 9
  const bool shaded = counter_ % 2 == 0;
  const auto values = VideoColumnValues(record);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const QString& value = values[static_cast<std::size_t>(columns_[i] - 1)];
    const QByteArray text = value.toUtf8();
    // Text cells: Excel shows the value as it is, never as a number or a date.
    if (worksheet_write_string(w.sheet, row, static_cast<lxw_col_t>(i + 1), text.constData(), shaded ? w.grey : nullptr) !=
        LXW_NO_ERROR)
      return false;
    w.widths[i] = std::max(w.widths[i], static_cast<std::size_t>(value.size()));
  }
  return true;
}

// For example, a column whose longest text is 10 characters gets a width of 10 × 1.1 + 2 = 13. The
// size and duration columns are aligned right and all others left with an indent.
bool TExcelExportMode::EndExport() {
  Workbook& w = *workbook_;
  if (!w.book) return false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const int index = columns_[i];
    const bool rightAligned = index == ColumnIndex(QStringLiteral("FileSize")) || index == ColumnIndex(QStringLiteral("Duration"));
    worksheet_set_column(w.sheet, static_cast<lxw_col_t>(i + 1), static_cast<lxw_col_t>(i + 1),
                         static_cast<double>(w.widths[i]) * 1.1 + 2, rightAligned ? w.right : w.left);
  }
  lxw_error closed = LXW_NO_ERROR;
  int systemError = 0;
  {
    // The library prints the widths and margins with the C library: in the dotted form the file
    // format wants, whatever the user's locale.
    const CNumericLocale numbers;
    // errno is cleared and read within the same scope as the close, so a system error can be
    // reported as a file failure; otherwise the library's own message is used.
    errno = 0;
    closed = workbook_close(w.book);
    systemError = errno;
  }
  // The pointers are cleared before placement, so the destructor does not close the book again and
  // a later AddVideo or EndExport is refused.
  w.book = nullptr;
  w.sheet = nullptr;
  bool placed = false;
  if (closed != LXW_NO_ERROR) {
    errorText_ = systemError != 0 ? FileFailureText(destination_, {systemError, std::generic_category()})
                                  : destination_ + QStringLiteral(" : ") + QString::fromUtf8(lxw_strerror(closed));
  } else {
    std::optional<OfficeConversion> conversion;
    if (options_.excelFormat != 0) conversion = OfficeConversion{QStringLiteral("xls"), QStringLiteral("MS Excel 97")};
    placed = PlaceOfficeDocument(w.staging, destination_, QStringLiteral(".xlsx"), conversion, options_, &writtenPath_,
                                 &errorText_);
  }
  // The staging file is abandoned whether placement succeeded or not.
  w.staging.Abandon();
  return placed;
}

// EndExport still runs after a failed BeginExport so the mode can release what it began, but the
// result is false anyway. Each record pointer is dereferenced, so none may be null. After a
// failing AddVideo, the file is still finished with the videos added before it.
bool ExportVideoList(TExportMode& mode, const std::vector<const TaviFichier*>& records) {
  if (!mode.BeginExport()) {
    mode.EndExport();
    return false;
  }
  for (const TaviFichier* record : records)
    if (!mode.AddVideo(*record)) break;
  return mode.EndExport();
}

}  // namespace kelvane
