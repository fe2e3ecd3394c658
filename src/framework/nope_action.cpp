// The action without a value: a command of the program ("na" and "cc" prefixes).
#include "framework/nope_action.h"

#include "framework/macro_recorder.h"

namespace kelvane {

// The registered method calls Apply on this action, so it stays valid only while the action itself
// exists.
bool TNopeAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments&) {
        Apply();
        return QVariant();
      },
      ScriptDeclaration());
}

void TNopeAction::DoExecute() {
  // The user's prepare event runs before the internal one, and either returning false stops the
  // apply.
  if (OnPrepare && !OnPrepare()) return;
  if (InternalPrepare && !InternalPrepare()) return;
  Apply();
}

QString TNopeAction::ScriptDeclaration() { return QStringLiteral("procedure ") + ScriptName() + u';'; }

QString TNopeAction::SwitchSyntax() { return u'/' + Switch(); }

void TNopeAction::ApplyText(const QString& /*text*/) { Apply(); }

QString TNopeAction::MacroLine() const { return QStringLiteral("    ") + ScriptName() + u';'; }

void TNopeAction::Apply() {
  std::optional<RecordedApply> recording;
  // The recording lasts through all three events, so actions applied by these handlers are kept
  // out of the macro.
  if (HasScriptName()) recording.emplace(MacroLine());
  if (OnBeforeApply) OnBeforeApply();
  if (InternalApply) InternalApply();
  if (OnAfterApply) OnAfterApply();
}

bool TNopeAction::LoadFromPrefs(PreferenceValues& /*prefs*/) {
  try {
    // Nothing is read from `prefs`. Any exception thrown by Apply is reported as a failed load.
    if (ApplyWhenLoad()) Apply();
    return true;
  } catch (...) {
    return false;
  }
}

bool TNopeAction::SaveToPrefs(PreferenceValues& /*prefs*/) {
  try {
    // The return values of both save events are ignored.
    if (BeforeSave) BeforeSave();
    if (InternalBeforeSave) InternalBeforeSave();
    return true;
  } catch (...) {
    return false;
  }
}

// Only the internal events are cleared; the user's events are kept.
void TNopeAction::ClearInternalEvents() {
  InternalPrepare = nullptr;
  InternalApply = nullptr;
  InternalBeforeSave = nullptr;
}

}  // namespace kelvane
