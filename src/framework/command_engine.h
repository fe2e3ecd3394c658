// The command engine: collects the files a command takes and walks them on a worker thread, handing the dialogs, events and list work to the user-interface thread.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/command_interfaces.h"
#include "framework/command_types.h"

namespace kelvane {

class tAbstractCmd;

// An event that one waiter takes: set wakes it, and taking clears it.
class AutoResetEvent {
 public:
  void Set();
  // True when the event was set within `timeoutMs`; it is then clear again.
  bool Wait(int timeoutMs);
  void Reset();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

class TCommandEngine {
 public:
  explicit TCommandEngine(CommandHost& host);
  ~TCommandEngine();  // waits for a running command after asking it to stop
  TCommandEngine(const TCommandEngine&) = delete;
  TCommandEngine& operator=(const TCommandEngine&) = delete;

  CommandFileList* SourceFichierListbox = nullptr;
  CommandFileList* DestFichierListbox = nullptr;
  CommandFileFactory ItemClass;  // makes the items of new or reloaded files

  // Published events, fired on the user-interface thread.
  std::function<void()> OnStartCommand;
  std::function<void()> OnEndCommand;
  std::function<void(CommandFile* aFichier, const QStringList& aParams, int passe)> OnStartFichier;
  std::function<void(CommandFile* aFichier, const QStringList& aParams, int passe)> OnEndFichier;
  std::function<void(const QString& aMsg)> OnMessageCommand;
  std::function<void(const QString& aMsg, TErrorType aErrorType)> OnErrorCommand;
  std::function<void(std::int64_t progress)> OnStartProgress;
  std::function<void(std::int64_t progress)> OnSetProgress;
  std::function<void()> OnEndProgress;

  // Starts `command` on the files it takes; false when nothing starts. A start while a command
  // runs is refused with a message.
  bool ExecuteCommand(tAbstractCmd* command, const QStringList* params = nullptr);
  // "Interrompre": ends the current file's work. "Interrompre tout": ends the command.
  void SkipCurrent();
  void AbortAll();
  // The graph of the current file has completed.
  void SignalGraphComplete() { completion_.Set(); }
  // True while a command runs (from the start request to its end events).
  bool Busy() const { return busy_.load(); }
  // Waits for the running command's worker to end (for kelvane-cli and tests).
  void WaitForEnd();

  // For the commands, on the worker thread.
  void ReportMessage(const QString& text);
  void ReportError(const QString& text, TErrorType errorType);
  void StartProgress(std::int64_t maximum);
  void SetProgress(std::int64_t position);
  void EndProgress();
  // The list work for the current file.
  void AddDestination(const QString& path);
  void RemoveCurrent();
  void ReloadCurrent();
  void ReplaceCurrent(const QString& path);
  void RenameCurrent(const QString& path);

  // Runs `work` on the user-interface thread and waits for it.
  void Synchronize(const std::function<void()>& work) { host_.RunAndWait(work); }
  CommandHost& Host() { return host_; }

  // Run state, as the commands may read it.
  int FileCount() const { return fileCount_; }
  const std::vector<CommandFile*>& Files() const { return files_; }
  const QStringList& Params() const { return params_; }
  CommandFile* CurrentFile() const { return currentFile_; }
  int CurrentPass() const { return currentPass_; }
  tAbstractCmd* CurrentCommand() const { return currentCommand_; }
  TModalAnswer Answer() const { return answer_; }
  TErrorType ErrorType() const { return errorType_; }
  QString LastMessage() const { return message_; }
  bool SkipRequested() const { return skipRequest_.load(); }
  bool AbortAllRequested() const { return abortAllRequest_.load(); }
  AutoResetEvent& Completion() { return completion_; }

 private:
  void Run();
  void WalkFiles(tAbstractCmd& command);
  // The confirmation step on the user-interface thread: the answer that decides whether the pass
  // runs. A destination that is the file itself is given back in `sourceAsDestination` instead.
  TModalAnswer ConfirmationStep(tAbstractCmd& command, CommandFile* file, int pass, QString* sourceAsDestination = nullptr);
  // Removes what killed runs left in the folders this file's results go to (once per folder and run).
  void SweepBeforeWriting(const QString& source, const QString& destination);
  void JoinWorker();

  CommandHost& host_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> skipRequest_{false};
  std::atomic<bool> abortAllRequest_{false};
  AutoResetEvent completion_;

  std::vector<CommandFile*> files_;
  int fileCount_ = 0;
  QStringList params_;
  CommandFile* currentFile_ = nullptr;
  int currentPass_ = 0;
  tAbstractCmd* currentCommand_ = nullptr;
  TModalAnswer answer_ = TModalAnswer::mrYes;
  TErrorType errorType_ = TErrorType::etNoError;
  QString message_;
  std::set<std::string> sweptFolders_;
};

}  // namespace kelvane
