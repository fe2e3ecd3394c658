// Command-line switches: program parameters turned into queued action calls, run once at the first activation.
#include "framework/switches.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "framework/action_list.h"
#include "framework/check_action.h"

namespace kelvane {

ParsedParameter ParseSwitchParameter(const QString& parameter) {
  ParsedParameter parsed;
  // Only the first character decides the sign. An empty parameter is a plain one with an empty
  // value.
  const QChar first = parameter.isEmpty() ? QChar() : parameter[0];
  if (first == u'+')
    parsed.sign = SwitchSign::Plus;
  else if (first == u'-')
    parsed.sign = SwitchSign::Minus;
  else if (first == u'/')
    parsed.sign = SwitchSign::Slash;
  if (parsed.sign == SwitchSign::None) {
    parsed.value = parameter;
    return parsed;
  }
  const QString rest = parameter.mid(1);
  const qsizetype equals = rest.indexOf(u'=');
  // "/Size=10" gives Slash, name "size" and value "10". Only the name is lower-cased and the value
  // is kept as written.
  if (equals >= 0) {
    parsed.name = rest.left(equals);
    parsed.value = rest.mid(equals + 1);
  } else {
    parsed.name = rest;
  }
  parsed.name = parsed.name.toLower();
  return parsed;
}

TMVSwitch::TMVSwitch(QObject* owner) : QObject(owner) {
  // Without a GUI application nothing is connected, and HandleActivation has to be called by hand.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) HandleActivation();
    });
  }
}

TMVSwitch::~TMVSwitch() = default;

void TMVSwitch::AttachList(TCustomMVActionList* list) {
  if (!list) return;
  // Each entry remembers its list so that DetachList can remove it. Duplicate switch texts can
  // occur, and FindSwitch returns the first of them.
  for (TCustomAbstractAction* action : list->FamilyActions()) map_.push_back({action->Switch(), action, list});
}

void TMVSwitch::DetachList(TCustomMVActionList* list) {
  std::erase_if(map_, [list](const MapEntry& entry) { return entry.list == list; });
}

TCustomAbstractAction* TMVSwitch::FindSwitch(const QString& name) const {
  for (const MapEntry& entry : map_) {
    // An entry whose action has been destroyed is passed over.
    if (entry.action && entry.switchText.compare(name, Qt::CaseInsensitive) == 0) return entry.action.data();
  }
  return nullptr;
}

QStringList TMVSwitch::Parameters() const {
  if (parameters_) return *parameters_;
  return QCoreApplication::arguments().mid(1);
}

void TMVSwitch::ParseParameter(const QString& parameter) {
  const ParsedParameter parsed = ParseSwitchParameter(parameter);
  // With no attached action, nothing is queued and even "quit" is ignored.
  if (map_.empty()) return;
  TCustomAbstractAction* action = nullptr;
  if (parsed.name.isEmpty()) {
    action = DefaultAction.data();
  } else if (parsed.name == u"quit") {
    // "quit" in any case only sets the flag; the quit itself happens after RunQueue.
    quit_ = true;
    return;
  } else {
    action = FindSwitch(parsed.name);
    if (!action) action = DefaultAction.data();
  }
  // Without a DefaultAction, plain parameters and unknown switches are dropped.
  if (!action) return;
  queue_.push_back({action, parsed.value, parsed.sign});
}

void TMVSwitch::RunQueue() {
  executing_ = true;
  // Entries are taken one by one: a handler may run events that change the queue.
  std::vector<TActionEx> entries;
  // Entries queued while the handlers run stay in `queue_` and are not run now.
  entries.swap(queue_);
  for (const TActionEx& entry : entries) {
    // Pending events are processed before and after each action, so the interface keeps up between
    // them.
    QCoreApplication::processEvents();
    TCustomAbstractAction* action = entry.action.data();
    if (!action || !action->isEnabled()) continue;
    // Check actions take the sign: '+' checks, '-' unchecks, '/' toggles. Every other action takes
    // the value text.
    if (auto* check = dynamic_cast<TCheckAction*>(action)) {
      switch (entry.sign) {
        case SwitchSign::Plus:
          check->SetChecked(true);
          break;
        case SwitchSign::Minus:
          check->SetChecked(false);
          break;
        case SwitchSign::Slash:
          check->Toggle();
          break;
        case SwitchSign::None:
          break;
      }
    } else {
      action->ApplyText(entry.value);
    }
    QCoreApplication::processEvents();
  }
  if (quit_) {
    if (CloseMainWindow)
      CloseMainWindow();
    else
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
  executing_ = false;
}

void TMVSwitch::RunStartup() {
  queue_.clear();
  for (const QString& parameter : Parameters()) ParseParameter(parameter);
  if (!queue_.empty())
    RunQueue();
  else if (OnNoCommandLine)
    OnNoCommandLine();
  // Cleared again, so anything queued during the run is discarded.
  queue_.clear();
}

void TMVSwitch::HandleActivation() {
  if (startupDone_) {
    if (OnActivate) OnActivate();
    return;
  }
  // Set first: events processed during the run may activate the application again.
  startupDone_ = true;
  if (OnActivate) OnActivate();
  RunStartup();
}

}  // namespace kelvane
