// The action without a value: a command of the program ("na" and "cc" prefixes).
#pragma once

#include <functional>

#include "framework/abstract_action.h"

namespace kelvane {

class TNopeAction : public TAbstractAction {
 public:
  using TAbstractAction::TAbstractAction;

  std::function<bool()> OnPrepare;
  std::function<void()> OnBeforeApply;
  std::function<void()> OnAfterApply;
  std::function<bool()> BeforeSave;

  std::function<bool()> InternalPrepare;
  std::function<void()> InternalApply;
  std::function<bool()> InternalBeforeSave;

  // Nothing when the script name is empty; otherwise Apply under the declaration.
  bool RegisterScriptProc(ScriptHost& host) override;
  // Apply unless a prepare event says no.
  void DoExecute() override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // The text is ignored.
  void ApplyText(const QString& text) override;
  // Records the macro line, then fires the three apply events.
  void Apply() override;
  bool LoadFromPrefs(PreferenceValues& prefs) override;
  // Fires the save events; nothing is written.
  bool SaveToPrefs(PreferenceValues& prefs) override;
  QString MacroLine() const;

 protected:
  void ClearInternalEvents() override;
};

}  // namespace kelvane
