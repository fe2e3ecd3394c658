// The command classes' work for one file and pass, their questions and their list updates.
#include "framework/commands.h"

#include <array>
#include <filesystem>

#include "dshow/graph/filter_graph.h"
#include "dshow/graph/graph_runner.h"
#include "dshow/graph/media_seeking.h"
#include "framework/command_engine.h"
#include "framework/format_text.h"
#include "framework/log_categories.h"

namespace kelvane {

namespace {

// The second line added to a tCustomCmd file question when several files run, under the
// five-button dialog that offers No to All and Yes to All.
const QString kYesNoToAllLine =
    QStringLiteral("Si vous répondez \"Oui à Tous\" ou \"Non à Tous\", alors plus aucune confirmation ne sera demandée.");
// The second line of the overwrite and rename questions; the rename question appends a final
// period, the overwrite question does not.
const QString kAllLine = QStringLiteral("Si vous répondez \"Tous\", alors plus aucune confirmation ne sera demandée");

// A graph that could not run or stopped on an error, with the reasons its filters gave.
class GraphRunFailure : public CommandFailure {
 public:
  // Keeps each of the filters' failure lines as a QString, so that the graph command's catch can
  // put them under the error message, one per line.
  GraphRunFailure(const std::string& what, const std::vector<dshow::FilterFailure>& failures)
      : CommandFailure(what) {
    for (const std::string& line : dshow::FailureLines(failures)) reasons_ << QString::fromStdString(line);
  }
  const QStringList& reasons() const { return reasons_; }

 private:
  QStringList reasons_;
};

}  // namespace

// An '&' in a caption marks the button's keyboard accelerator; mrNone has no button and gets an
// empty caption.
QString ConfirmButtonText(TModalAnswer answer) {
  switch (answer) {
    case TModalAnswer::mrYes: return QStringLiteral("&Oui");
    case TModalAnswer::mrNo: return QStringLiteral("&Non");
    case TModalAnswer::mrCancel: return QStringLiteral("Annuler");
    case TModalAnswer::mrNoToAll: return QStringLiteral("N&on à Tous");
    case TModalAnswer::mrYesToAll: return QStringLiteral("Oui à &Tous");
    case TModalAnswer::mrNone: break;
  }
  return {};
}

// ---- tCustomCmd -----------------------------------------------------------------------------------

void tCustomCmd_np::ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  // Without a handler the file does nothing, and since nothing throws, the subclasses that call
  // this still report no failure.
  if (OnExecution) OnExecution(file, params, engine, pass);
}

void tCustomCmd_np::AbortCommand(TCommandEngine& engine) {
  if (OnAbort) OnAbort(engine);
}

bool tCustomCmd_np::VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  return OnFileVerification ? OnFileVerification(file, params, engine, pass) : true;
}

TModalAnswer tCustomCmd_np::ConfirmFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  // Without a confirmation handler no dialog is shown and the answer is Yes to All.
  if (!OnFileConFirmation) return TModalAnswer::mrYesToAll;
  return AskQuestion(OnFileConFirmation(file, params, engine, pass), kYesNoToAllLine, engine);
}

bool tCustomCmd_np::CheckCommand(TCommandEngine& engine) {
  return OnCommandCondition ? OnCommandCondition(engine) : true;
}

bool tCustomCmd_np::ConfirmCommand(TCommandEngine& engine) {
  return OnCommandConFirmation ? OnCommandConFirmation(engine) : true;
}

void tCustomCmd_np::CheckFile(CommandFile* file, bool& visible, bool& enabled) {
  // Both flags start true, so a handler only needs to set the ones it wants to lower.
  visible = true;
  enabled = true;
  if (OnFileCondition) OnFileCondition(file, visible, enabled);
}

TModalAnswer tCustomCmd_np::AskQuestion(const QString& question, const QString& secondLine, TCommandEngine& engine) {
  qCDebug(EngineLog, "question: %s", qUtf8Printable(question));
  static constexpr std::array kOneFile{TModalAnswer::mrYes, TModalAnswer::mrNo, TModalAnswer::mrCancel};
  static constexpr std::array kSeveralFiles{TModalAnswer::mrYes, TModalAnswer::mrNo, TModalAnswer::mrCancel,
                                            TModalAnswer::mrNoToAll, TModalAnswer::mrYesToAll};
  // With fewer than two files the dialog has Yes, No and Cancel and no second line; otherwise the
  // second line follows a CR LF and the buttons are Yes, No, Cancel, No to All, Yes to All, in
  // that order.
  if (engine.FileCount() < 2) return engine.Host().Confirm(question, kOneFile);
  return engine.Host().Confirm(question + QStringLiteral("\r\n") + secondLine, kSeveralFiles);
}

// ---- TFastcmd -------------------------------------------------------------------------------------

