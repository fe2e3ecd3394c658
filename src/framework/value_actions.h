// The valued action kinds: text, list of texts, font, integer, double, boolean and rectangle.
#pragma once

#include <QString>
#include <QStringList>

#include "framework/action_values.h"
#include "framework/value_action.h"

namespace kelvane {

// Prefix "wa".
class TWidestringAction : public TValueAction<QString> {
 public:
  using TValueAction::TValueAction;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // The text as it stands.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;

 protected:
  QString ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

// Prefix "sa". SetValue replaces every item.
class TWStringsAction : public TValueAction<QStringList> {
 public:
  using TValueAction::TValueAction;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // Comma-separated items, double quotes around items holding blanks or commas.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;

 protected:
  QStringList ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

// Prefix "fa".
class TFontAction : public TValueAction<FontValue> {
 public:
  using TValueAction::TValueAction;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // A font has no text form: nothing happens.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;
  // The script's entry point: a fresh font with exactly these parts.
  void SetFontParts(const QString& name, int size, std::int32_t color, bool bold, bool italic, bool underline,
                    bool strikeOut);

 protected:
  FontValue ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

// Prefix "ia".
class TIntegerAction : public TValueAction<int> {
 public:
  using TValueAction::TValueAction;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // A decimal integer; anything else gives -1.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;

 protected:
  int ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

// Prefix "da".
class TDoubleAction : public TValueAction<double> {
 public:
  using TValueAction::TValueAction;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // A decimal number; anything else gives -1.0.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;

 protected:
  double ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

// Prefix "ba". Setting the value it already has does nothing at all.
class TBooleanAction : public TValueAction<bool> {
 public:
  using TValueAction::TValueAction;
  void SetValue(const bool& value) override;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // "true", "vrai", "t", "v" or a non-zero integer, without regard to case and blanks.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;

 protected:
  bool ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

// Prefix "ra". The script procedure takes (left, right, top, bottom) as its declaration names them;
// the recorded line lists the values in that same order, so that replaying a macro gives back the
// rectangle it recorded.
class TRectAction : public TValueAction<RectValue> {
 public:
  using TValueAction::TValueAction;
  bool RegisterScriptProc(ScriptHost& host) override;
  QString ScriptDeclaration() override;
  QString SwitchSyntax() override;
  // "(left, top, right, bottom)"; without the parentheses or a comma nothing happens.
  void ApplyText(const QString& text) override;
  QString MacroLine() const override;
  // The script's entry point.
  void SetRectParts(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);

 protected:
  RectValue ReadStoredValue(PreferenceValues& prefs) override;
  bool WriteStoredValue(PreferenceValues& prefs) override;
};

}  // namespace kelvane
