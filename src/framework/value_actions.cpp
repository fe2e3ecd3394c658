// The valued action kinds: text, list of texts, font, integer, double, boolean and rectangle.
#include "framework/value_actions.h"

namespace kelvane {

namespace {

// Gives the script's word for a boolean, used by the boolean and font macro lines: true gives True
// and false gives False.
QString BooleanWord(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

// --- Wide string ---

bool TWidestringAction::RegisterScriptProc(ScriptHost& host) {
  // Without a script name nothing is registered, and true is still returned as a success.
  if (!HasScriptName()) return true;
  // The registered procedure goes through SetValue, so a call from a script stores the value,
  // records its macro line and applies it like any other change. The empty QVariant stands for the
  // procedure's lack of a result.
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        SetValue(arguments.value(0).toString());
        return QVariant();
      },
      ScriptDeclaration());
}

QString TWidestringAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() + QStringLiteral("(const ") + VariablesOr(QStringLiteral("aWidestring")) +
         QStringLiteral(":widestring);");
}

// The switch text is a slash, the switch, an equals sign and the same parameter name the
// declaration uses.
QString TWidestringAction::SwitchSyntax() {
  return u'/' + Switch() + u'=' + VariablesOr(QStringLiteral("aWidestring"));
}

// The text goes through SetValue, so text applied this way is recorded and applied as well.
void TWidestringAction::ApplyText(const QString& text) { SetValue(text); }

// MacroPrefix puts four blanks and the script name before the call, and the value is written
// through ScriptStringLiteral inside parentheses, followed by a semicolon.
QString TWidestringAction::MacroLine() const {
  return MacroPrefix() + u'(' + ScriptStringLiteral(value_) + QStringLiteral(");");
}

QString TWidestringAction::ReadStoredValue(PreferenceValues& prefs) {
  return prefs.ReadWideString(ScriptName(), defaultValue_);
}

// The write's answer becomes SaveToPrefs's result, after both BeforeSave events have had their
// turn.
bool TWidestringAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteWideString(ScriptName(), value_); }

// --- List of wide strings ---

bool TWStringsAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        SetValue(arguments.value(0).toStringList());
        return QVariant();
      },
      ScriptDeclaration());
}

// Unlike the other kinds, the parameter is always named ws: this declaration does not go through
// VariablesOr, while SwitchSyntax does.
QString TWStringsAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() + QStringLiteral("(ws:array of widestring);");
}

QString TWStringsAction::SwitchSyntax() { return u'/' + Switch() + u'=' + VariablesOr(QStringLiteral("aWStrings")); }

// CommaTextToList splits the text into items, and the whole list then replaces the value in a
// single SetValue.
void TWStringsAction::ApplyText(const QString& text) { SetValue(CommaTextToList(text)); }

QString TWStringsAction::MacroLine() const {
  // Each item becomes its own script literal, and the literals are joined by a comma and a blank
  // inside brackets. An empty list gives a line ending in ([]);.
  QStringList literals;
  for (const QString& item : value_) literals.append(ScriptStringLiteral(item));
  return MacroPrefix() + QStringLiteral("([") + literals.join(QStringLiteral(", ")) + QStringLiteral("]);");
}

// The items are read into a fresh list, with defaultValue_ as the fallback. LoadFromPrefs has
// already let both default events change defaultValue_.
QStringList TWStringsAction::ReadStoredValue(PreferenceValues& prefs) {
  QStringList items;
  prefs.ReadStrings(ScriptName(), items, defaultValue_);
  return items;
}

bool TWStringsAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteStrings(ScriptName(), value_); }

// --- Font ---

bool TFontAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        // The seven arguments are read in the declaration's order: name, size, colour, then the
        // bold, italic, underline and strike-out flags.
        SetFontParts(arguments.value(0).toString(), arguments.value(1).toInt(), arguments.value(2).toInt(),
                     arguments.value(3).toBool(), arguments.value(4).toBool(), arguments.value(5).toBool(),
                     arguments.value(6).toBool());
        return QVariant();
      },
      ScriptDeclaration());
}

