// The catalogue's settings as value actions, loaded from and saved to the program's preferences.
#include "app/catalogue_settings.h"

#include <QCoreApplication>

#include "framework/action_naming.h"
#include "framework/check_action.h"
#include "framework/preferences.h"
#include "framework/value_actions.h"

namespace kelvane {

namespace {

// Creates an action owned by form, gives it its name and script name, and sets both its default
// and its current value to defaultValue, so Settings gives the defaults until preferences are
// loaded. The action joins the list that loads and saves, and the actions_ list that is searched
// by script name.
template <class Action, class Value>
Action* MakeAction(QObject& form, TMVActionList& list, QList<TCustomAbstractAction*>& actions, const char* name,
                   const char* scriptName, const Value& defaultValue) {
  auto* action = new Action(&form);
  action->SetName(QString::fromLatin1(name));
  action->SetScriptName(QString::fromLatin1(scriptName));
  action->SetDefaultValue(defaultValue);
  action->AssignValue(defaultValue);
  list.AddAction(action);
  actions << action;
  return action;
}

// Returns the first action whose script name matches exactly, cast to Action; a match of another
// type gives null, and so does no match at all.
template <class Action>
const Action* Find(const QList<TCustomAbstractAction*>& actions, const char* scriptName) {
  for (TCustomAbstractAction* action : actions)
    if (action->ScriptName() == QLatin1String(scriptName)) return dynamic_cast<const Action*>(action);
  return nullptr;
}

// The texts a yes/no setting reads on purpose: a word for yes or no, or a whole number (0 is no).
// Anything else would silently be taken for no.
bool IsYesNoText(const QString& text) {
  // Case and surrounding spaces are ignored, so " Vrai " is accepted.
  const QString word = text.trimmed().toLower();
  for (const char* known : {"true", "vrai", "t", "v", "false", "faux", "f", "non", ""})
    if (word == QLatin1String(known)) return true;
  // Any base-10 whole number is accepted too, such as "2" or "-1".
  bool whole = false;
  word.toInt(&whole, 10);
  return whole;
}

OverlayFont OverlayFontOf(const FontValue& font) {
  OverlayFont overlay;
  overlay.family = font.name.toStdString();
  overlay.pointSize = font.size;
  overlay.bold = font.bold;
  overlay.italic = font.italic;
  overlay.underline = font.underline;
  overlay.strikeOut = font.strikeOut;
  // The stored colour is red + green × 256 + blue × 65536; the overlay's is 0xRRGGBB.
  const auto colour = static_cast<std::uint32_t>(font.color);
  // Example: a stored 0x0000FF (red 255) becomes 0xFF0000; any bits above blue are dropped.
  overlay.colour = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  return overlay;
}

// The burnt-in date's font until the user picks one: Arial 16, white, no style, legible on the
// dark pictures of most home videos.
FontValue DefaultIncrustFont() {
  FontValue font;
  font.name = QStringLiteral("Arial");
  font.size = 16;
  font.color = 0xFFFFFF;  // red 255 + green 255 x 256 + blue 255 x 65536
  return font;
}

}  // namespace

// The form is named with the main window key, the same key that Load and Save open in the
// preferences. Every value is registered in list_ in the order below, which is also the order in
// which Values reports them.
CatalogueSettingsActions::CatalogueSettingsActions() : list_(std::make_unique<TMVActionList>(&form_)) {
  MarkAsForm(&form_);
  form_.setObjectName(QString::fromLatin1(kMainWindowKey));
  const CatalogueSettings defaults;
  TMVActionList& list = *list_;
  MakeAction<TWidestringAction>(form_, list, actions_, "waTemplateRenommer", "TemplateRenommer", defaults.TemplateRenommer);
  MakeAction<TWidestringAction>(form_, list, actions_, "waFormatRenommerDatecode", "FormatRenommerDatecode",
                                defaults.FormatRenommerDatecode);
  MakeAction<TWidestringAction>(form_, list, actions_, "waFormatAjouterDatecode", "FormatAjouterDatecode",
                                defaults.FormatAjouterDatecode);
  MakeAction<TWidestringAction>(form_, list, actions_, "waFormatAfficherDatecode", "FormatAfficherDatecode",
                                defaults.FormatAfficherDatecode);
  MakeAction<TBooleanAction>(form_, list, actions_, "baDatecodeAvant", "DatecodeAvant", defaults.DatecodeAvant);
  MakeAction<TBooleanAction>(form_, list, actions_, "baTimecodeAvant", "TimecodeAvant", defaults.TimecodeAvant);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaNumberDigits", "NumberDigits", defaults.NumberDigits);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaStandardDV", "StandardDV", defaults.StandardDV);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaRatioDV", "RatioDV", defaults.RatioDV);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaFrequenceDV", "FrequenceDV", defaults.FrequenceDV);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaIntervalle", "Intervalle", defaults.Intervalle);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaIncrustX", "IncrustX", defaults.IncrustX);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaIncrustY", "IncrustY", defaults.IncrustY);
  MakeAction<TFontAction>(form_, list, actions_, "faIncrustFont", "IncrustFont", DefaultIncrustFont());
  MakeAction<TIntegerAction>(form_, list, actions_, "iaWhatIncrust", "WhatIncrust", defaults.WhatIncrust);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaWhenIncrust", "WhenIncrust", defaults.WhenIncrust);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaDureeIncrustation", "DureeIncrustation",
                             defaults.DureeIncrustation);
  MakeAction<TWidestringAction>(form_, list, actions_, "waPerso1", "IncrustPerso1", defaults.IncrustPerso1);
  MakeAction<TWidestringAction>(form_, list, actions_, "waperso2", "IncrustPerso2", defaults.IncrustPerso2);
  MakeAction<TWidestringAction>(form_, list, actions_, "waDossierSave", "DossierSave", defaults.DossierSave);
  MakeAction<TWidestringAction>(form_, list, actions_, "waFichierF3", "FichierF3", defaults.FichierF3);
  MakeAction<TWidestringAction>(form_, list, actions_, "waFichierF4", "FichierF4", defaults.FichierF4);
  MakeAction<TWidestringAction>(form_, list, actions_, "waFichierPictavo", "FichierPictavo", defaults.FichierPictavo);
  MakeAction<TIntegerAction>(form_, list, actions_, "iaExcelFormat", "ExcelFormat", defaults.ExcelFormat);
  MakeAction<TBooleanAction>(form_, list, actions_, "baKeepOpen", "KeepOpen", defaults.KeepOpen);
  MakeAction<TWStringsAction>(form_, list, actions_, "saAvailable", "Available", defaults.Available);
  MakeAction<TWStringsAction>(form_, list, actions_, "saSelected", "Selected", defaults.Selected);
  // Built by hand rather than through MakeAction: its default is set but no AssignValue is made,
  // and it is added last to both lists.
  sameFolder_ = new TCheckAction(&form_);
  sameFolder_->SetName(QStringLiteral("caSameFolder"));
  sameFolder_->SetScriptName(QStringLiteral("SameFolder"));
  sameFolder_->SetDefaultValue(defaults.SameFolder);
  list.AddAction(sameFolder_);
  actions_ << sameFolder_;
}

