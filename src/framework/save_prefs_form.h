// The model of the dialog that asks, at the first close, where to keep the preferences.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace kelvane {

// Where the settings live: the per-user key tree, the ini file beside the program, or nowhere.
enum class TSavePreferences : int { spRegistre = 0, spPortable = 1, spNone = 2 };

// The three large buttons of the dialog, with the answer each one gives.
struct SavePrefsButton {
  QString name;
  QString caption;
  QString hint;
  TSavePreferences result;
};

// The dialog itself is drawn by the main window's view: it calls Press when a button is pressed
// and simply closes otherwise. The model starts unanswered each time it is shown.
class TSavePrefsForm {
 public:
  static QString MessageMarkup();
  static const std::array<SavePrefsButton, 3>& Buttons();
  // "Enregistrement des préférences de <title>".
  static QString CaptionFor(const QString& title);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }

  // Runs the dialog modally: the view runs it and returns when it is closed. Without a view the
  // dialog is closed at once, unanswered.
  std::function<void(TSavePrefsForm& dialog)> OnShowModal;
  // Asks the view to close the dialog (after a button was pressed).
  std::function<void()> OnClose;

  // The chosen store, or nothing when the dialog was closed without pressing a button.
  std::optional<TSavePreferences> ShowModal();

  // A button press: records its result, marks the dialog as answered and closes it.
  void Press(TSavePreferences result);
  bool Answered() const { return answered_; }
  TSavePreferences Result() const { return result_; }

 private:
  QString caption_;
  bool answered_ = false;
  TSavePreferences result_ = TSavePreferences::spNone;
};

}  // namespace kelvane
