// TdmAction, the command catalogue: every command of the video list with its conditions, destinations, questions and work.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/video_list_export.h"
#include "dshow/graphs/conversion_graphs.h"
#include "formats/overlay_settings.h"
#include "framework/commands.h"
#include "scenes/scene_file.h"
#include "scenes/text_writers.h"

namespace kelvane {

class TaviFichier;

// The settings the commands read, by their script names (the value actions of the action table).
struct CatalogueSettings {
  bool SameFolder = true;
  QString DossierSave;
  QString TemplateRenommer = QStringLiteral("ClipDV%D");
  QString FormatRenommerDatecode = QStringLiteral("yyyymmdd hh.nn.ss");
  QString FormatAjouterDatecode = QStringLiteral("ddddd");
  QString FormatAfficherDatecode = QStringLiteral(" ddddd tt");
  bool DatecodeAvant = false;
  bool TimecodeAvant = false;
  int NumberDigits = 3;
  int StandardDV = 0;
  int RatioDV = 0;
  int FrequenceDV = 2;
  int Intervalle = 20;
  int IncrustX = 920;
  int IncrustY = 920;
  int IncrustAlignment = 0;
  OverlayFont IncrustFont;
  int WhatIncrust = 0;
  int WhenIncrust = 0;
  int DureeIncrustation = 5;
  QString IncrustPerso1 = QStringLiteral("Votre modèle ici");
  QString IncrustPerso2 = QStringLiteral("avec datecode=%D, timecode=%T, etc...");
  QString FichierF3;
  QString FichierF4;
  QString FichierPictavo;
  int ExcelFormat = 43;
  bool KeepOpen = false;
  // The video list export's columns: the exported keys in order, and the others.
  QStringList Selected = DefaultSelectedColumns();
  QStringList Available = DefaultAvailableColumns();
};

// An office or text document of a video's scenes, made by the scene exports.
class SceneDocumentWriter {
 public:
  virtual ~SceneDocumentWriter() = default;
  // False when the document could not be started (FailureText says why).
  virtual bool Started() const { return true; }
  virtual bool AddScene(const TSceneClass& scene) = 0;
  // Finishes the document; the path it was written to (empty when it failed).
  virtual QString Close() = 0;
  // Why the document could not be started or written: the file and the system's reason.
  virtual QString FailureText() const { return {}; }
};
// Makes the writer of one export: video path, destination path, scene count; null when there is no
// writer of that kind.
using SceneDocumentFactory =
    std::function<std::unique_ptr<SceneDocumentWriter>(const QString& video, const QString& destination, int sceneCount)>;

// What the catalogue asks of the program around it: the window, or kelvane-cli (where most of it
// does nothing).
class CatalogueHost {
 public:
  virtual ~CatalogueHost() = default;
  virtual bool SceneEditorOpen() { return false; }
  // The shared "no confirmation" flag of the window.
  virtual bool NoConfirmation() { return false; }
  // The preview lets go of the file before the file is changed in place.
  virtual void ReleasePreview(const QString& /*path*/) {}
  virtual void OpenDocument(const QString& /*path*/) {}
  virtual void ShowInFolder(const QString& /*path*/) {}
  virtual void OpenWithProgram(const QString& /*program*/, const QString& /*path*/) {}
  virtual void OpenWithDefaultApplication(const QString& /*path*/) {}
  virtual void ShowRiffReport(const QString& /*path*/) {}
  virtual void ClearList() {}
  // A notice for the user that is not an error (a document kept in another format ...).
  virtual void Notice(const QString& /*text*/) {}
};

class TdmAction {
 public:
  explicit TdmAction(CatalogueHost& host);
  ~TdmAction();
  TdmAction(const TdmAction&) = delete;
  TdmAction& operator=(const TdmAction&) = delete;

  CatalogueSettings settings;
  // The writers of the office exports, by command name ("ExporterScenesExcel" ...); an export
  // without one fails with its error message.
  QHash<QString, SceneDocumentFactory> documentWriters;

  // The command of that name, compared without regard to case; null when there is none.
  tAbstractCmd* Find(const QString& name) const;
  // Every command name, in catalogue order.
  QStringList Names() const;
  dshow::TCdm& cdm() { return *cdm_; }

  // Set to 1 by the rename action before the command starts; grows after each rename.
  int RenameCounter = 1;
  // The time shift carried from the start to the end of each file of the shift command.
  double SharedShift = 0;
  // The window's per-file events for the shift command: the shared shift takes the file's, then
  // the file takes the shared one (with its display text).
  void BeginFileShift(CommandFile* file);
  void EndFileShift(CommandFile* file);

 private:
  // Adds a new command of that class under `name`.
  template <class Command>
  Command& Add(const QString& name, const QString& category = QString()) {
    return static_cast<Command&>(Register(std::make_unique<Command>(), name, category));
  }
  tAbstractCmd& Register(std::unique_ptr<tAbstractCmd> command, const QString& name, const QString& category);
  void AddGraphCommands();
  void AddSceneCommands();
  void AddOfficeWriters();
  void AddFileCommands();
  void AddRenameCommands();
  void AddSimpleCommands();

  // The graph commands' common settings after a build.
  void SetAudioRates(const TaviFichier& record, bool bothWrappers = true);
  void PrepareIncrustTemplates(const TaviFichier& record);
  QString Destination(const TaviFichier& record, const QString& suffix) const;
  // Reports, through the engine running the command, the command's error message for the file
  // followed by `failure` (what failed and the system's reason) on a second line.
  void ReportFileFailure(const QString& commandName, const QString& videoPath, const QString& failure);

  CatalogueHost& host_;
  std::unique_ptr<dshow::TCdm> cdm_;
  std::vector<std::unique_ptr<tAbstractCmd>> commands_;
  QHash<QString, tAbstractCmd*> byName_;  // lower-case names

  // Kept between the callbacks of one graph run, or between the passes of one file.
  std::unique_ptr<TwriteScene> sceneWriter_;
  std::unique_ptr<TWriteSrt> srtWriter_;
  std::uint32_t previousCut_ = 0;
  SceneList cutScenes_;
};

// The record behind a command's file (null for anything else).
const TaviFichier* RecordOf(const CommandFile* file);

}  // namespace kelvane
