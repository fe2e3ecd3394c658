// kelvane-cli run: a catalogue command on the files given, through the command engine exactly as the window runs it.
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <iostream>
#include <optional>
#include <ostream>
#include <utility>

#include "app/catalogue.h"
#include "app/catalogue_list_adapter.h"
#include "app/catalogue_settings.h"
#include "app/catalogue_texts.h"
#include "app/desktop_catalogue_host.h"
#include "app/video_list_export_actions.h"
#include "app/video_list_export_run.h"
#include "cli/cli_commands.h"
#include "cli/interruption.h"
#include "cli/list_opening.h"
#include "cli/progress_bar.h"
#include "cli/setting_changes.h"
#include "dshow/graphs/conversion_graphs.h"
#include "framework/action_naming.h"
#include "framework/command_engine.h"
#include "framework/command_hosts.h"
#include "framework/commands.h"
#include "framework/preferences.h"
#include "framework/same_file.h"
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
TModalAnswer AskOnTerminal(const QString& question, std::span<const TModalAnswer> buttons, std::ostream& err,
                           bool* unanswered) {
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
    if (!std::getline(std::cin, line)) {
      err << "\n";
      *unanswered = true;
      return TModalAnswer::mrCancel;
    }
    for (const Choice& choice : kChoices)
      if (line == choice.key && Offers(buttons, choice.answer)) return choice.answer;
  }
}

