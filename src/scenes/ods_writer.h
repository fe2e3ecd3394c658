// TWriteOoCalc: the scene list as an OpenDocument spreadsheet (".ods").
#pragma once

#include "scenes/office_writer.h"

namespace kelvane {

// One sheet named after the video, one row per scene under a header row, a landscape page with the
// file name in the header and the file and credit lines and page numbers in the footer.
class TWriteOoCalc : public TOfficeSceneWriter {
 public:
  explicit TWriteOoCalc(OfficeExportOptions options = {}) : TOfficeSceneWriter(std::move(options)) {}

  static constexpr int kHeaderRow = 7;

 protected:
  QString NativeSuffix() const override { return QStringLiteral(".ods"); }
  bool WriteDocument(const QString& path, QString* errorText) override;

 private:
  QByteArray ContentXml() const;
  QByteArray StylesXml() const;
};

// The name of a sheet holding `baseName`: the characters a sheet name cannot hold ([ ] * ? : / \)
// become "_", as do quotes at either end; an empty name becomes "Scènes".
QString SheetNameOf(const QString& baseName);

}  // namespace kelvane
