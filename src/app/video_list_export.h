// The video list exported as a table: one line per video, the user's chosen columns, to a CSV file or a spreadsheet.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "scenes/office_writer.h"

namespace kelvane {

class TaviFichier;

inline constexpr int kVideoColumnCount = 17;

struct VideoColumn {
  const char* key;
  const char* caption;
};
// The seventeen columns in index order (index = position + 1).
const std::array<VideoColumn, kVideoColumnCount>& VideoColumns();

// The default column selection: the exported keys and the others.
QStringList DefaultSelectedColumns();
QStringList DefaultAvailableColumns();

// 1..17 for a key (compared exactly), 0 for none.
int ColumnIndex(const QString& key);

// The seventeen texts of a record, in index order.
std::array<QString, kVideoColumnCount> VideoColumnValues(const TaviFichier& record, const QLocale& locale = QLocale());

// The codec text of the list export: the record's codec (empty when unusable) and the DV type suffix.
QString ExportCodecText(const TaviFichier& record);

class TExportMode {
 public:
  // Takes the column indexes of `selectedKeys` in order, skipping unknown keys.
  TExportMode(const QString& destination, const QStringList& selectedKeys);
  virtual ~TExportMode() = default;
  TExportMode(const TExportMode&) = delete;
  TExportMode& operator=(const TExportMode&) = delete;

  virtual bool BeginExport() = 0;
  virtual bool AddVideo(const TaviFichier& record) = 0;
  virtual bool EndExport() = 0;

  const std::vector<int>& columns() const { return columns_; }
  // The file EndExport wrote (its suffix follows the format actually written); empty before.
  const QString& writtenPath() const { return writtenPath_; }
  // Why nothing was written, when EndExport failed.
  const QString& errorText() const { return errorText_; }
  // The letter of the last exported column: columns start at B.
  QChar lastColumnLetter() const { return QChar(u'A' + static_cast<char16_t>(columns_.size())); }

 protected:
  QString destination_;
  std::vector<int> columns_;
  QString writtenPath_;
  QString errorText_;
};

// Comma-separated lines in the locale's codeset, CR LF, values as they are. The file is replaced
// only once it is complete.
class TCSVExportMode final : public TExportMode {
 public:
  using TExportMode::TExportMode;
  bool BeginExport() override;
  bool AddVideo(const TaviFichier& record) override;
  bool EndExport() override;

 private:
  std::unique_ptr<QStringList> lines_;
};

// A spreadsheet with the sheet title, the header row 7 and a row per video from row 9. It is
// written as ".xlsx" into a hidden file beside the destination; EndExport converts it to ".xls"
// when `options.excelFormat` asks for an old Excel version and the office suite is there, and
// otherwise keeps the ".xlsx" (with a notice when an ".xls" was asked for).
class TExcelExportMode final : public TExportMode {
 public:
  TExcelExportMode(const QString& destination, const QStringList& selectedKeys, OfficeExportOptions options = {});
  ~TExcelExportMode() override;
  bool BeginExport() override;
  bool AddVideo(const TaviFichier& record) override;
  bool EndExport() override;

 private:
  OfficeExportOptions options_;
  struct Workbook;
  std::unique_ptr<Workbook> workbook_;
  int counter_ = 0;
};

// The whole export of a list of records: the videos up to the first one that cannot be added, then
// the file. False when nothing was written (errorText says why, when the mode knows).
bool ExportVideoList(TExportMode& mode, const std::vector<const TaviFichier*>& records);

}  // namespace kelvane