// The parameter of a command as the window's dialog prepares it: --param, or the setting the dialog
// starts from, refused when the dialog would not confirm it (the window then does not start the
// command). Nothing when the parameter is fine.
std::optional<QString> PrepareParameter(const QString& command, const CatalogueSettings& settings, QStringList& params) {
  const QString given = params.isEmpty() ? QString() : params.front();
  const auto is = [&command](const char* name) { return command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
  if (is("CreerScnByIntervalle")) {
    // The interval dialog shows the Intervalle setting; a whole number of seconds above 0 only.
    if (params.isEmpty()) params << QString::number(settings.Intervalle);
    const std::optional<long long> seconds = ParseWhole(params.front());
    if (!seconds || *seconds <= 0)
      return QStringLiteral("the interval must be a whole number of seconds above 0 (--param SECONDS), not \"") +
             params.front() + u'"';
    return std::nullopt;
  }
  struct Needed {
    const char* command;
    const char* what;
    bool positive;
  };
  static constexpr Needed kDecimal[] = {{"DecalerHoraire", "the shift in days (--param -0.25)", false},
                                        {"DecalageHoraire", "the shift in days (--param -0.25)", false},
                                        {"IntroduireDatecode", "the datecode as a date-time number (--param 38515.5)", false},
                                        {"FrequenceVideo", "the frame rate (--param 25)", true}};
  for (const Needed& needed : kDecimal) {
    if (!is(needed.command)) continue;
    const std::optional<double> value = ParseDecimal(given);
    if (params.isEmpty()) return QStringLiteral("give ") + QLatin1String(needed.what);
    if (!value || (needed.positive && *value <= 0))
      return QStringLiteral("\"") + given + QStringLiteral("\" is not ") + QLatin1String(needed.what);
    return std::nullopt;
  }
  if (is("ModifierCodec") && given.trimmed().isEmpty()) return QStringLiteral("give the codec (--param dvsd)");
  return std::nullopt;
}

// Says why nothing would run: a command none of the files offers does nothing at all. Files passed
// over among others are named too. False when no file offers the command.
bool AnyFileOffersCommand(tAbstractCmd& command, const TFichierListbox2& list, std::ostream& err) {
  std::vector<int> taken;
  switch (command.Nombre) {
    case TcmdNombre::fnNone: return true;
    case TcmdNombre::fnSingle:
      if (list.currentIndex() >= 0) taken.push_back(list.currentIndex());
      break;
    case TcmdNombre::fnSelect:
    case TcmdNombre::fnAll:
      for (int i = 0; i < list.count(); ++i) taken.push_back(i);
      break;
  }
  if (taken.empty()) return true;  // no file at all: the engine says so
  std::vector<QString> passedOver;
  for (const int index : taken) {
    bool visible = true;
    bool enabled = true;
    command.CheckFile(list.record(index), visible, enabled);
    if (!enabled) passedOver.push_back(list.record(index)->fullPath());
  }
  const bool none = passedOver.size() == taken.size();
  for (const QString& path : passedOver)
    err << "kelvane-cli run: " << command.objectName().toStdString() << " is not offered for " << path.toStdString()
        << (none ? "" : ": passed over") << " (see kelvane-cli commands)\n";
  return !none;
}

// The desktop requests go to the desktop; documents written by the exports are not opened.
class CliCatalogueHost final : public DesktopCatalogueHost {
 public:
  CliCatalogueHost(TFichierListbox2& list, std::ostream& err) : list_(list), err_(err) {}
  // A request the desktop did not take is said, and the run does not end as a success. Without a
  // window system the desktop's opener is started directly.
  void ShowInFolder(const QString& path) override {
    DesktopCatalogueHost::ShowInFolder(path);
    if (!lastRequestStarted()) lastRequestStarted_ = StartOpener(QFileInfo(path).absolutePath());
    NoteRequest("the file manager could not show", path);
  }
  void OpenWithDefaultApplication(const QString& path) override {
    lastRequestStarted_ = StartOpener(QFileInfo(path).absoluteFilePath());
    NoteRequest("no program could open", path);
  }
  void OpenWithProgram(const QString& program, const QString& path) override {
    DesktopCatalogueHost::OpenWithProgram(program, path);
    NoteRequest(("\"" + program.toStdString() + "\" could not be started for").c_str(), path);
  }
  int failedRequests() const { return failedRequests_; }
  void ClearList() override { list_.Clear(); }
  void Notice(const QString& text) override { err_ << text.toStdString() << "\n"; }
  void ShowRiffReport(const QString& path) override {
    err_ << "kelvane-cli run: the RIFF report is shown by: kelvane-cli riff " << path.toStdString() << "\n";
  }

 private:
  static bool StartOpener(const QString& path) { return QProcess::startDetached(QStringLiteral("xdg-open"), {path}); }

  void NoteRequest(const char* failure, const QString& path) {
    if (lastRequestStarted()) return;
    err_ << "kelvane-cli run: " << failure << " " << path.toStdString() << "\n";
    ++failedRequests_;
  }

  TFichierListbox2& list_;
  std::ostream& err_;
  int failedRequests_ = 0;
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
  // The list of videos is never written over one of them.
  for (const TaviFichier* video : ListedVideos(list)) {
    if (!IsSameFile(QFile::encodeName(video->fullPath()).toStdString(), QFile::encodeName(params.front()).toStdString()))
      continue;
    err << "kelvane-cli run: " << params.front().toStdString() << " is one of the videos listed: the list is not written over it\n";
    return kUsageError;
  }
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
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (optionsEnded) {
      // After "--" every argument is a command or a path, even one whose name starts with "-".
    } else if (argument == "--") {
      optionsEnded = true;
      continue;
    } else if (argument == "--param" && hasValue) {
      params << QString::fromStdString(arguments[++i]);
      continue;
    } else if (argument == "--set" && hasValue) {
      settingChanges << QString::fromStdString(arguments[++i]);
      continue;
    } else if (argument == "--yes") {
      answering = Answering::Yes;
      continue;
    } else if (argument == "--no") {
      answering = Answering::No;
      continue;
    } else if (argument.size() > 1 && argument[0] == '-') {
      err << "kelvane-cli run: unknown option \"" << argument << "\" (a file named so goes after --)\n";
      return kUsageError;
    }
    if (commandName.isEmpty())
      commandName = QString::fromStdString(argument);
    else
      paths.push_back(QFile::decodeName(argument.c_str()));
  }
  if (commandName.isEmpty()) {
    err << "kelvane-cli run: give a command and the files it works on\n";
    return kUsageError;
  }

  std::unique_ptr<TMorvikPreferences> preferences = OpenProgramPreferences();
  CatalogueSettingsActions settingsActions;
  settingsActions.Load(*preferences);
  if (const int status = ApplySettingChanges(settingsActions, settingChanges, "run", err); status != kSuccess)
    return status;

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
  commandName = command->objectName();
  // The parameter the window's dialog would give, checked as the dialog checks it.
  if (const std::optional<QString> problem = PrepareParameter(commandName, catalogue.settings, params)) {
    err << "kelvane-cli run: " << commandName.toStdString() << ": " << problem->toStdString() << "\n";
    return kUsageError;
  }

  int status = OpenIntoList(list, paths, err);
  list.SelectAll(true);
  // The commands that work on the active file take the first file given.
  if (command->Nombre == TcmdNombre::fnSingle && list.count() > 0) {
    int first = -1;
    for (const QString& path : paths) {
      if ((first = list.IndexOfPath(QFileInfo(path).absoluteFilePath())) >= 0) break;
    }
    list.SetCurrentIndex(first >= 0 ? first : 0);
  }
  if (!AnyFileOffersCommand(*command, list, err)) return kFileError;

  bool unanswered = false;
  QtCommandHost host([&](const QString& question, std::span<const TModalAnswer> buttons) {
    switch (answering) {
      case Answering::Yes: return Offers(buttons, TModalAnswer::mrYesToAll) ? TModalAnswer::mrYesToAll : TModalAnswer::mrYes;
      case Answering::No: return Offers(buttons, TModalAnswer::mrNoToAll) ? TModalAnswer::mrNoToAll : TModalAnswer::mrNo;
      case Answering::Ask: break;
    }
    return AskOnTerminal(question, buttons, err, &unanswered);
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
  // Messages are written for the window, with CR LF between their lines; the terminal takes LF.
  const auto terminalText = [](QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString(); };
  engine.OnMessageCommand = [&](const QString& text) {
    progress.Clear();
    err << terminalText(text) << "\n";
  };
  const bool writesThroughGraphs = dynamic_cast<TGraphCmd_np*>(command) != nullptr;
  // The gauge shows 100 % only for a file that ended well: its end waits for the end of the file.
  bool progressEnded = false;
  engine.OnErrorCommand = [&](const QString& text, TErrorType type) {
    if (std::exchange(progressEnded, false)) progress.Abandon();
    progress.Clear();
    err << "kelvane-cli: " << terminalText(text) << "\n";
    // Why the file could not be made (its folder, its name, a full disk), with the system's reason.
    const std::string written = writesThroughGraphs ? catalogue.cdm().destination().lastError() : std::string();
    if (!written.empty() && !text.contains(QString::fromStdString(written))) err << written << "\n";
    err << (type == TErrorType::etAllError ? "La commande va être interrompue." : "Le fichier courant a été interrompu.")
        << "\n";
    ++errors;
  };
  engine.OnStartProgress = [&](std::int64_t maximum) { progress.Start(maximum); };
  engine.OnSetProgress = [&](std::int64_t position) { progress.Set(position); };
  // A file interrupted ("Interrompre", a signal) did not reach 100 %.
  engine.OnEndProgress = [&] {
    if (engine.SkipRequested())
      progress.Abandon();
    else
      progressEnded = true;
  };
  engine.OnStartFichier = [&](CommandFile* file, const QStringList&, int) { catalogue.BeginFileShift(file); };
  engine.OnEndFichier = [&](CommandFile* file, const QStringList&, int) {
    if (std::exchange(progressEnded, false)) progress.End();
    catalogue.EndFileShift(file);
  };

  catalogue.RenameCounter = 1;
  {
    // A signal stops the command as "Interrompre tout" does: the file being written is given up.
    const InterruptionStop interruptible([&engine] { engine.AbortAll(); });
    if (!engine.ExecuteCommand(command, &params)) {
      err << "kelvane-cli run: " << commandName.toStdString() << " cannot start: no file to work on, or what it needs is missing\n";
      status = kFileError;
    }
    engine.WaitForEnd();
  }
  if (progressEnded) progress.End();
  progress.Clear();
  for (int i = 0; i < list.count(); ++i) out << list.record(i)->fullPath().toStdString() << "\n";
  if (unanswered) {
    err << "kelvane-cli run: a question was left unanswered at the end of the input: the command stopped there "
           "(answer with --yes or --no)\n";
    return kFileError;
  }
  return errors > 0 || catalogueHost.failedRequests() > 0 ? kFileError : status;
}

}  // namespace kelvane::cli
