// The model of the dialog that asks, at the first close, where to keep the preferences.
#include "framework/save_prefs_form.h"

namespace kelvane {

// Rich-text markup for the dialog's message, using "<br>", "<size 10>" and "<i>" tags for the view
// to render.
QString TSavePrefsForm::MessageMarkup() {
  return QStringLiteral(
      "<br><size 10><i>Voulez-vous enregistrer vos préférences pour pouvoir les retrouver au prochain "
      "lancement?<br><br>Cliquez sur votre choix:</i><br><br>* soit pour les enregistrer dans le registre (mode "
      "normal).<br>* soit pour les enregistrer dans un fichier ini (mode portable).<br>* soit pour ne pas les "
      "enregistrer. Dans ce cas, elles seront perdues et les valeurs par défaut seront chargées lors du prochain "
      "lancement.<br></size>");
}

const std::array<SavePrefsButton, 3>& TSavePrefsForm::Buttons() {
  // Built once on the first call and then shared, so the returned reference stays valid for the
  // rest of the run. Each entry pairs a button name, caption and "\r\n"-broken hint with the
  // answer that button gives.
  static const std::array<SavePrefsButton, 3> buttons = {{
      {QStringLiteral("NormalBtn"), QStringLiteral("Normal"),
       QStringLiteral("Enregistre les préférences dans le registre.\r\nSi un fichier ini existait, il est supprimé."),
       TSavePreferences::spRegistre},
      {QStringLiteral("PortableBtn"), QStringLiteral("Portable"),
       QStringLiteral("Enregistre les préférences dans un fichier ini.\r\nEfface les valeurs contenues dans le registre."),
       TSavePreferences::spPortable},
      {QStringLiteral("AucunBtn"), QStringLiteral("Aucun"),
       QStringLiteral("Quitte sans enregistrer les préférences.\r\nSi elles existaient dans un fichier ini ou dans le "
                      "registre,\r\nelles sont effacées."),
       TSavePreferences::spNone},
  }};
  return buttons;
}

QString TSavePrefsForm::CaptionFor(const QString& title) {
  return QStringLiteral("Enregistrement des préférences de %1").arg(title);
}

std::optional<TSavePreferences> TSavePrefsForm::ShowModal() {
  // Both are reset on every show, so an answer from an earlier run can never leak into this one. A
  // dialog closed without a press therefore reads spNone from Result().
  answered_ = false;
  result_ = TSavePreferences::spNone;
  if (OnShowModal) OnShowModal(*this);
  // Stays false when there is no OnShowModal or when the view closed the dialog without calling
  // Press.
  if (!answered_) return std::nullopt;
  return result_;
}

void TSavePrefsForm::Press(TSavePreferences result) {
  // The answer is recorded before OnClose because closing ends the view's modal run, after which
  // ShowModal reads answered_.
  result_ = result;
  answered_ = true;
  if (OnClose) OnClose();
}

}  // namespace kelvane
