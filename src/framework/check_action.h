// The two-state action ("ca" prefix): its value is Checked, with a caption, hint and image per state.
#pragma once

#include <functional>

#include "framework/abstract_action.h"

namespace kelvane {

class TCheckAction : public TCustomAbstractAction {
 public:
  explicit TCheckAction(QObject* owner);
  TCheckAction(const QString& internalId, TCustomMVActionList* list);

  std::function<bool()> OnPrepare;
  std::function<bool(bool& defaultValue)> OnDefault;
  std::function<bool(bool& value)> BeforeSave;
  std::function<void()> OnBeforeTrueApply;
  std::function<void()> OnAfterTrueApply;
  std::function<void()> OnBeforeFalseApply;
  std::function<void()> OnAfterFalseApply;

  std::function<bool()> InternalPrepare;
  std::function<bool(bool& defaultValue)> InternalDefault;
  std::function<bool(bool& value)> InternalBeforeSave;
  std::function<void()> InternalTrueApply;
  std::function<void()> InternalFalseApply;

  // The trio of the current state is shown at once when it changes.
  QString TrueCaption() const { return trueCaption_; }
  void SetTrueCaption(const QString& caption);
  QString FalseCaption() const { return falseCaption_; }
  void SetFalseCaption(const QString& caption);
  QString TrueHint() const { return trueHint_; }
  void SetTrueHint(const QString& hint);
  QString FalseHint() const { return falseHint_; }
  void SetFalseHint(const QString& hint);
  int TrueImageIndex() const { return trueImageIndex_; }
  void SetTrueImageIndex(int imageIndex);
  int FalseImageIndex() const { return falseImageIndex_; }
  void SetFalseImageIndex(int imageIndex);

  bool DefaultValue() const { return defaultValue_; }
  // Also sets Checked, without applying, and shows the matching trio.
  void SetDefaultValue(bool value);

  // Sets Checked, records the macro line and applies, even when the state does not change.
  void SetChecked(bool checked);
  void Toggle() { SetChecked(!Checked()); }

  // SetChecked under "procedure setN(const aBoolean:Boolean);", then Toggle under "procedure N;".
  bool RegisterScriptProc(ScriptHost& host) override;
  // Toggle unless a prepare event says no.
  void DoExecute() override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  void ApplyText(const QString& text) override;
  // The three events of the current state, then its caption, hint and image.
  void Apply() override;
  // Checked from the store (or the default) without applying, unless ApplyWhenLoad.
  bool LoadFromPrefs(PreferenceValues& prefs) override;
  // The save events get a copy of Checked; the copy is written.
  bool SaveToPrefs(PreferenceValues& prefs) override;
  QString MacroLine() const;

 protected:
  void ClearInternalEvents() override;

 private:
  void ShowState();

  QString trueCaption_;
  QString falseCaption_;
  QString trueHint_;
  QString falseHint_;
  int trueImageIndex_ = -1;
  int falseImageIndex_ = -1;
  bool defaultValue_ = false;
};

}  // namespace kelvane
