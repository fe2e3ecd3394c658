// kelvane-cli run: a catalogue command on the files given, through the command engine exactly as the window runs it.
#include <unistd.h>

#include <QFile>
#include <iostream>
#include <ostream>

#include "app/catalogue.h"
#include "app/catalogue_list_adapter.h"
#include "app/catalogue_settings.h"
#include "app/desktop_catalogue_host.h"
#include "app/video_list_export_actions.h"
#include "app/video_list_export_run.h"
#include "cli/cli_commands.h"
#include "cli/list_opening.h"
#include "cli/progress_bar.h"
#include "framework/command_engine.h"
#include "framework/action_naming.h"
#include "framework/command_hosts.h"
#include "framework/preferences.h"
#include "framework/value_actions.h"
#include "list/fichier_listbox.h"
#include "list/video_record.h"

namespace kelvane::cli {

namespace {

enum class Answering { Ask, Yes, No };

bool Offers(std::span<const TModalAnswer> buttons, TModalAnswer answer) {
  return std::find(buttons.begin(), buttons.end(), answer) != buttons.end();
}

// The question on the terminal; the answer read from standard input (end of input cancels).
TModalAnswer AskOnTerminal(const QString& question, std::span<const TModalAnswer> buttons, std::ostream& err) {
  QString shown = question;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  err << "\n" << shown.toStdString() << "\n";
  struct Choice {
    const char* key;
    TModalAnswer answer;
  };
  static constexpr Choice kChoices[] = {{"o", TModalAnswer::mrYes},
                                        {"n", TModalAnswer::mrNo},
                                        {"a", TModalAnswer::mrCancel},
                                        {"r", TModalAnswer::mrNoToAll},
                                        {"t", TModalAnswer::mrYesToAll}};
  for (;;) {
    err << "[";
    bool first = true;
    for (const Choice& choice : kChoices) {
      if (!Offers(buttons, choice.answer)) continue;
      err << (first ? "" : ", ") << choice.key << ": " << ConfirmButtonText(choice.answer).remove(u'&').toStdString();
      first = false;
    }
    err << "] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return TModalAnswer::mrCancel;
    for (const Choice& choice : kChoices)
      if (line == choice.key && Offers(buttons, choice.answer)) return choice.answer;
  }
}

// The desktop requests go to the desktop; documents written by the exports are not opened.
class CliCatalogueHost final : public DesktopCatalogueHost {
 public:
  CliCatalogueHost(TFichierListbox2& list, std::ostream& err) : list_(list), err_(err) {}
  void ClearList() override { list_.Clear(); }
  void Notice(const QString& text) override { err_ << text.toStdString() << "\n"; }
  void ShowRiffReport(const QString& path) override {
    err_ << "kelvane-cli run: the RIFF report is shown by: kelvane-cli riff " << path.toStdString() << "\n";
  }

