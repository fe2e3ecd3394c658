// Action lists: ordered actions that load and save their preferences and feed a script host and a switch processor.
#pragma once

#include <QAction>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "framework/abstract_action.h"
#include "framework/preference_values.h"
#include "framework/script_host.h"

namespace kelvane {

class TMVSwitch;

// The list holds the actions in order; it does not own them (their form does). Plain QActions may
// be listed too; only the family's actions take part in preferences, scripts and switches.
class TCustomMVActionList : public QObject {
 public:
  explicit TCustomMVActionList(QObject* owner = nullptr);
  ~TCustomMVActionList() override;
  TCustomMVActionList(const TCustomMVActionList&) = delete;
  TCustomMVActionList& operator=(const TCustomMVActionList&) = delete;

  // Extra loading and saving work after the actions have loaded or saved.
  std::function<bool(PreferenceValues& prefs)> OnLoadFromPrefs;
  std::function<bool(PreferenceValues& prefs)> OnSaveToPrefs;

  void AddAction(QAction* action);
  void RemoveAction(QAction* action);
  QList<QAction*> Actions() const;
  qsizetype ActionCount() const { return actions_.size(); }
  // The family's actions, in list order.
  QList<TCustomAbstractAction*> FamilyActions() const;
  // The first of the family's actions whose InternalId is exactly `internalId`.
  TCustomAbstractAction* FindByInternalId(const QString& internalId) const;

  // The images that ImageIndex refers to.
  const QList<QIcon>& Images() const { return images_; }
  void SetImages(const QList<QIcon>& images);

  // Every family action with IncludePrefs, in list order, then the list's own event. False when
  // any of them failed; the walk goes on. The caller has opened the key.
  bool LoadFromPrefs(PreferenceValues& prefs);
  bool SaveToPrefs(PreferenceValues& prefs);

 protected:
  // The script link: the list's compile handler runs the host's previous handler, then registers
  // every family action. Linking none (or another host) unlinks; when the list's handler is still
  // the host's current one, the previous handler is given back, otherwise the list's handler stays
  // in the chain as a pass-through so that the lists linked after it keep working.
  void LinkScriptHost(ScriptHost* host);
  ScriptHost* LinkedScriptHost() const { return scriptHost_.data(); }

 private:
  void UnlinkScriptHost();
  void RegisterActionsWith(ScriptHost& host);

  QList<QPointer<QAction>> actions_;
  QList<QIcon> images_;
  QPointer<ScriptHost> scriptHost_;
  ScriptCompileHandler previousCompileHandler_;
};

// The action list of a window: links a script host and a switch processor.
class TMVActionList : public TCustomMVActionList {
 public:
  explicit TMVActionList(QObject* owner = nullptr) : TCustomMVActionList(owner) {}
  ~TMVActionList() override;
  TMVActionList(const TMVActionList&) = delete;
  TMVActionList& operator=(const TMVActionList&) = delete;

  ScriptHost* PascalScript() const { return LinkedScriptHost(); }
  void SetPascalScript(ScriptHost* host) { LinkScriptHost(host); }
  TMVSwitch* Switch() const;
  // Detaches the list from the old processor and attaches it to the new one.
  void SetSwitch(TMVSwitch* processor);

 private:
  QPointer<TMVSwitch> switch_;
};

}  // namespace kelvane
