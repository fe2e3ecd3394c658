// The preferences component: finds the store, loads and saves every action value through it, and switches stores.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "framework/action_values.h"
#include "framework/preference_values.h"
#include "framework/preferences_store.h"
#include "framework/save_prefs_form.h"

namespace kelvane {

// Placed on the main window. The store is found when the window is first shown (HandleOwnerShow)
// and the values are saved when it closes (HandleOwnerCloseQuery); at the first close without a
// store the choice dialog asks where to keep them. After every store switch at most one store
// exists on disk. The actions read and write their values through the PreferenceValues operations,
// each addressed by ScriptName within the key the caller opened.
class TMorvikPreferences : public QObject, public PreferenceValues {
 public:
  explicit TMorvikPreferences(QObject* owner = nullptr);
  ~TMorvikPreferences() override;
  TMorvikPreferences(const TMorvikPreferences&) = delete;
  TMorvikPreferences& operator=(const TMorvikPreferences&) = delete;

  // The raw application name: names the ini file and the per-user key.
  QString titre;
  // The full title with version, written as "Version" by every save.
  QString version;

  // After every store switch.
  std::function<void(TSavePreferences mode)> OnChangeMode;
  // The owner's loading and saving work.
  std::function<void(TMorvikPreferences& gp)> OnLoadPrefs;
  std::function<void(TMorvikPreferences& gp)> OnSavePrefs;

  // The owner window's own show and close-query handlers, called from inside the component's.
  std::function<void()> OwnerShow;
  std::function<void(bool& canClose)> OwnerCloseQuery;

  // Folder of the running program with a trailing "/": where the ini file lives. Set from the
  // program's path at construction.
  QString ProgramFolder() const { return programFolder_; }
  void SetProgramFolder(const QString& folder);
  // Full path of the running program, written as "ExeName".
  QString ProgramPath() const { return programPath_; }
  void SetProgramPath(const QString& path) { programPath_ = path; }
  // program folder + titre + ".ini".
  QString IniFilePath() const;
  // The per-user key of the program: QSettings' native user file for organisation "Morvik" and
  // application titre (~/.config/Morvik/<titre>.conf), unless set explicitly.
  QString RegistryKeyPath() const;
  void SetRegistryKeyPath(const QString& path) { registryKeyPath_ = path; }

  TSavePreferences Mode() const { return mode_; }
  // Switches stores when `mode` differs from the current one.
  void SetMode(TSavePreferences mode);
  // spPortable when the ini file exists, else spRegistre when the per-user key exists, else spNone.
  TSavePreferences DetectMode() const;
  // The current store object (never null).
  TPreferencesMan& Store() { return *store_; }
  // Writes what was changed to the store's file now; the system's reason when that failed (a
  // store is otherwise written, without a word, when it is switched or the component goes).
  std::error_code Flush() { return store_->Flush(); }
  // "ExeName" as the ini file held it when the portable store was opened.
  QString StoredExeName() const { return storedExeName_; }

  // "Version" = text, "Dernière Sauvegarde" = now as "dd/mm/yyyy hh:mm:ss", "ExeName" = the
  // program's path, into the current key. False when a write failed.
  bool WriteStamp(const QString& text);

  TSavePrefsForm& ChoiceDialog() { return choiceDialog_; }

  // The loading step in front of the owner's show handler: pending events, DetectMode, the store
  // switch, the owner's handler, OnLoadPrefs. Only the first show loads.
  void HandleOwnerShow();
  // The saving step in front of the owner's close-query handler; returns whether the owner may close.
  bool HandleOwnerCloseQuery();
  // Whether the component still stands in front of the owner's handlers (until the first save).
  bool Hooked() const { return hooked_; }

  // PreferenceValues. In spNone the key operations and writes give false and reads the default.
  bool OpenKey(const QString& name) override;
  bool CloseKey() override;
  bool ReadBool(const QString& name, bool defaultValue) override;
  int ReadInteger(const QString& name, int defaultValue) override;
  double ReadDouble(const QString& name, double defaultValue) override;
  QString ReadWideString(const QString& name, const QString& defaultValue) override;
  RectValue ReadRect(const QString& name, const RectValue& defaultValue) override;
  void ReadFont(const QString& name, FontValue& font, const FontValue& defaultValue) override;
  void ReadStrings(const QString& name, QStringList& target, const QStringList& defaultValue) override;
  bool WriteBool(const QString& name, bool value) override;
  bool WriteInteger(const QString& name, int value) override;
  bool WriteDouble(const QString& name, double value) override;
  bool WriteWideString(const QString& name, const QString& value) override;
  bool WriteRect(const QString& name, const RectValue& value) override;
  bool WriteFont(const QString& name, const FontValue& value) override;
  bool WriteStrings(const QString& name, const QStringList& value) override;

 private:
  void SwitchStore(TSavePreferences mode);
  // Opens the compound value's sub-key for reading; false (the caller uses its default) when it
  // did not exist before.
  bool OpenCompoundForRead(const QString& name);

  TSavePreferences mode_ = TSavePreferences::spNone;
  std::unique_ptr<TPreferencesMan> store_;
  QString programFolder_;
  QString programPath_;
  QString registryKeyPath_;
  QString storedExeName_;
  TSavePrefsForm choiceDialog_;
  bool hooked_ = true;
  bool loaded_ = false;
};

// The per-user key file of `title` under organisation "Morvik" in QSettings' native user scope.
QString DefaultRegistryKeyPath(const QString& title);

// Removes the portable store's file (and its lock file), waiting for a run that writes it.
void DeleteIniFile(const QString& iniFilePath);

}  // namespace kelvane
