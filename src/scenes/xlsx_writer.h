// TWriteExcel: the scene list as a spreadsheet workbook (".xlsx", or ".xls" through the office suite).
#pragma once

#include "scenes/office_writer.h"

namespace kelvane {

// One row per scene under a header row, with the page header and footer of the export. The
// workbook is written with libxlsxwriter; when the ExcelFormat setting asks for one of the old
// Excel versions it is converted to ".xls" if the office suite is installed (as the Excel 97
// format, the oldest the suite writes, which every later version reads).
class TWriteExcel : public TOfficeSceneWriter {
 public:
  explicit TWriteExcel(OfficeExportOptions options = {}) : TOfficeSceneWriter(std::move(options)) {}

  // The first row of the header (columns B to I) and of the scenes.
  static constexpr int kHeaderRow = 7;

 protected:
  QString NativeSuffix() const override { return QStringLiteral(".xlsx"); }
  std::optional<OfficeConversion> WantedConversion(const QString& destinationPath) const override;
  bool WriteDocument(const QString& path, QString* errorText) override;
};

// The page header or footer text `prefix` + `path` + `suffix` (prefix and suffix already in the
// header language), every "&" of the path doubled and the path shortened from its start with an
// ellipsis when needed so that the whole fits in the 255 bytes a page header or footer can hold.
QString PageHeaderText(const QString& prefix, const QString& path, const QString& suffix);

}  // namespace kelvane
