// The command classes the engine runs: plain, fast (messages and list updates), with a destination, graph and rename commands.
#pragma once

#include <QAction>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "framework/command_interfaces.h"
#include "framework/command_types.h"

namespace kelvane {

namespace dshow {
class FilterGraph;
class MediaSeeking;
struct SkippedData;
}  // namespace dshow

class TCommandEngine;

// Thrown by a command's work to have its error message reported.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Base of every command: the engine's seven operations.
class tAbstractCmd : public QAction {
 public:
  explicit tAbstractCmd(QObject* owner = nullptr) : QAction(owner) {}

  QString Category() const { return category_; }
  void SetCategory(const QString& category) { category_ = category; }

  virtual void ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) = 0;
  virtual void AbortCommand(TCommandEngine& engine) = 0;
  virtual bool VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) = 0;
  virtual TModalAnswer ConfirmFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) = 0;
  virtual bool CheckCommand(TCommandEngine& engine) = 0;
  virtual bool ConfirmCommand(TCommandEngine& engine) = 0;
  virtual void CheckFile(CommandFile* file, bool& visible, bool& enabled) = 0;

  // What the engine reads of every command.
  TcmdNombre Nombre = TcmdNombre::fnSingle;
  int NbPasses = 0;  // 0 and 1 both give one pass; read again after every pass
  TUpdateDisplay UpdateDisplay = TUpdateDisplay::udNone;
  bool ShowProgress = false;  // kept with the command; the engine does not consult it

  // The engine running the command (set when it starts).
  TCommandEngine* Engine() const { return engine_; }
  void SetEngine(TCommandEngine* engine) { engine_ = engine; }
  // True when the command has a command-condition handler (the action state needs to know).
  virtual bool HasCommandCondition() const { return false; }

 private:
  QString category_;
  TCommandEngine* engine_ = nullptr;
};

// The plain command: all its behaviour in events.
class tCustomCmd_np : public tAbstractCmd {
 public:
  using tAbstractCmd::tAbstractCmd;

  std::function<void(CommandFile* fichier, const QStringList& params, TCommandEngine& ce, int passe)> OnExecution;
  std::function<void(CommandFile* fichier, bool& visible, bool& enabled)> OnFileCondition;
  std::function<void(TCommandEngine& ce)> OnAbort;
  std::function<bool(TCommandEngine& ce)> OnCommandCondition;
  std::function<bool(TCommandEngine& ce)> OnCommandConFirmation;  // kept; the engine does not call it
  std::function<bool(CommandFile* fichier, const QStringList& params, TCommandEngine& ce, int passe)> OnFileVerification;
  std::function<QString(CommandFile* fichier, const QStringList& params, TCommandEngine& ce, int passe)> OnFileConFirmation;

  void ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  void AbortCommand(TCommandEngine& engine) override;
  bool VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  TModalAnswer ConfirmFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  bool CheckCommand(TCommandEngine& engine) override;
  bool ConfirmCommand(TCommandEngine& engine) override;
  void CheckFile(CommandFile* file, bool& visible, bool& enabled) override;
  bool HasCommandCondition() const override { return static_cast<bool>(OnCommandCondition); }

 protected:
  // The question with its second line when several files run, and the dialog's answer.
  TModalAnswer AskQuestion(const QString& question, const QString& secondLine, TCommandEngine& engine);
};

// Adds start and error messages and the list update after each file.
class TFastCmd_np : public tCustomCmd_np {
 public:
  using tCustomCmd_np::tCustomCmd_np;

  QString StartMessage;  // format text: %s the file name, %d the pass
  QString ErrorMessage;  // format text: %s the file's full path, %d the pass
  TUpdateFile UpdateFile = TUpdateFile::ufNone;

  void ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;

 protected:
  void ReportStart(CommandFile* file, int pass, TCommandEngine& engine) const;
  void ReportFailure(CommandFile* file, int pass, TCommandEngine& engine) const;
};

// Adds a destination per file and the overwrite question.
class TCmd_np : public TFastCmd_np {
 public:
  using TFastCmd_np::TFastCmd_np;

  std::function<void(CommandFile* fichier, const QString& destination, const QStringList& params, TCommandEngine& ce,
                     int passe)>
      OnExecution;
  std::function<QString(CommandFile* aFichier, const QStringList& aParams, int passe)> OnDestination;

  // The last destination computed.
  QString Destination() const { return destination_; }

  void ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  bool VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  TModalAnswer ConfirmFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;

 protected:
  // The list update after a file: add, remove, reload, replace or rename as UpdateFile says.
  void UpdateList(TCommandEngine& engine) const;
  QString destination_;
};

// Builds and runs a filter graph per file and waits for it.
class TGraphCmd_np : public TCmd_np {
 public:
  using TCmd_np::TCmd_np;

  std::function<dshow::MediaSeeking*(CommandFile* fichier, const QString& wDest, const QStringList& params, int passe)>
      OnBuildGraph;
  dshow::FilterGraph* Filtergraph = nullptr;
  std::int64_t Duree = 0;  // media time, 100 ns units: length of the stretch processed
  std::int64_t Debut = 0;  // its start

  void ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;

 private:
  // Runs the graph to its end, or until the user skips the file; gives what the run skipped.
  // Throws when the graph does not run or stops on an error, with its filters' reasons.
  dshow::SkippedData RunGraph(dshow::MediaSeeking& seeking, TCommandEngine& engine);
  void ReportSkipped(CommandFile* file, const dshow::SkippedData& skipped, TCommandEngine& engine) const;
  bool durationFromGraph_ = false;  // Duree was taken from the last file's graph
};

// Renames the file to its destination.
class TRenameCmd_np : public TCmd_np {
 public:
  using TCmd_np::TCmd_np;

  std::function<bool(const QString& destination, CommandFile* fichier, const QStringList& params, TCommandEngine& ce,
                     int passe)>
      OnFileVerification;

  void ExecuteFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  bool VerifyFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
  TModalAnswer ConfirmFile(CommandFile* file, const QStringList& params, int pass, TCommandEngine& engine) override;
};

// The published classes: the same behaviour under the names the catalogue uses.
class tCustomCmd final : public tCustomCmd_np {
 public:
  using tCustomCmd_np::tCustomCmd_np;
};
class TFastcmd final : public TFastCmd_np {
 public:
  using TFastCmd_np::TFastCmd_np;
};
class Tcmd final : public TCmd_np {
 public:
  using TCmd_np::TCmd_np;
};
class TGraphCmd final : public TGraphCmd_np {
 public:
  using TGraphCmd_np::TGraphCmd_np;
};
class TRenameCmd final : public TRenameCmd_np {
 public:
  using TRenameCmd_np::TRenameCmd_np;
};

}  // namespace kelvane
