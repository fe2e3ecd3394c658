// Components that own their actions: they create or find them by InternalId and bind behaviour to their internal events.
#pragma once

#include <QEvent>
#include <QVariant>

#include "framework/action_list.h"

namespace kelvane {

// A message posted to a component and handled later by its WndProc on the user-interface thread.
class ComponentMessage : public QEvent {
 public:
  static QEvent::Type EventType();
  ComponentMessage(int message, QVariant wParam = {}, QVariant lParam = {})
      : QEvent(EventType()), message_(message), wParam_(std::move(wParam)), lParam_(std::move(lParam)) {}
  int Message() const { return message_; }
  const QVariant& WParam() const { return wParam_; }
  const QVariant& LParam() const { return lParam_; }

 private:
  int message_;
  QVariant wParam_;
  QVariant lParam_;
};

// The window description (a stored form) may restyle the owned actions freely: the behaviour stays
// bound through the internal events, and the actions are found again by InternalId. A subclass
// keeps one pointer per action and skips the ones that were not found.
class TMVActionComponent : public TCustomMVActionList {
 public:
  explicit TMVActionComponent(QObject* owner = nullptr) : TCustomMVActionList(owner) {}
  ~TMVActionComponent() override = default;
  TMVActionComponent(const TMVActionComponent&) = delete;
  TMVActionComponent& operator=(const TMVActionComponent&) = delete;

  // Created afresh: CreateActions, SetActionDefaults, LinkActions.
  void InitialiseFresh();
  // Created from a stored description, once its properties are in place: FindActions, LinkActions.
  void InitialiseFromDescription();

  // Posts `message` to the component; WndProc receives it later on the user-interface thread.
  void PostMessageToSelf(int message, QVariant wParam = {}, QVariant lParam = {});

 protected:
  // Default processing passes the message on unchanged (nothing happens).
  virtual void WndProc(ComponentMessage& message);
  // Set the internal events of every existing action to the component's own methods.
  virtual void LinkActions() {}
  // Create each action with the (internal id, list) constructor.
  virtual void CreateActions() {}
  // Set each pointer with FindByInternalId.
  virtual void FindActions() {}
  // Name, caption, hint, shortcut, image, ApplyWhenLoad, IncludePrefs and default of each action.
  virtual void SetActionDefaults() {}

  bool event(QEvent* event) override;
};

}  // namespace kelvane