void TFastCmd_np::ReportStart(CommandFile* file, int pass, TCommandEngine& engine) const {
  // An empty StartMessage reports nothing; %s is the file name (empty when there is no file) and
  // %d the pass.
  if (!StartMessage.isEmpty())
    engine.ReportMessage(FormatText(StartMessage, {file ? file->FileName() : QString(), pass}));
}

void TFastCmd_np::ReportFailure(CommandFile* file, int pass, TCommandEngine& engine) const {
  // The error text carries the full path, not the name, and is always reported as etError.
  if (!ErrorMessage.isEmpty())
    engine.ReportError(FormatText(ErrorMessage, {file ? file->FullPath() : QString(), pass}), TErrorType::etError);
}

void TFastCmd_np::ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  // Anything thrown by the handler or by the list update is caught here and reported through
  // ErrorMessage; nothing escapes to the engine. The list is updated only after the handler
  // returns, and only ufRemove and ufReload act here.
  try {
    ReportStart(file, pass, engine);
    tCustomCmd_np::ExecuteFile(file, params, pass, engine);
    if (UpdateFile == TUpdateFile::ufRemove) engine.RemoveCurrent();
    if (UpdateFile == TUpdateFile::ufReload) engine.ReloadCurrent();
  } catch (...) {
    ReportFailure(file, pass, engine);
  }
}

// ---- Tcmd -----------------------------------------------------------------------------------------

bool TCmd_np::VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine&) {
  // Without a destination handler the check passes and destination_ keeps its previous value.
  if (!OnDestination) return true;
  // The destination is stored because ConfirmFile and ExecuteFile read it as this call last left
  // it.
  destination_ = OnDestination(file, params, pass);
  std::error_code error;
  // The check passes only when the destination does not exist; with the error_code overload a
  // failing lookup gives false, so the check passes too.
  return !std::filesystem::exists(std::filesystem::path(destination_.toStdString()), error);
}

TModalAnswer TCmd_np::ConfirmFile(CommandFile*, const QStringList&, int, TCommandEngine& engine) {
  // The question names destination_ as the last VerifyFile computed it.
  return AskQuestion(FormatText(QStringLiteral("Voulez-vous écraser le fichier existant %s ?"), {destination_}),
                     kAllLine, engine);
}

void TCmd_np::ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  try {
    ReportStart(file, pass, engine);
    // This class's own OnExecution, which receives the destination; the tCustomCmd_np handler of
    // the same name is not called.
    if (OnExecution) OnExecution(file, destination_, params, engine, pass);
    UpdateList(engine);
  } catch (...) {
    ReportFailure(file, pass, engine);
  }
}

void TCmd_np::UpdateList(TCommandEngine& engine) const {
  // ufAdd, ufReplace and ufRename need a destination and do nothing while it is empty; ufRemove
  // and ufReload act on the current item alone.
  switch (UpdateFile) {
    case TUpdateFile::ufNone: break;
    case TUpdateFile::ufAdd:
      if (!destination_.isEmpty()) engine.AddDestination(destination_);
      break;
    case TUpdateFile::ufRemove: engine.RemoveCurrent(); break;
    case TUpdateFile::ufReload: engine.ReloadCurrent(); break;
    case TUpdateFile::ufReplace:
      if (!destination_.isEmpty()) engine.ReplaceCurrent(destination_);
      break;
    case TUpdateFile::ufRename:
      if (!destination_.isEmpty()) engine.RenameCurrent(destination_);
      break;
  }
}

// ---- TGraphCmd ------------------------------------------------------------------------------------

void TGraphCmd_np::ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  // Without a build handler the file is skipped silently: no start message, no list update.
  if (!OnBuildGraph) return;
  try {
    ReportStart(file, pass, engine);
    // Each file takes its own duration for the gauge, unless the build sets one itself (a scene cut).
    if (durationFromGraph_) {
      Duree = 0;
      durationFromGraph_ = false;
    }
    // A null result runs no graph but still updates the list.
    dshow::MediaSeeking* seeking = OnBuildGraph(file, destination_, params, pass);
    dshow::SkippedData skipped;
    if (seeking) {
      // Media time makes GetDuration and the positions used by the progress come in the 100 ns
      // units of Duree and Debut.
      seeking->SetTimeFormat(dshow::TimeFormat::MediaTime);
      if (Duree == 0) {
        Duree = seeking->GetDuration();
        durationFromGraph_ = true;
      }
      // Returning inside the try skips the list update and the skipped-frames report.
      if (Duree == 0) return;  // nothing to run: no list update either
      skipped = RunGraph(*seeking, engine);
    }
    UpdateList(engine);
    // What was written holds everything that could be read; the rest of the source is lost, and
    // whoever deletes the source after the command must know it.
    if (!skipped.empty()) ReportSkipped(file, skipped, engine);
  } catch (const GraphRunFailure& failure) {
    // With an empty ErrorMessage a graph failure is not reported at all.
    if (!ErrorMessage.isEmpty())
      engine.ReportError(FormatText(ErrorMessage, {file ? file->FullPath() : QString(), pass}) + u'\n' +
                             failure.reasons().join(u'\n'),
                         TErrorType::etError);
  } catch (...) {
    ReportFailure(file, pass, engine);
  }
}

