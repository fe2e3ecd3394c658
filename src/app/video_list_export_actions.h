// The window's two list export actions, "ExportExcel" and "ExportCSV": their value is the destination, applying it runs the export.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "app/video_list_export_run.h"

namespace kelvane {

class TWidestringAction;

class VideoListExportActions {
 public:
  // `records` gives the list's videos in list order and `settings` the current settings, both read
  // when an export runs; `hooks` show its progress and result.
  VideoListExportActions(QObject* owner, std::function<std::vector<const TaviFichier*>()> records,
                         std::function<CatalogueSettings()> settings, VideoListExportHooks hooks);

  TWidestringAction& ExportExcel() { return *exportExcel_; }
  TWidestringAction& ExportCSV() { return *exportCsv_; }
  // The action of a script name, or null.
  TWidestringAction* OfScriptName(const QString& scriptName);

  // The outcome of the last export applied.
  const VideoListExportResult& LastResult() const { return lastResult_; }

 private:
  TWidestringAction* Make(QObject* owner, const char* name, const char* scriptName, const char* caption,
                          VideoListExportKind kind);

  std::function<std::vector<const TaviFichier*>()> records_;
  std::function<CatalogueSettings()> settings_;
  VideoListExportHooks hooks_;
  TWidestringAction* exportExcel_ = nullptr;
  TWidestringAction* exportCsv_ = nullptr;
  VideoListExportResult lastResult_;
};

}  // namespace kelvane
