// Conversion of a written office document into an older format by a headless office suite.
#pragma once

#include <QString>

namespace kelvane {

struct OfficeConversion {
  QString format;      // the new suffix without dot: "xls", "doc"
  QString filterName;  // the suite's export filter: "MS Excel 97", "MS Word 97"
};

// The office suite's command found on the PATH (`program` may also be a full path); empty when
// there is none.
QString FindOfficeProgram(const QString& program = QStringLiteral("soffice"));

// Converts `source` into `target` with the suite at `programPath`. The suite runs headless with a
// user profile of its own in a temporary folder (so that it neither disturbs nor hands the work to
// a suite the user has open), writes into that folder, and is stopped after `timeoutMs`. `target`
// is written only when it does not exist or `replaceTarget` is true; the temporary folder is
// removed in every case. False with `errorText` when no converted file results.
bool ConvertOfficeDocument(const QString& programPath, const QString& source, const QString& target,
                           const OfficeConversion& conversion, int timeoutMs, bool replaceTarget, QString* errorText);

}  // namespace kelvane
