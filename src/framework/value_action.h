// The common shape of the valued actions: a current value, a default, prepare/default/save/apply events.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "framework/abstract_action.h"
#include "framework/macro_recorder.h"

namespace kelvane {

// T is the kind's value type. Published events come first wherever both twins fire; in Apply the
// internal event stands between OnBeforeApply and OnAfterApply.
template <typename T>
class TValueAction : public TAbstractAction {
 public:
  using ValueType = T;
  using TAbstractAction::TAbstractAction;

  // Supplies the value when the user executes the action; false cancels.
  std::function<bool(T& value)> OnPrepare;
  // May change DefaultValue just before the value is loaded; the answer is ignored.
  std::function<bool(T& defaultValue)> OnDefault;
  // May change the value just before it is written; the answer is ignored.
  std::function<bool(T& value)> BeforeSave;
  std::function<void(const T& value)> OnBeforeApply;
  std::function<void(const T& value)> OnAfterApply;

  // The owning component's twins (see TMVActionComponent::LinkActions).
  std::function<bool(T& value)> InternalPrepare;
  std::function<bool(T& defaultValue)> InternalDefault;
  std::function<bool(T& value)> InternalBeforeSave;
  std::function<void(const T& value)> InternalApply;

  const T& Value() const { return value_; }
  // Stores the value without recording or applying it.
  void AssignValue(const T& value) { value_ = value; }
  const T& DefaultValue() const { return defaultValue_; }
  void SetDefaultValue(const T& value) { defaultValue_ = value; }

  // Stores the value, records its macro line and applies it.
  virtual void SetValue(const T& value) {
    value_ = value;
    RecordedApply recording(MacroLine());
    Apply();
  }

  void Apply() override {
    if (OnBeforeApply) OnBeforeApply(value_);
    if (InternalApply) InternalApply(value_);
    if (OnAfterApply) OnAfterApply(value_);
  }

  // Runs only when a prepare event is set: they fill an empty value, and either can cancel.
  void DoExecute() override {
    if (!OnPrepare && !InternalPrepare) return;
    T value{};
    bool proceed = true;
    if (OnPrepare) proceed = OnPrepare(value);
    if (proceed && InternalPrepare) proceed = InternalPrepare(value);
    if (proceed) SetValue(value);
  }

  bool LoadFromPrefs(PreferenceValues& prefs) override {
    try {
      if (OnDefault) OnDefault(defaultValue_);
      if (InternalDefault) InternalDefault(defaultValue_);
      value_ = ReadStoredValue(prefs);
      if (ApplyWhenLoad()) Apply();
      return true;
    } catch (...) {
      return false;
    }
  }

  bool SaveToPrefs(PreferenceValues& prefs) override {
    try {
      if (BeforeSave) BeforeSave(value_);
      if (InternalBeforeSave) InternalBeforeSave(value_);
      return WriteStoredValue(prefs);
    } catch (...) {
      return false;
    }
  }

  // The line a macro records for the current value.
  virtual QString MacroLine() const = 0;

 protected:
  virtual T ReadStoredValue(PreferenceValues& prefs) = 0;
  virtual bool WriteStoredValue(PreferenceValues& prefs) = 0;

  void ClearInternalEvents() override {
    InternalPrepare = nullptr;
    InternalDefault = nullptr;
    InternalBeforeSave = nullptr;
    InternalApply = nullptr;
  }

  QString MacroPrefix() const { return QStringLiteral("    ") + ScriptName(); }

  T value_{};
  T defaultValue_{};
};

}  // namespace kelvane