void TGraphCmd_np::ReportSkipped(CommandFile* file, const dshow::SkippedData& skipped, TCommandEngine& engine) const {
  // The report follows the list update; it names the frame count, then each skipped stretch's text
  // on its own line.
  QString text = FormatText(QStringLiteral("Le fichier %s est endommagé : %d image(s) illisible(s) sautée(s)."),
                            {file ? file->FullPath() : QString(), QVariant::fromValue(skipped.frames)});
  for (const std::string& stretch : skipped.texts) text += u'\n' + QString::fromStdString(stretch);
  engine.ReportError(text, TErrorType::etError);
}

dshow::SkippedData TGraphCmd_np::RunGraph(dshow::MediaSeeking& seeking, TCommandEngine& engine) {
  // A plain CommandFailure is not a GraphRunFailure, so ExecuteFile reports it through the general
  // catch.
  if (!Filtergraph) throw CommandFailure("graph command without a filter graph");
  dshow::FilterGraph& graph = *Filtergraph;
  graph.SetUseReferenceClock(false);  // as fast as it can
  // Cleared first so that only a signal given during this run ends the wait loop below.
  engine.Completion().Reset();
  // Progress runs in units of 1024 media-time ticks; 10 s is 100,000,000 ticks, giving 97,656, and
  // SetProgress below scales the position from Debut the same way.
  engine.StartProgress(Duree / 1024);
  if (dshow::Failed(graph.Run())) {
    const std::vector<dshow::FilterFailure> failures = graph.Failures();  // the refusal's own reasons
    graph.Stop();
    engine.EndProgress();
    throw GraphRunFailure("the graph does not run", failures);
  }
  bool failed = false;
  bool skippedByUser = false;
  for (;;) {
    dshow::GraphEvent event = dshow::GraphEvent::Complete;
    const bool signalled = engine.Completion().Wait(0);
    // When Completion is already signalled the graph is polled without waiting, otherwise up to
    // 200 ms; event starts as Complete, so a signal without a graph event counts as success.
    if (graph.WaitForCompletion(signalled ? 0 : 200, &event) || signalled) {
      failed = event != dshow::GraphEvent::Complete;
      break;
    }
    // A skip leaves the loop at once; the position is only read while the graph keeps running.
    if (engine.SkipRequested()) {
      skippedByUser = true;
      break;
    }
    engine.SetProgress((seeking.GetCurrentPosition() - Debut) / 1024);
  }
  engine.EndProgress();
  std::vector<dshow::FilterFailure> failures;
  // The failures of a run that stopped on an error are read before Stop.
  if (failed) failures = graph.Failures();
  dshow::SkippedData skipped;
  // A file the user skipped gathers no skipped frames and is not checked for stop failures below.
  if (!skippedByUser) skipped = graph.Skipped();
  graph.Stop();
  // A graph that stopped on an error wrote nothing usable: the file failed.
  if (failed) throw GraphRunFailure("the graph stopped on an error", failures);
  // The filters forget their reasons when a run starts: one given now came with the stop, as a
  // writer's that could not put its file in place.
  if (!skippedByUser)
    if (std::vector<dshow::FilterFailure> atStop = graph.Failures(); !atStop.empty())
      throw GraphRunFailure("the graph's file could not be completed", atStop);
  return skipped;
}

// ---- TRenameCmd -----------------------------------------------------------------------------------

bool TRenameCmd_np::VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  // The destination handed to the handler is the one ConfirmFile or ExecuteFile last computed;
  // this check neither computes it nor tests whether it exists.
  return OnFileVerification ? OnFileVerification(destination_, file, params, engine, pass) : true;
}

TModalAnswer TRenameCmd_np::ConfirmFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  // Computed here because the rename question must name it.
  if (OnDestination) destination_ = OnDestination(file, params, pass);
  const QString name = file ? file->FileName() : QString();
  return AskQuestion(QStringLiteral("Voulez-vous renommer ") + name + QStringLiteral(" en ") + destination_ +
                         QStringLiteral(" ?"),
                     kAllLine + u'.', engine);
}

void TRenameCmd_np::ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) {
  try {
    ReportStart(file, pass, engine);
    // Computed again, so the rename uses what the handler gives at execution; an empty destination
    // renames nothing, and UpdateFile is not consulted.
    if (OnDestination) destination_ = OnDestination(file, params, pass);
    if (TCmd_np::OnExecution) TCmd_np::OnExecution(file, destination_, params, engine, pass);
    if (!destination_.isEmpty()) engine.RenameCurrent(destination_);
  } catch (...) {
    ReportFailure(file, pass, engine);
  }
}

}  // namespace kelvane