QString TFontAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() +
         QStringLiteral("(aName:widestring;aSize:integer;aColor:TColor;isBold:Boolean;isItalic:Boolean;"
                        "isUnderline:Boolean;isStrikeOut:Boolean);");
}

QString TFontAction::SwitchSyntax() { return u'/' + Switch() + u'=' + VariablesOr(QStringLiteral("aFont")); }

void TFontAction::ApplyText(const QString& /*text*/) {}

QString TFontAction::MacroLine() const {
  // The colour is taken as unsigned and written in hexadecimal, padded with zeros to six digits
  // and upper-cased, after a dollar sign. For example 255 gives $0000FF, and 0x123ABC gives
  // $123ABC.
  const QString colour =
      QStringLiteral("%1").arg(static_cast<std::uint32_t>(value_.color), 6, 16, QLatin1Char('0')).toUpper();
  return MacroPrefix() + u'(' + ScriptStringLiteral(value_.name) + QStringLiteral(", ") + QString::number(value_.size) +
         QStringLiteral(", $") + colour + QStringLiteral(", ") + BooleanWord(value_.bold) + QStringLiteral(", ") +
         BooleanWord(value_.italic) + QStringLiteral(", ") + BooleanWord(value_.underline) + QStringLiteral(", ") +
         BooleanWord(value_.strikeOut) + QStringLiteral(");");
}

void TFontAction::SetFontParts(const QString& name, int size, std::int32_t color, bool bold, bool italic,
                               bool underline, bool strikeOut) {
  // The whole font is built before one SetValue, so all seven parts give a single recorded line
  // and a single apply.
  FontValue font;
  font.name = name;
  font.size = size;
  font.color = color;
  font.bold = bold;
  font.italic = italic;
  font.underline = underline;
  font.strikeOut = strikeOut;
  SetValue(font);
}

// ReadFont fills a fresh font, with defaultValue_ as the fallback.
FontValue TFontAction::ReadStoredValue(PreferenceValues& prefs) {
  FontValue font;
  prefs.ReadFont(ScriptName(), font, defaultValue_);
  return font;
}

bool TFontAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteFont(ScriptName(), value_); }

// --- Integer ---

bool TIntegerAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        SetValue(arguments.value(0).toInt());
        return QVariant();
      },
      ScriptDeclaration());
}

QString TIntegerAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() + QStringLiteral("(const ") + VariablesOr(QStringLiteral("aInteger")) +
         QStringLiteral(":integer);");
}

QString TIntegerAction::SwitchSyntax() { return u'/' + Switch() + u'=' + VariablesOr(QStringLiteral("aInteger")); }

// IntegerFromText is given -1 as its fallback, and the result still goes through SetValue, so a
// text that cannot be read records and applies -1.
void TIntegerAction::ApplyText(const QString& text) { SetValue(IntegerFromText(text, -1)); }

// For example, the value 42 under the script name Name gives four blanks followed by Name(42);.
QString TIntegerAction::MacroLine() const { return MacroPrefix() + u'(' + QString::number(value_) + QStringLiteral(");"); }

int TIntegerAction::ReadStoredValue(PreferenceValues& prefs) { return prefs.ReadInteger(ScriptName(), defaultValue_); }

bool TIntegerAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteInteger(ScriptName(), value_); }

// --- Double ---

bool TDoubleAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        SetValue(arguments.value(0).toDouble());
        return QVariant();
      },
      ScriptDeclaration());
}

QString TDoubleAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() + QStringLiteral("(const ") + VariablesOr(QStringLiteral("aDouble")) +
         QStringLiteral(":Double);");
}

QString TDoubleAction::SwitchSyntax() { return u'/' + Switch() + u'=' + VariablesOr(QStringLiteral("aDouble")); }

// As with the integer kind, a text that cannot be read records and applies -1.0.
void TDoubleAction::ApplyText(const QString& text) { SetValue(DoubleFromText(text, -1.0)); }

QString TDoubleAction::MacroLine() const { return MacroPrefix() + u'(' + FloatToText(value_) + QStringLiteral(");"); }

