// The command engine's start, walk over the files, hand-overs and list work.
#include "framework/command_engine.h"

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "formats/file_durability.h"
#include "formats/file_rename.h"
#include "formats/temporary_files.h"
#include "framework/commands.h"
#include "framework/format_text.h"
#include "framework/log_categories.h"
#include "framework/same_file.h"

namespace kelvane {

namespace {

std::filesystem::path PathOf(const QString& path) { return std::filesystem::path(path.toStdString()); }

// The error_code overload turns a failing check, such as a denied directory, into false instead of
// an exception.
bool Exists(const QString& path) {
  std::error_code error;
  return std::filesystem::exists(PathOf(path), error);
}

// Events are optional: an unset std::function is skipped rather than called.
template <typename Event, typename... Args>
void Fire(const Event& event, Args&&... args) {
  if (event) event(std::forward<Args>(args)...);
}

const QString kSourceIsDestination =
    QStringLiteral("%s est le fichier source lui-même : il ne sera pas remplacé par ce qui est fait à partir de lui.");
const QString kDestinationNotWritten = QStringLiteral("Le fichier %s n'a pas été écrit.");

// The file a command writes for the current file and pass (computed by its verification), when it
// writes one: renames only give a new name to the file itself.
QString WrittenDestination(tAbstractCmd& command) {
  // Only TCmd_np commands carry a destination, and renames are left out because theirs is the file
  // itself under its new name. An empty result turns off both the same-file refusal and the sweep
  // of a destination folder.
  const auto* withDestination = dynamic_cast<const TCmd_np*>(&command);
  if (!withDestination || dynamic_cast<const TRenameCmd_np*>(&command)) return {};
  return withDestination->Destination();
}

// The graph commands that add their destination to the list are the ones whose work is that file.
bool ProducesItsDestination(const tAbstractCmd& command) {
  const auto* graph = dynamic_cast<const TGraphCmd_np*>(&command);
  return graph && graph->UpdateFile == TUpdateFile::ufAdd;
}

// What tells one file from the one that replaces it: every writer puts a new file in place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  // Equal only when the device, the inode and the nanosecond modification time all match. A file
  // replaced by a new one gets a new inode or a new time, so equality means the file is untouched.
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The command as scripts name it, for the debug channel.
QString CommandName(const tAbstractCmd& command) {
  return command.objectName().isEmpty() ? command.text() : command.objectName();
}

QString FileLogName(const CommandFile* file) { return file ? file->FullPath() : QStringLiteral("(no file)"); }

const char* AnswerName(TModalAnswer answer) {
  switch (answer) {
    case TModalAnswer::mrNone: return "none";
    case TModalAnswer::mrYes: return "yes";
    case TModalAnswer::mrNo: return "no";
    case TModalAnswer::mrCancel: return "cancel";
    case TModalAnswer::mrYesToAll: return "yes to all";
    case TModalAnswer::mrNoToAll: return "no to all";
  }
  return "?";
}

const char* ErrorTypeName(TErrorType type) {
  switch (type) {
    case TErrorType::etNoError: return "no error";
    case TErrorType::etError: return "error for this file";
    case TErrorType::etAllError: return "error for the whole command";
  }
  return "?";
}

// Empty when the path is empty or stat fails. So a command that produces nothing, or whose file
// does not exist yet, has no identity.
std::optional<FileIdentity> IdentityOf(const QString& path) {
  struct stat status {};
  if (path.isEmpty() || ::stat(PathOf(path).c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, status.st_mtim};
}

}  // namespace

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the lock and the waiter is woken after the lock is released;
    // notify_one wakes at most one waiter.
    set_ = true;
  }
  changed_.notify_one();
}

bool AutoResetEvent::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // The predicate also catches a Set made before Wait began and ignores spurious wake-ups. On
  // timeout the flag is left as it was.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) return false;
  // Taking the event clears it, so each Set releases one Wait.
  set_ = false;
  return true;
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  // Drops a Set that no one has taken yet, so a stale completion is not taken by the next Wait.
  set_ = false;
}

TCommandEngine::TCommandEngine(CommandHost& host) : host_(host) {}

TCommandEngine::~TCommandEngine() {
  // A running command is asked to stop first. WaitForEnd then pumps host events, because the
  // worker may be blocked in a hand-over to this thread.
  if (busy_.load()) AbortAll();
  WaitForEnd();
}