CatalogueSettingsActions::~CatalogueSettingsActions() = default;

bool CatalogueSettingsActions::Load(TMorvikPreferences& preferences) {
  // If the key cannot be opened, nothing is read and false is returned; otherwise the key is
  // closed whatever the list's result.
  if (!preferences.OpenKey(QString::fromLatin1(kMainWindowKey))) return false;
  const bool loaded = list_->LoadFromPrefs(preferences);
  preferences.CloseKey();
  return loaded;
}

bool CatalogueSettingsActions::Save(TMorvikPreferences& preferences) {
  // Same key and same rule as Load: false if the key cannot be opened, and the key is closed after
  // writing.
  if (!preferences.OpenKey(QString::fromLatin1(kMainWindowKey))) return false;
  const bool saved = list_->SaveToPrefs(preferences);
  preferences.CloseKey();
  return saved;
}

// Gathers every value into a plain CatalogueSettings by script name; each lookup expects its
// action to exist with the type used here, as the constructor sets them up.
CatalogueSettings CatalogueSettingsActions::Settings() const {
  CatalogueSettings s;
  const auto text = [this](const char* name) { return Find<TWidestringAction>(actions_, name)->Value(); };
  const auto number = [this](const char* name) { return Find<TIntegerAction>(actions_, name)->Value(); };
  const auto flag = [this](const char* name) { return Find<TBooleanAction>(actions_, name)->Value(); };
  s.SameFolder = sameFolder_->Checked();
  s.DossierSave = text("DossierSave");
  s.TemplateRenommer = text("TemplateRenommer");
  s.FormatRenommerDatecode = text("FormatRenommerDatecode");
  s.FormatAjouterDatecode = text("FormatAjouterDatecode");
  s.FormatAfficherDatecode = text("FormatAfficherDatecode");
  s.DatecodeAvant = flag("DatecodeAvant");
  s.TimecodeAvant = flag("TimecodeAvant");
  s.NumberDigits = number("NumberDigits");
  s.StandardDV = number("StandardDV");
  s.RatioDV = number("RatioDV");
  s.FrequenceDV = number("FrequenceDV");
  s.Intervalle = number("Intervalle");
  s.IncrustX = number("IncrustX");
  s.IncrustY = number("IncrustY");
  // The font becomes an overlay font, with its colour reordered as in OverlayFontOf.
  s.IncrustFont = OverlayFontOf(Find<TFontAction>(actions_, "IncrustFont")->Value());
  s.WhatIncrust = number("WhatIncrust");
  s.WhenIncrust = number("WhenIncrust");
  s.DureeIncrustation = number("DureeIncrustation");
  s.IncrustPerso1 = text("IncrustPerso1");
  s.IncrustPerso2 = text("IncrustPerso2");
  s.FichierF3 = text("FichierF3");
  s.FichierF4 = text("FichierF4");
  s.FichierPictavo = text("FichierPictavo");
  s.ExcelFormat = number("ExcelFormat");
  s.KeepOpen = flag("KeepOpen");
  s.Available = Find<TWStringsAction>(actions_, "Available")->Value();
  s.Selected = Find<TWStringsAction>(actions_, "Selected")->Value();
  return s;
}

