// Base of the value actions: a QAction with a script name, a switch, an internal id, preferences flags and hooks.
#pragma once

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "framework/preference_values.h"
#include "framework/script_host.h"

namespace kelvane {

class TCustomMVActionList;

// Every command and every setting of the program is one of these. The caption, hint, shortcuts,
// enabled and visible states are the QAction's; Checked is kept here (Qt's own check mark only
// mirrors it) because the family decides itself when the state changes.
class TCustomAbstractAction : public QAction {
 public:
  // Owned by the nearest form above `owner`.
  explicit TCustomAbstractAction(QObject* owner);
  // Owned by the form of `list`, put into `list` with InternalId `internalId` and Category "internal".
  TCustomAbstractAction(const QString& internalId, TCustomMVActionList* list);
  ~TCustomAbstractAction() override;
  TCustomAbstractAction(const TCustomAbstractAction&) = delete;
  TCustomAbstractAction& operator=(const TCustomAbstractAction&) = delete;

  // The component name, following the naming rules: Caption and ScriptName follow the name
  // without its kind prefix and InternalId the full name, each while it still has the value the
  // old name gave; a name used in the owner gets the first free suffix 2, 3, ...
  QString Name() const { return objectName(); }
  void SetName(const QString& name);

  QString Caption() const { return text(); }
  void SetCaption(const QString& caption) { setText(caption); }
  QString Hint() const { return hint_; }
  void SetHint(const QString& hint);
  QKeySequence ShortCut() const { return shortCut_; }
  void SetShortCut(const QKeySequence& shortCut);
  // Further shortcuts as texts such as "Shift+CTRL+1".
  QStringList SecondaryShortcuts() const { return secondaryShortcuts_; }
  void SetSecondaryShortcuts(const QStringList& shortcuts);
  // The main shortcut as shown to the user; empty when there is none.
  QString ShortCutText() const;

  QString Category() const { return category_; }
  void SetCategory(const QString& category) { category_ = category; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int imageIndex);

  bool Checked() const { return checked_; }
  // Sets the state without any event (for the check kind, SetChecked applies).
  void SetCheckedState(bool checked);
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool autoCheck);

  QString ScriptName() const { return scriptName_; }
  void SetScriptName(const QString& scriptName) { scriptName_ = scriptName; }
  QString Switch() const { return switch_; }
  void SetSwitch(const QString& switchText) { switch_ = switchText; }
  QString InternalId() const { return internalId_; }
  void SetInternalId(const QString& internalId) { internalId_ = internalId; }
  bool IncludePrefs() const { return includePrefs_; }
  void SetIncludePrefs(bool includePrefs) { includePrefs_ = includePrefs; }
  bool ApplyWhenLoad() const { return applyWhenLoad_; }
  void SetApplyWhenLoad(bool applyWhenLoad) { applyWhenLoad_ = applyWhenLoad; }
  QString Variables() const { return variables_; }
  void SetVariables(const QString& variables) { variables_ = variables; }
  QStringList Comments() const { return comments_; }
  void SetComments(const QStringList& comments) { comments_ = comments; }

  // Fired after ImageIndex changes to a new value while the action is in a list.
  std::function<void(const QList<QIcon>& images, int imageIndex)> OnImageChanged;

  TCustomMVActionList* ActionList() const { return list_; }
  // Moves the action to `list` (none: out of any list).
  void SetActionList(TCustomMVActionList* list);

  // What a click, a shortcut, a menu choice or the help window's double-click does; false when
  // the action is disabled.
  bool Execute();

  virtual bool RegisterScriptProc(ScriptHost& host) = 0;
  virtual void DoExecute() = 0;
  virtual QString ScriptDeclaration() = 0;
  virtual QString SwitchSyntax() = 0;
  // Clears Category, ScriptName, ShortCut, SecondaryShortcuts and every internal event.
  virtual void ResetAction();
  virtual void ApplyText(const QString& text) = 0;
  virtual void Apply() = 0;
  virtual bool LoadFromPrefs(PreferenceValues& prefs) = 0;
  virtual bool SaveToPrefs(PreferenceValues& prefs) = 0;

 protected:
  virtual void ClearInternalEvents() = 0;
  // Variables, first filled with `fallback` when empty.
  QString VariablesOr(const QString& fallback);
  // The action's script procedure name is needed for every declaration; without one nothing is
  // registered (a heading without a name would break the whole script).
  bool HasScriptName() const { return !scriptName_.isEmpty(); }
  // The check kind's value is Checked: a click must not change it behind its events.
  void ForbidAutoCheck();

 private:
  friend class TCustomMVActionList;
  void Initialise();
  void HandleTriggered();
  void SyncCheckMark();
  void UpdateShortcuts();
  void UpdateIconFromList();

  QString hint_;
  QKeySequence shortCut_;
  QStringList secondaryShortcuts_;
  QString category_;
  int imageIndex_ = -1;
  bool checked_ = false;
  bool autoCheck_ = false;
  bool autoCheckAllowed_ = true;
  QString scriptName_;
  QString switch_;
  QString internalId_;
  bool includePrefs_ = true;
  bool applyWhenLoad_ = false;
  QString variables_;
  QStringList comments_;
  TCustomMVActionList* list_ = nullptr;
};

// Base of every kind except the check kind.
class TAbstractAction : public TCustomAbstractAction {
 public:
  using TCustomAbstractAction::TCustomAbstractAction;
};

}  // namespace kelvane