double TDoubleAction::ReadStoredValue(PreferenceValues& prefs) { return prefs.ReadDouble(ScriptName(), defaultValue_); }

bool TDoubleAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteDouble(ScriptName(), value_); }

// --- Boolean ---

void TBooleanAction::SetValue(const bool& value) {
  // An unchanged value returns before the base SetValue, so nothing is recorded and neither apply
  // event fires. Because SetValue is virtual, DoExecute and ApplyText reach this check too.
  // LoadFromPrefs assigns value_ directly and is not affected.
  if (value == value_) return;
  TValueAction::SetValue(value);
}

bool TBooleanAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        SetValue(arguments.value(0).toBool());
        return QVariant();
      },
      ScriptDeclaration());
}

QString TBooleanAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() + QStringLiteral("(const ") + VariablesOr(QStringLiteral("aBoolean")) +
         QStringLiteral(":Boolean);");
}

QString TBooleanAction::SwitchSyntax() { return u'/' + Switch() + u'=' + VariablesOr(QStringLiteral("aBoolean")); }

// BooleanFromText gives the new value, and a result equal to the current value is dropped by the
// SetValue override.
void TBooleanAction::ApplyText(const QString& text) { SetValue(BooleanFromText(text)); }

QString TBooleanAction::MacroLine() const { return MacroPrefix() + u'(' + BooleanWord(value_) + QStringLiteral(");"); }

bool TBooleanAction::ReadStoredValue(PreferenceValues& prefs) { return prefs.ReadBool(ScriptName(), defaultValue_); }

bool TBooleanAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteBool(ScriptName(), value_); }

// --- Rectangle ---

bool TRectAction::RegisterScriptProc(ScriptHost& host) {
  if (!HasScriptName()) return true;
  return host.AddMethod(
      this,
      [this](const ScriptArguments& arguments) {
        // The script passes left, right, top and bottom, and SetRectParts takes them in that same
        // order.
        SetRectParts(arguments.value(0).toInt(), arguments.value(1).toInt(), arguments.value(2).toInt(),
                     arguments.value(3).toInt());
        return QVariant();
      },
      ScriptDeclaration());
}

QString TRectAction::ScriptDeclaration() {
  return QStringLiteral("procedure ") + ScriptName() + QStringLiteral("(const ") +
         VariablesOr(QStringLiteral("left,right,top,bottom")) + QStringLiteral(":integer);");
}

// The switch default is not stored in Variables: the declaration's parameter list must keep
// naming four integers, whichever text was produced first.
QString TRectAction::SwitchSyntax() {
  const QString variables = Variables();
  return u'/' + Switch() + u'=' + (variables.isEmpty() ? QStringLiteral("aRect") : variables);
}

void TRectAction::ApplyText(const QString& text) {
  // When RectFromText gives an empty optional, the value is left untouched and nothing is recorded
  // or applied.
  if (const auto rect = RectFromText(text)) SetValue(*rect);
}

QString TRectAction::MacroLine() const {
  // The values are written left, right, top, bottom with bare commas, matching the script's
  // parameter order. For example, left 1, top 2, right 3 and bottom 4 give (1,3,2,4);.
  return MacroPrefix() + u'(' + QString::number(value_.left) + u',' + QString::number(value_.right) + u',' +
         QString::number(value_.top) + u',' + QString::number(value_.bottom) + QStringLiteral(");");
}

void TRectAction::SetRectParts(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
  // The parameters arrive in the script's order and are handed to the RectValue aggregate as left,
  // top, right, bottom.
  SetValue(RectValue{left, top, right, bottom});
}

// ReadRect gives the stored rectangle, with defaultValue_ as the fallback.
RectValue TRectAction::ReadStoredValue(PreferenceValues& prefs) { return prefs.ReadRect(ScriptName(), defaultValue_); }

bool TRectAction::WriteStoredValue(PreferenceValues& prefs) { return prefs.WriteRect(ScriptName(), value_); }

}  // namespace kelvane