bool TCommandEngine::ExecuteCommand(tAbstractCmd* command, const QStringList* params) {
  if (busy_.load()) {
    qCDebug(EngineLog, "command not started: another one runs");
    Fire(OnMessageCommand, QStringLiteral("Une commande est déjà en cours : attendez sa fin ou interrompez-la."));
    return false;
  }
  // A missing command or list gives false without any message.
  if (!command || !SourceFichierListbox || !DestFichierListbox) return false;
  if (!command->CheckCommand(*this)) {
    qCDebug(EngineLog, "command %s not started: its condition refuses it", qUtf8Printable(CommandName(*command)));
    return false;
  }
  // The previous worker has cleared busy_ but may still be joinable. Assigning a new std::thread
  // over a joinable one calls std::terminate, so it is joined first.
  JoinWorker();
  command->SetEngine(this);
  files_.clear();
  CommandFileList& source = *SourceFichierListbox;
  switch (command->Nombre) {
    case TcmdNombre::fnSingle: {
      const int current = source.CurrentIndex();
      // No current file: nothing starts, and files_ stays empty.
      if (current < 0 || current >= source.Count()) return false;
      files_.push_back(source.Item(current));
      fileCount_ = 1;
      break;
    }
    case TcmdNombre::fnSelect:
      if (source.SelectedCount() == 0) return false;
      fileCount_ = source.SelectedCount();
      // Selected files are taken in list order and deselected as they are taken. fileCount_ was
      // read before the loop.
      for (int i = 0; i < source.Count(); ++i) {
        if (!source.IsSelected(i)) continue;
        files_.push_back(source.Item(i));
        source.SetSelected(i, false);
      }
      break;
    case TcmdNombre::fnAll:
      if (source.Count() == 0) return false;
      fileCount_ = source.Count();
      for (int i = 0; i < source.Count(); ++i) files_.push_back(source.Item(i));
      // All items are collected first and then deselected in a second loop.
      for (int i = 0; i < source.Count(); ++i) source.SetSelected(i, false);
      break;
    // A command that takes no file leaves files_ empty, so WalkFiles runs its passes with no file.
    case TcmdNombre::fnNone: break;
  }
  // The parameters are copied, so the caller's list may change or go away once the command has
  // started.
  params_ = params ? *params : QStringList();
  if (EngineLog().isDebugEnabled()) {
    qCDebug(EngineLog, "command %s started on %zu files, %d passes, parameters [%s]",
            qUtf8Printable(CommandName(*command)), files_.size(), command->NbPasses, qUtf8Printable(params_.join(", ")));
    for (const CommandFile* file : files_) qCDebug(EngineLog, "  file %s", qUtf8Printable(FileLogName(file)));
  }
  // Cleared per run, so each folder is swept once in each run.
  sweptFolders_.clear();
  currentCommand_ = command;
  skipRequest_ = false;
  abortAllRequest_ = false;
  // All run state is written before busy_ and before the thread starts. Starting the thread makes
  // these writes visible to Run.
  busy_ = true;
  worker_ = std::thread([this] { Run(); });
  return true;
}

void TCommandEngine::SkipCurrent() {
  skipRequest_ = true;
  // The flag is set before the command is asked to abort, and any exception from AbortCommand is
  // swallowed so the request never throws into the caller.
  if (tAbstractCmd* command = currentCommand_) try {
      command->AbortCommand(*this);
    } catch (...) {
    }
}

void TCommandEngine::AbortAll() {
  // Sets the skip flag too, so code that only checks for a skip also stops.
  skipRequest_ = true;
  abortAllRequest_ = true;
  if (tAbstractCmd* command = currentCommand_) try {
      command->AbortCommand(*this);
    } catch (...) {
    }
}