 private:
  TFichierListbox2& list_;
  std::ostream& err_;
};

// The window's list exports as a script runs them: the destination applied to the export action,
// no question asked, every file listed exported in list order; the written file's path on standard
// output.
int RunListExport(const QString& scriptName, const QStringList& params, const CatalogueSettings& settings,
                  const std::vector<QString>& paths, std::ostream& out, std::ostream& err) {
  if (params.size() != 1 || params.front().isEmpty()) {
    err << "kelvane-cli run: the list exports take the destination file: --param PATH\n";
    return kUsageError;
  }
  TFichierListbox2 list;
  const int status = OpenIntoList(list, paths, err);
  QObject form;
  MarkAsForm(&form);
  VideoListExportHooks hooks;
  hooks.notice = [&](const QString& text) { err << text.toStdString() << "\n"; };
  VideoListExportActions actions(
      &form,
      [&] { return ListedVideos(list); },
      [&] { return settings; }, hooks);
  actions.OfScriptName(scriptName)->ApplyText(params.front());
  const VideoListExportResult& result = actions.LastResult();
  if (result.writtenPath.isEmpty()) {
    err << "kelvane-cli: " << result.errorText.toStdString() << "\n";
    return kFileError;
  }
  out << result.writtenPath.toStdString() << "\n";
  return status;
}

}  // namespace

int RunRunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  QString commandName;
  QStringList params;
  Answering answering = Answering::Ask;
  QStringList settingChanges;
  std::vector<QString> paths;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--param" && hasValue) {
      params << QString::fromStdString(arguments[++i]);
    } else if (argument == "--set" && hasValue) {
      settingChanges << QString::fromStdString(arguments[++i]);
    } else if (argument == "--yes") {
      answering = Answering::Yes;
    } else if (argument == "--no") {
      answering = Answering::No;
    } else if (argument.size() > 1 && argument[0] == '-') {
      err << "kelvane-cli run: unknown option \"" << argument << "\"\n";
      return kUsageError;
    } else if (commandName.isEmpty()) {
      commandName = QString::fromStdString(argument);
    } else {
      paths.push_back(QFile::decodeName(argument.c_str()));
    }
  }
  if (commandName.isEmpty()) {
    err << "kelvane-cli run: give a command and the files it works on\n";
    return kUsageError;
  }

  std::unique_ptr<TMorvikPreferences> preferences = OpenProgramPreferences();
  CatalogueSettingsActions settingsActions;
  settingsActions.Load(*preferences);
  for (const QString& change : settingChanges) {
    const qsizetype equals = change.indexOf(u'=');
    if (equals <= 0 || !settingsActions.Set(change.left(equals), change.mid(equals + 1))) {
      err << "kelvane-cli run: unknown setting \"" << change.toStdString() << "\" (see kelvane-cli settings)\n";
      return kUsageError;
    }
  }

  if (VideoListExportOfScriptName(commandName))
    return RunListExport(commandName, params, settingsActions.Settings(), paths, out, err);

  TFichierListbox2 list;
  CliCatalogueHost catalogueHost(list, err);
  TdmAction catalogue(catalogueHost);
  catalogue.settings = settingsActions.Settings();
  tAbstractCmd* command = catalogue.Find(commandName);
  if (!command) {
    err << "kelvane-cli run: unknown command \"" << commandName.toStdString() << "\"; the commands are:\n  "
        << catalogue.Names().join(QStringLiteral(" ")).toStdString() << "\n";
    return kUsageError;
  }

  int status = OpenIntoList(list, paths, err);
  list.SelectAll(true);

  QtCommandHost host([&](const QString& question, std::span<const TModalAnswer> buttons) {
    switch (answering) {
      case Answering::Yes: return Offers(buttons, TModalAnswer::mrYesToAll) ? TModalAnswer::mrYesToAll : TModalAnswer::mrYes;
      case Answering::No: return Offers(buttons, TModalAnswer::mrNoToAll) ? TModalAnswer::mrNoToAll : TModalAnswer::mrNo;
      case Answering::Ask: break;
    }
    return AskOnTerminal(question, buttons, err);
  });
  ListCommandFiles files(list);
  TCommandEngine engine(host);
  engine.SourceFichierListbox = &files;
  engine.DestFichierListbox = &files;
  engine.ItemClass = [](const QString& path) -> std::unique_ptr<CommandFile> {
    return std::make_unique<TAfficherFichier>(path);
  };
  ProgressBar progress(err, isatty(STDERR_FILENO) != 0);
  int errors = 0;
  engine.OnMessageCommand = [&](const QString& text) {
    progress.Clear();
    err << text.toStdString() << "\n";
  };
  engine.OnErrorCommand = [&](const QString& text, TErrorType type) {
    progress.Clear();
    err << "kelvane-cli: " << text.toStdString() << "\n"
        << (type == TErrorType::etAllError ? "La commande va être interrompue." : "Le fichier courant a été interrompu.")
        << "\n";
    ++errors;
  };
  engine.OnStartProgress = [&](std::int64_t maximum) { progress.Start(maximum); };
  engine.OnSetProgress = [&](std::int64_t position) { progress.Set(position); };
  engine.OnEndProgress = [&] { progress.End(); };
  engine.OnStartFichier = [&](CommandFile* file, const QStringList&, int) { catalogue.BeginFileShift(file); };
  engine.OnEndFichier = [&](CommandFile* file, const QStringList&, int) { catalogue.EndFileShift(file); };

  catalogue.RenameCounter = 1;
  if (!engine.ExecuteCommand(command, &params)) {
    err << "kelvane-cli run: " << commandName.toStdString() << " cannot start: no file to work on, or what it needs is missing\n";
    status = kFileError;
  }
  engine.WaitForEnd();
  progress.Clear();
  for (int i = 0; i < list.count(); ++i) out << list.record(i)->fullPath().toStdString() << "\n";
  return errors > 0 ? kFileError : status;
}

}  // namespace kelvane::cli