// Finds the setting by script name, ignoring case, and applies text to it. Yes/no settings take
// only texts that IsYesNoText accepts, and fonts take no text at all; both then return
// NotOfItsType and, if expected is given, fill it with what the setting takes. No match gives
// UnknownSetting.
CatalogueSettingsActions::Change CatalogueSettingsActions::Set(const QString& scriptName, const QString& text,
                                                              QString* expected) {
  for (TCustomAbstractAction* action : actions_) {
    if (action->ScriptName().compare(scriptName, Qt::CaseInsensitive) != 0) continue;
    QString takes;
    if (dynamic_cast<const TBooleanAction*>(action) || dynamic_cast<const TCheckAction*>(action)) {
      if (!IsYesNoText(text)) takes = QStringLiteral("true or false");
    } else if (dynamic_cast<const TFontAction*>(action)) {
      takes = QStringLiteral("a font, which is chosen in the program's window");
    }
    if (!takes.isEmpty()) {
      if (expected) *expected = takes;
      return Change::NotOfItsType;
    }
    // Other types parse the text themselves through ApplyText, and Applied is returned whatever
    // ApplyText made of it.
    action->ApplyText(text);
    return Change::Applied;
  }
  return Change::UnknownSetting;
}

QList<QPair<QString, QString>> CatalogueSettingsActions::Values() const {
  QList<QPair<QString, QString>> values;
  // One pair per action, in construction order, with SameFolder last.
  for (TCustomAbstractAction* action : actions_) {
    QString text;
    if (const auto* wide = dynamic_cast<const TWidestringAction*>(action)) text = wide->Value();
    else if (const auto* whole = dynamic_cast<const TIntegerAction*>(action)) text = QString::number(whole->Value());
    else if (const auto* yesNo = dynamic_cast<const TBooleanAction*>(action)) text = yesNo->Value() ? "True" : "False";
    else if (const auto* check = dynamic_cast<const TCheckAction*>(action)) text = check->Checked() ? "True" : "False";
    else if (const auto* items = dynamic_cast<const TWStringsAction*>(action)) text = items->Value().join(u',');
    else if (const auto* font = dynamic_cast<const TFontAction*>(action))
      text = QStringLiteral("%1 %2pt%3%4").arg(font->Value().name).arg(font->Value().size)
                 .arg(font->Value().bold ? " bold" : "").arg(font->Value().italic ? " italic" : "");
    values.append({action->ScriptName(), text});
  }
  return values;
}

// Sets only the title and version strings; the mode is left for the caller to set.
std::unique_ptr<TMorvikPreferences> ProgramPreferencesUnopened() {
  auto preferences = std::make_unique<TMorvikPreferences>();
  preferences->titre = QStringLiteral("Kelvane");
  preferences->version = QStringLiteral("Kelvane de Morvik");
  return preferences;
}

std::unique_ptr<TMorvikPreferences> OpenProgramPreferences() {
  std::unique_ptr<TMorvikPreferences> preferences = ProgramPreferencesUnopened();
  // The mode is detected and then set, so the preferences are ready for Load or Save.
  preferences->SetMode(preferences->DetectMode());
  return preferences;
}

}  // namespace kelvane
