// One export of the whole video list, to a CSV file or a spreadsheet, as the window's export actions run it.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/catalogue.h"

namespace kelvane {

class TaviFichier;

enum class VideoListExportKind { Csv, Spreadsheet };

// The export action of a script name ("ExportCSV", "ExportExcel", without regard to case).
std::optional<VideoListExportKind> VideoListExportOfScriptName(const QString& scriptName);

// What the program around the export does with it. Hooks left empty do nothing: the command-line
// tool shows and opens nothing.
struct VideoListExportHooks {
  std::function<void(const QString& text)> status;        // the status line during and after the export
  std::function<void(const QString& text)> notice;        // a format kept, and the like
  std::function<void(const QString& path)> showInFolder;  // the written file in the file manager
  std::function<void(const QString& path)> openDocument;  // the spreadsheet, when KeepOpen is set
};

struct VideoListExportResult {
  QString writtenPath;  // empty when nothing was written
  QString errorText;    // why, then
};

// Exports `records` (the whole list, in list order) to `destination` with the columns, Excel format
// and KeepOpen of `settings`. The status shows "En train d'exporter la liste des vidéos", then
// "Prêt"; the written file is shown in its folder, and a spreadsheet opened when KeepOpen is set.
VideoListExportResult RunVideoListExport(VideoListExportKind kind, const QString& destination,
                                         const std::vector<const TaviFichier*>& records,
                                         const CatalogueSettings& settings, const VideoListExportHooks& hooks);

}  // namespace kelvane