void TCommandEngine::WaitForEnd() {
  // Polls every 5 ms and runs the host's pending events between checks, so hand-overs queued to
  // the calling thread can still run.
  while (busy_.load()) {
    host_.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  JoinWorker();
}

void TCommandEngine::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void TCommandEngine::Run() {
  // Reset on each run, so a "to all" answer from an earlier run never carries over.
  answer_ = TModalAnswer::mrYes;
  tAbstractCmd& command = *currentCommand_;
  CommandFileList& source = *SourceFichierListbox;
  // An exception outside a command's own work ends the walk; the end step runs all the same.
  try {
    Synchronize([&] {
      // Only commands that take several files lock the list while they run.
      if (command.Nombre == TcmdNombre::fnSelect || command.Nombre == TcmdNombre::fnAll) source.SetEnabled(false);
      Fire(OnStartCommand);
    });
    WalkFiles(command);
  } catch (const std::exception& error) {
    qCDebug(EngineLog, "command %s ended by an exception: %s", qUtf8Printable(CommandName(command)), error.what());
  } catch (...) {
    qCDebug(EngineLog, "command %s ended by an exception", qUtf8Printable(CommandName(command)));
  }
  // The end step has its own try, and its exceptions are swallowed, so busy_ is always cleared
  // below.
  try {
    Synchronize([&] {
      if (command.UpdateDisplay == TUpdateDisplay::udFinal) {
        source.RefreshActive();
        source.UpdateCounts();
      }
      source.SetEnabled(true);
      Fire(OnEndCommand);
    });
  } catch (...) {
  }
  qCDebug(EngineLog, "command %s ended", qUtf8Printable(CommandName(command)));
  // The command is cleared before busy_, so anyone who sees Busy() false also sees no current
  // command.
  currentCommand_ = nullptr;
  busy_ = false;
}

TModalAnswer TCommandEngine::ConfirmationStep(tAbstractCmd& command, CommandFile* file, int pass, QString* sourceAsDestination) {
  TModalAnswer result = TModalAnswer::mrYes;
  Synchronize([&] {
    // VerifyFile runs first because it computes the destination that WrittenDestination reads
    // next.
    const bool verified = command.VerifyFile(file, params_, pass, *this);
    // The source is never replaced by what is made from it (a destination that is the same file
    // under another name or through a link): refused before any question and any write.
    if (file && sourceAsDestination) {
      const QString destination = WrittenDestination(command);
      if (!destination.isEmpty() && IsSameFile(PathOf(file->FullPath()), PathOf(destination))) {
        *sourceAsDestination = destination;
        return;
      }
    }
    // A verified pass runs without a question; the result stays mrYes.
    if (verified) return;
    // The answer lives in answer_ across files. After "yes to all" or "no to all", later files
    // reuse it without asking again.
    if (answer_ != TModalAnswer::mrYesToAll && answer_ != TModalAnswer::mrNoToAll) {
      answer_ = command.ConfirmFile(file, params_, pass, *this);
      qCDebug(EngineLog, "%s, pass %d: answered %s", qUtf8Printable(FileLogName(file)), pass, AnswerName(answer_));
    } else {
      qCDebug(EngineLog, "%s, pass %d: %s given before", qUtf8Printable(FileLogName(file)), pass, AnswerName(answer_));
    }
    // A dialog closed without an answer cancels, as its cancel button does.
    if (answer_ == TModalAnswer::mrNone) answer_ = TModalAnswer::mrCancel;
    // Every path that reaches this line gives back the stored answer, after a dialog closed
    // without an answer has become a cancel.
    result = answer_;
  });
  return result;
}

void TCommandEngine::WalkFiles(tAbstractCmd& command) {
  CommandFileList& source = *SourceFichierListbox;
  if (files_.empty()) {
    currentFile_ = nullptr;
    // The condition runs pass 1 even when NbPasses is 0 or negative. With NbPasses 3, passes 1, 2
    // and 3 run; with 0, only pass 1 runs.
    for (int pass = 1; pass == 1 || pass <= command.NbPasses; ++pass) {
      if (abortAllRequest_.load()) break;
      currentPass_ = pass;
      ConfirmationStep(command, nullptr, pass);
      command.ExecuteFile(nullptr, params_, pass, *this);
    }
    return;
  }
  for (CommandFile* file : files_) {
    if (abortAllRequest_.load()) break;
    // "Interrompre" ended the previous file; this one is processed.
    skipRequest_ = false;
    currentFile_ = file;
    bool visible = true;
    bool enabled = true;
    // The enable check is repeated at run time. A file the command does not apply to is passed
    // over, and the walk goes on.
    command.CheckFile(file, visible, enabled);
    if (!enabled) {
      qCDebug(EngineLog, "%s: not processed, the command is not enabled for it", qUtf8Printable(FileLogName(file)));
      continue;
    }
    bool stopCommand = false;
    for (int pass = 1; pass == 1 || pass <= command.NbPasses; ++pass) {
      if (abortAllRequest_.load()) break;
      currentPass_ = pass;
      QString sourceAsDestination;
      const TModalAnswer answer = ConfirmationStep(command, currentFile_, pass, &sourceAsDestination);
      // The source would be overwritten, so an error is reported for this file, its remaining
      // passes are skipped, and the walk moves to the next file.
      if (!sourceAsDestination.isEmpty()) {
        ReportError(FormatText(kSourceIsDestination, {sourceAsDestination}), TErrorType::etError);
        break;
      }
      // A cancel ends the whole command, not just this file.
      if (answer == TModalAnswer::mrCancel) {
        qCDebug(EngineLog, "%s: the command is cancelled", qUtf8Printable(FileLogName(file)));
        stopCommand = true;
        break;
      }
      // "No" skips only this file. "No to all" stays in answer_, so each later file is skipped the
      // same way.
      if (answer == TModalAnswer::mrNo || answer == TModalAnswer::mrNoToAll) {
        qCDebug(EngineLog, "%s: not processed (answered %s)", qUtf8Printable(FileLogName(file)), AnswerName(answer));
        break;
      }
      // Kept apart because list work during the pass may replace currentFile_ or set it to null.
      CommandFile* const started = currentFile_;
      Synchronize([&] {
        source.MakeCurrent(started);
        if (command.UpdateDisplay == TUpdateDisplay::udEach) source.RefreshActive();
        Fire(OnStartFichier, started, params_, pass);
      });
      // Reset before each pass, so errorType_ only reflects ReportError calls made during this
      // pass.
      errorType_ = TErrorType::etNoError;
      const QString destination = WrittenDestination(command);
      // Leftovers are removed before the command writes anything into these folders.
      SweepBeforeWriting(started->FullPath(), destination);
      const QString produced = ProducesItsDestination(command) ? destination : QString();
      // Taken before the run so the check below can tell a new file from one that was already
      // there.
      const std::optional<FileIdentity> before = IdentityOf(produced);
      command.ExecuteFile(started, params_, pass, *this);
      // A run that ended without an error must have put its file in place: a destination that could
      // not be made (a name too long for the file system) is not a success.
      if (!produced.isEmpty() && errorType_ == TErrorType::etNoError && !skipRequest_.load() &&
          !abortAllRequest_.load()) {
        const std::optional<FileIdentity> after = IdentityOf(produced);
        // The file counts as not written when it is missing, or when its device, inode and time
        // are the same as before the run.
        if (!after || (before && *after == *before))
          ReportError(FormatText(kDestinationNotWritten, {produced}), TErrorType::etError);
      }
      if (EngineLog().isDebugEnabled()) {
        // Outcomes are ranked abort-all first, then skip, then error, then done.
        const char* outcome = abortAllRequest_.load() ? "the command interrupted"
                              : skipRequest_.load()   ? "interrupted"
                              : errorType_ == TErrorType::etNoError ? "done"
                                                                    : ErrorTypeName(errorType_);
        qCDebug(EngineLog, "%s, pass %d: %s%s%s", qUtf8Printable(FileLogName(started)), pass, outcome,
                destination.isEmpty() ? "" : ", destination ", qUtf8Printable(destination));
      }
      // An error that concerns the whole command ends it, as its message tells the user.
      if (errorType_ == TErrorType::etAllError) {
        stopCommand = true;
        break;
      }
      // The end event gets currentFile_, which may now be a reloaded or replaced item, or null.
      Synchronize([&] { Fire(OnEndFichier, currentFile_, params_, pass); });
      if (!currentFile_) break;  // the file left the list: no further pass
    }
    // Set only by a cancel or a whole-command error; either ends the walk over the remaining
    // files.
    if (stopCommand) break;
  }
}

void TCommandEngine::SweepBeforeWriting(const QString& source, const QString& destination) {
  // Where this file's results go: beside the video (its companions), and the destination's folder.
  for (const QString& path : {source, destination}) {
    if (path.isEmpty()) continue;
    std::filesystem::path folder = PathOf(path).parent_path();
    // A bare file name has an empty parent, which stands for the working directory.
    if (folder.empty()) folder = ".";
    // insert reports true only the first time a folder is seen, so a source and destination in the
    // same folder give one sweep.
    if (sweptFolders_.insert(folder.string()).second) SweepAbandonedTemporaries(folder);
  }
}

void TCommandEngine::ReportMessage(const QString& text) {
  qCDebug(EngineLog, "message: %s", qUtf8Printable(text));
  // The text is stored before the event fires, so LastMessage already holds it inside the handler.
  message_ = text;
  Synchronize([&] { Fire(OnMessageCommand, text); });
}

void TCommandEngine::ReportError(const QString& text, TErrorType errorType) {
  qCDebug(EngineLog, "%s: %s", ErrorTypeName(errorType), qUtf8Printable(text));
  message_ = text;
  // WalkFiles reads errorType_ after ExecuteFile to decide whether the file or the whole command
  // stops.
  errorType_ = errorType;
  Synchronize([&] { Fire(OnErrorCommand, text, errorType); });
}

void TCommandEngine::StartProgress(std::int64_t maximum) {
  // The start and the reset to zero go in one hand-over, so the user interface never shows a stale
  // position.
  Synchronize([&] {
    Fire(OnStartProgress, maximum);
    Fire(OnSetProgress, std::int64_t{0});
  });
}

void TCommandEngine::SetProgress(std::int64_t position) {
  Synchronize([&] { Fire(OnSetProgress, position); });
}

void TCommandEngine::EndProgress() {
  Synchronize([&] { Fire(OnEndProgress); });
}

void TCommandEngine::AddDestination(const QString& path) {
  // A path that does not exist, or a missing destination list, is ignored without an error.
  if (!Exists(path) || !DestFichierListbox) return;
  Synchronize([&] { DestFichierListbox->ShowPath(path, ItemClass); });
}

void TCommandEngine::RemoveCurrent() {
  if (!currentFile_) return;
  Synchronize([&] { SourceFichierListbox->Remove(currentFile_); });
  // A null current file stops the file's further passes in WalkFiles and turns later list calls
  // for it into no-ops.
  currentFile_ = nullptr;
}

void TCommandEngine::ReloadCurrent() {
  if (!currentFile_) return;
  if (!ItemClass) throw CommandFailure("no item class to reload the file with");
  std::unique_ptr<CommandFile> fresh = ItemClass(currentFile_->FullPath());
  if (!fresh) throw CommandFailure("the file cannot be read again");
  // Replace, called with false, gives back the new item, which becomes the current file for the
  // passes that follow.
  Synchronize([&] { currentFile_ = SourceFichierListbox->Replace(currentFile_, std::move(fresh), false); });
}

void TCommandEngine::ReplaceCurrent(const QString& path) {
  if (!currentFile_ || !Exists(path)) return;
  if (!ItemClass) throw CommandFailure("no item class for the new file");
  const std::filesystem::path old = PathOf(currentFile_->FullPath());
  std::error_code error;
  // The new file is the old one under the same name: there is nothing to delete.
  if (!std::filesystem::equivalent(old, PathOf(path), error)) {
    // The new file was left for the system to write back: it reaches the disk before the old one goes.
    if (const std::error_code unsynced = SyncFileToDisk(PathOf(path)))
      throw CommandFailure("the new file cannot be put on the disk: " + unsynced.message());
    // The old file is removed only after the new one is on disk.
    std::filesystem::remove(old, error);
    if (error) throw CommandFailure("the replaced file cannot be deleted: " + error.message());
  }
  std::unique_ptr<CommandFile> fresh = ItemClass(path);
  if (!fresh) throw CommandFailure("the new file cannot be read");
  // Replace is called with true here, unlike the reload above.
  Synchronize([&] { currentFile_ = SourceFichierListbox->Replace(currentFile_, std::move(fresh), true); });
}

void TCommandEngine::RenameCurrent(const QString& path) {
  if (!currentFile_) return;
  const std::filesystem::path from = PathOf(currentFile_->FullPath());
  const std::filesystem::path to = PathOf(path);
  // The command's own work may have renamed the file already (with its companions).
  std::error_code ignored;
  // The source is gone and the target exists, so the command already renamed it and no disk rename
  // is attempted.
  const bool alreadyRenamed = !std::filesystem::exists(from, ignored) && std::filesystem::exists(to, ignored);
  // Never over another file: a rename must not lose what the user owns.
  if (const std::error_code error = alreadyRenamed ? std::error_code() : RenameWithoutReplacing(from, to)) {
    // A taken name gets its own message, naming the target.
    if (error == std::errc::file_exists) throw CommandFailure("the new name is already taken: " + to.string());
    throw CommandFailure("the file cannot be renamed: " + error.message());
  }
  // The list learns the new name only after the rename on disk has succeeded or had already been
  // done.
  Synchronize([&] { SourceFichierListbox->Renamed(currentFile_, path); });
}

}  // namespace kelvane
