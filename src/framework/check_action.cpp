// The two-state action ("ca" prefix): its value is Checked, with a caption, hint and image per state.
#include "framework/check_action.h"

#include "framework/action_values.h"
#include "framework/macro_recorder.h"

namespace kelvane {

// AutoCheck is forbidden in both constructors, so Checked changes only through this class, which
// runs Apply and its events.
TCheckAction::TCheckAction(QObject* owner) : TCustomAbstractAction(owner) { ForbidAutoCheck(); }

TCheckAction::TCheckAction(const QString& internalId, TCustomMVActionList* list)
    : TCustomAbstractAction(internalId, list) {
  ForbidAutoCheck();
}

// Each per-state setter stores its value but shows it only when the action is in that state now;
// the other state's value waits for ShowState.
void TCheckAction::SetTrueCaption(const QString& caption) {
  trueCaption_ = caption;
  if (Checked()) SetCaption(caption);
}

void TCheckAction::SetFalseCaption(const QString& caption) {
  falseCaption_ = caption;
  if (!Checked()) SetCaption(caption);
}

void TCheckAction::SetTrueHint(const QString& hint) {
  trueHint_ = hint;
  if (Checked()) SetHint(hint);
}

void TCheckAction::SetFalseHint(const QString& hint) {
  falseHint_ = hint;
  if (!Checked()) SetHint(hint);
}

void TCheckAction::SetTrueImageIndex(int imageIndex) {
  trueImageIndex_ = imageIndex;
  if (Checked()) SetImageIndex(imageIndex);
}

void TCheckAction::SetFalseImageIndex(int imageIndex) {
  falseImageIndex_ = imageIndex;
  if (!Checked()) SetImageIndex(imageIndex);
}

// The current state is set and shown without events; Apply does not run.
void TCheckAction::SetDefaultValue(bool value) {
  defaultValue_ = value;
  SetCheckedState(value);
  ShowState();
}

void TCheckAction::ShowState() {
  if (Checked()) {
    SetCaption(trueCaption_);
    SetHint(trueHint_);
    SetImageIndex(trueImageIndex_);
  } else {
    SetCaption(falseCaption_);
    SetHint(falseHint_);
    SetImageIndex(falseImageIndex_);
  }
}

// Example: ScriptName "Zoom" while checked gives "    setZoom(True);".
QString TCheckAction::MacroLine() const {
  return QStringLiteral("    set") + ScriptName() + u'(' + (Checked() ? QStringLiteral("True") : QStringLiteral("False")) +
         QStringLiteral(");");
}

// The state is set before the line is built, so MacroLine records the new value. `recording` stays
// alive for the whole of Apply.
void TCheckAction::SetChecked(bool checked) {
  SetCheckedState(checked);
  // The script window's own switch records nothing, but still keeps what it does out of the macro.
  const bool silent = ScriptName() == u"Script";
  RecordedApply recording(silent ? std::nullopt : std::optional<QString>(MacroLine()));
  Apply();
}

// Without a ScriptName nothing is registered, yet the result is true. Two procedures are added:
// "setX" takes a Boolean and "X" toggles. If the first cannot be added, the second is not tried.
bool TCheckAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  const bool setRegistered = host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        SetChecked(arguments.value(0).toBool());
        return QVariant();
      },
      QStringLiteral("procedure set") + ScriptName() + QStringLiteral("(const aBoolean:Boolean);"));
  if (!setRegistered) return false;
  return host.AddMethod(
      this,
      [this](const ScriptArguments&) {
        Toggle();
        return QVariant();
      },
      QStringLiteral("procedure ") + ScriptName() + u';');
}

// The user's OnPrepare runs before InternalPrepare; either one returning false cancels the toggle.
void TCheckAction::DoExecute() {
  if (OnPrepare && !OnPrepare()) return;
  if (InternalPrepare && !InternalPrepare()) return;
  Toggle();
}

// Example: ScriptName "Zoom" with empty Variables gives "procedure setZoom(const
// fisTrue:Boolean);" and then "procedure Zoom;" on the next line. Variables keeps "fisTrue"
// afterwards.
QString TCheckAction::ScriptDeclaration() {
  return QStringLiteral("procedure set") + ScriptName() + QStringLiteral("(const ") + VariablesOr(QStringLiteral("fisTrue")) +
         QStringLiteral(":Boolean);\r\nprocedure ") + ScriptName() + u';';
}

// Example: Switch "z" gives "/z +z -z".
QString TCheckAction::SwitchSyntax() {
  return u'/' + Switch() + QStringLiteral(" +") + Switch() + QStringLiteral(" -") + Switch();
}

void TCheckAction::ApplyText(const QString& text) { SetChecked(BooleanFromText(text)); }

// For each state the order is the user's Before event, the internal hook, then the user's After
// event. Afterwards ShowState brings the caption, hint and image in line with Checked.
void TCheckAction::Apply() {
  if (Checked()) {
    if (OnBeforeTrueApply) OnBeforeTrueApply();
    if (InternalTrueApply) InternalTrueApply();
    if (OnAfterTrueApply) OnAfterTrueApply();
  } else {
    if (OnBeforeFalseApply) OnBeforeFalseApply();
    if (InternalFalseApply) InternalFalseApply();
    if (OnAfterFalseApply) OnAfterFalseApply();
  }
  ShowState();
}

// The default hooks run first. The stored value is then read under ScriptName, with the default as
// fallback, and is set without events. Apply runs only with ApplyWhenLoad. Any exception gives
// false.
bool TCheckAction::LoadFromPrefs(PreferenceValues& prefs) {
  try {
    if (OnDefault) OnDefault(defaultValue_);
    if (InternalDefault) InternalDefault(defaultValue_);
    SetCheckedState(prefs.ReadBool(ScriptName(), defaultValue_));
    ShowState();
    if (ApplyWhenLoad()) Apply();
    return true;
  } catch (...) {
    return false;
  }
}

// The save hooks receive a copy of Checked before it is written under ScriptName. An exception
// gives false.
bool TCheckAction::SaveToPrefs(PreferenceValues& prefs) {
  try {
    bool value = Checked();
    if (BeforeSave) BeforeSave(value);
    if (InternalBeforeSave) InternalBeforeSave(value);
    return prefs.WriteBool(ScriptName(), value);
  } catch (...) {
    return false;
  }
}

// Only the internal hooks are cleared; the user's On... events and BeforeSave stay.
void TCheckAction::ClearInternalEvents() {
  InternalPrepare = nullptr;
  InternalDefault = nullptr;
  InternalBeforeSave = nullptr;
  InternalTrueApply = nullptr;
  InternalFalseApply = nullptr;
}

}  // namespace kelvane
