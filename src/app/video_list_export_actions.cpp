// The list export actions: text actions of the "Export" category whose applied value runs the export.
#include "app/video_list_export_actions.h"

#include "framework/value_actions.h"

namespace kelvane {

// Both actions are made at once, with `owner` as their QObject parent. Records and settings are
// functions, read only when an export runs.
VideoListExportActions::VideoListExportActions(QObject* owner, std::function<std::vector<const TaviFichier*>()> records,
                                               std::function<CatalogueSettings()> settings, VideoListExportHooks hooks)
    : records_(std::move(records)), settings_(std::move(settings)), hooks_(std::move(hooks)) {
  exportExcel_ = Make(owner, "waExportExcel", "ExportExcel", "Export Excel", VideoListExportKind::Spreadsheet);
  exportCsv_ = Make(owner, "waExportCSV", "ExportCSV", "Export CSV", VideoListExportKind::Csv);
}

// Applying a destination runs the export of this kind at once, with the records and settings as
// they are at that moment.
TWidestringAction* VideoListExportActions::Make(QObject* owner, const char* name, const char* scriptName,
                                                const char* caption, VideoListExportKind kind) {
  auto* action = new TWidestringAction(owner);
  action->SetName(QString::fromLatin1(name));
  action->SetScriptName(QString::fromLatin1(scriptName));
  action->SetCaption(QString::fromLatin1(caption));
  action->SetCategory(QStringLiteral("Export"));
  // A destination is a one-time request: never stored, never replayed when the settings load.
  action->SetIncludePrefs(false);
  action->SetApplyWhenLoad(false);
  // The lambda keeps `this`, so this object must outlive the actions it made. An empty destination
  // does nothing and leaves lastResult_ as it was.
  action->InternalApply = [this, kind](const QString& destination) {
    if (destination.isEmpty()) return;
    lastResult_ = RunVideoListExport(kind, destination, records_(), settings_(), hooks_);
  };
  return action;
}

// Matching ignores case, as Set does for settings. Any other name gives nullptr.
TWidestringAction* VideoListExportActions::OfScriptName(const QString& scriptName) {
  for (TWidestringAction* action : {exportExcel_, exportCsv_})
    if (action->ScriptName().compare(scriptName, Qt::CaseInsensitive) == 0) return action;
  return nullptr;
}

}  // namespace kelvane
