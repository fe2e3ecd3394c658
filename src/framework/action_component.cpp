// Components that own their actions: they create or find them by InternalId and bind behaviour to their internal events.
#include "framework/action_component.h"

#include <QCoreApplication>

namespace kelvane {

QEvent::Type ComponentMessage::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void TMVActionComponent::InitialiseFresh() {
  CreateActions();
  SetActionDefaults();
  LinkActions();
}

void TMVActionComponent::InitialiseFromDescription() {
  FindActions();
  LinkActions();
}

void TMVActionComponent::PostMessageToSelf(int message, QVariant wParam, QVariant lParam) {
  QCoreApplication::postEvent(this, new ComponentMessage(message, std::move(wParam), std::move(lParam)));
}

void TMVActionComponent::WndProc(ComponentMessage& /*message*/) {}

bool TMVActionComponent::event(QEvent* event) {
  if (event->type() == ComponentMessage::EventType()) {
    WndProc(*static_cast<ComponentMessage*>(event));
    return true;
  }
  return TCustomMVActionList::event(event);
}

}  // namespace kelvane
