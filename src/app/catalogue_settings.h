// The settings the command catalogue reads, as the program's value actions: names, script names, defaults, preferences.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

#include "app/catalogue.h"
#include "framework/action_list.h"

namespace kelvane {

class TCustomAbstractAction;
class TCheckAction;
class TMorvikPreferences;

// The key of the preferences the main window's actions live under.
inline constexpr const char* kMainWindowKey = "UIForm";

class CatalogueSettingsActions {
 public:
  CatalogueSettingsActions();
  ~CatalogueSettingsActions();
  CatalogueSettingsActions(const CatalogueSettingsActions&) = delete;
  CatalogueSettingsActions& operator=(const CatalogueSettingsActions&) = delete;

  TMVActionList& list() { return *list_; }
  // Loads or saves every setting under the main window's key of the store.
  bool Load(TMorvikPreferences& preferences);
  bool Save(TMorvikPreferences& preferences);

  // The values as the catalogue reads them.
  CatalogueSettings Settings() const;
  enum class Change { Applied, UnknownSetting, NotOfItsType };
  // Changes one setting from its text form, by script name (without regard to case). A text its
  // kind cannot take is refused (a yes/no setting takes true/vrai/t/v/false/faux/f/non or a whole
  // number, a font no text); a whole-number setting takes any text, a non-number being -1.
  // `expected` tells what the setting takes when the text is refused.
  Change Set(const QString& scriptName, const QString& text, QString* expected = nullptr);
  // Every setting's script name and value as text, in table order.
  QList<QPair<QString, QString>> Values() const;

 private:
  QObject form_;
  std::unique_ptr<TMVActionList> list_;
  QList<TCustomAbstractAction*> actions_;
  TCheckAction* sameFolder_ = nullptr;
};

// The program's preferences store as the window will use it (per-user file, or the ini file beside
// the program in portable mode).
std::unique_ptr<TMorvikPreferences> OpenProgramPreferences();
// The same component before it has found and read its store (for a caller that locks the store
// files first; SetMode(DetectMode()) then opens it).
std::unique_ptr<TMorvikPreferences> ProgramPreferencesUnopened();

}  // namespace kelvane
