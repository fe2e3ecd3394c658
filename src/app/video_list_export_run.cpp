// The video list export run: status, mode, every record, the written file shown or opened.
#include "app/video_list_export_run.h"

#include "app/video_list_export.h"

namespace kelvane {

// The comparison ignores case, so "exportcsv" and "EXPORTCSV" both give Csv. Any other name,
// including an empty one, gives nullopt.
std::optional<VideoListExportKind> VideoListExportOfScriptName(const QString& scriptName) {
  if (scriptName.compare(QStringLiteral("ExportCSV"), Qt::CaseInsensitive) == 0) return VideoListExportKind::Csv;
  if (scriptName.compare(QStringLiteral("ExportExcel"), Qt::CaseInsensitive) == 0)
    return VideoListExportKind::Spreadsheet;
  return std::nullopt;
}

VideoListExportResult RunVideoListExport(VideoListExportKind kind, const QString& destination,
                                         const std::vector<const TaviFichier*>& records,
                                         const CatalogueSettings& settings, const VideoListExportHooks& hooks) {
  if (hooks.status) hooks.status(QStringLiteral("En train d'exporter la liste des vidéos"));
  // Only the mode depends on the kind. The same ExportVideoList call below drives either mode
  // through TExportMode, with the columns chosen in settings.Selected.
  std::unique_ptr<TExportMode> mode;
  if (kind == VideoListExportKind::Csv) {
    mode = std::make_unique<TCSVExportMode>(destination, settings.Selected);
  } else {
    OfficeExportOptions options;
    options.excelFormat = settings.ExcelFormat;
    // Only the spreadsheet mode receives the notice hook, through its options, along with the
    // Excel format from the settings.
    options.notice = hooks.notice;
    mode = std::make_unique<TExcelExportMode>(destination, settings.Selected, std::move(options));
  }
  VideoListExportResult result;
  if (ExportVideoList(*mode, records)) {
    result.writtenPath = mode->writtenPath();
  } else {
    // The export's error, then the file and the system's reason on a second line when known.
    result.errorText = QStringLiteral("Erreur pendant l'exportation de la liste des vidéos vers %1").arg(destination);
    // The mode's own error text, when there is one, follows on a second line after a CRLF.
    if (!mode->errorText().isEmpty()) result.errorText += QStringLiteral("\r\n") + mode->errorText();
  }
  mode.reset();
  if (hooks.status) hooks.status(QStringLiteral("Prêt"));
  // A failed export stops here, after the status is back to "Prêt". Nothing is shown or opened,
  // and the caller reads errorText.
  if (result.writtenPath.isEmpty()) return result;
  if (hooks.showInFolder) hooks.showInFolder(result.writtenPath);
  // A CSV file is only shown in its folder. A spreadsheet is also opened, but only when KeepOpen
  // is set and an openDocument hook is given.
  if (kind == VideoListExportKind::Spreadsheet && settings.KeepOpen && hooks.openDocument)
    hooks.openDocument(result.writtenPath);
  return result;
}

}  // namespace kelvane
