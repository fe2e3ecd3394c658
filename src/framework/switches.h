// Command-line switches: program parameters turned into queued action calls, run once at the first activation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "framework/abstract_action.h"

namespace kelvane {

class TCustomMVActionList;

// How a parameter began.
enum class SwitchSign : int { Plus = 0, Minus = 1, Slash = 2, None = 3 };

// One queued parameter: the action, the value text and the sign.
struct TActionEx {
  QPointer<TCustomAbstractAction> action;
  QString value;
  SwitchSign sign = SwitchSign::None;
};

// A parameter split into its sign, lower-cased name and value.
struct ParsedParameter {
  SwitchSign sign = SwitchSign::None;
  QString name;
  QString value;
};
// "+name", "-name", "/name" or "/name=value"; anything else is a plain parameter (empty name, the
// whole text as value).
ParsedParameter ParseSwitchParameter(const QString& parameter);

class TMVSwitch : public QObject {
 public:
  // Listens to the application's activation when there is a GUI application.
  explicit TMVSwitch(QObject* owner = nullptr);
  ~TMVSwitch() override;
  TMVSwitch(const TMVSwitch&) = delete;
  TMVSwitch& operator=(const TMVSwitch&) = delete;

  // Receives plain parameters and unknown switches.
  QPointer<TCustomAbstractAction> DefaultAction;
  // The application's own activation handler.
  std::function<void()> OnActivate;
  // Fired when the command line gives nothing to run.
  std::function<void()> OnNoCommandLine;
  // Closes the main window when the parameters asked to quit; without it the application quits.
  std::function<void()> CloseMainWindow;

  // Adds every family action of `list` under its Switch text (empty texts included).
  void AttachList(TCustomMVActionList* list);
  // Removes the actions that `list` brought.
  void DetachList(TCustomMVActionList* list);
  qsizetype MapSize() const { return map_.size(); }
  // The first mapped action whose switch text is `name` without regard to case.
  TCustomAbstractAction* FindSwitch(const QString& name) const;

  // The parameters of this run; by default the program's arguments after its own path.
  void SetParameters(const QStringList& parameters) { parameters_ = parameters; }
  QStringList Parameters() const;

  bool Executing() const { return executing_; }
  bool QuitRequested() const { return quit_; }
  const std::vector<TActionEx>& Queue() const { return queue_; }

  // Parses one parameter and queues what it asks for.
  void ParseParameter(const QString& parameter);
  // Runs the queued entries in order and empties the queue; closes the main window afterwards
  // when a parameter asked to quit.
  void RunQueue();
  // What the application's activation does: the first time, OnActivate and the start-up run;
  // afterwards only OnActivate.
  void HandleActivation();
  bool StartupDone() const { return startupDone_; }

 private:
  struct MapEntry {
    QString switchText;
    QPointer<TCustomAbstractAction> action;
    const TCustomMVActionList* list;
  };

  void RunStartup();

  std::vector<MapEntry> map_;
  std::vector<TActionEx> queue_;
  std::optional<QStringList> parameters_;
  bool executing_ = false;
  bool quit_ = false;
  bool startupDone_ = false;
};

}  // namespace kelvane
