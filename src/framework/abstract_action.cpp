// Base of the value actions: a QAction with a script name, a switch, an internal id, preferences flags and hooks.
#include "framework/abstract_action.h"

#include "framework/action_list.h"
#include "framework/action_naming.h"

namespace kelvane {

TCustomAbstractAction::TCustomAbstractAction(QObject* owner) : QAction(OwnerForm(owner)) { Initialise(); }

// Initialise runs before SetActionList, so the triggered handler and check state are in place when
// the list takes the action.
TCustomAbstractAction::TCustomAbstractAction(const QString& internalId, TCustomMVActionList* list)
    : QAction(OwnerForm(list)) {
  Initialise();
  internalId_ = internalId;
  SetActionList(list);
  category_ = QStringLiteral("internal");
}

// Leaving the list here removes the action from any list still holding it.
TCustomAbstractAction::~TCustomAbstractAction() { SetActionList(nullptr); }

void TCustomAbstractAction::Initialise() {
  QObject::connect(this, &QAction::triggered, this, [this] { HandleTriggered(); });
  SyncCheckMark();
}

// The caption and script name follow the name only while they still equal the old name without its
// kind prefix; values set by hand are kept. The internal id follows only when it equals the whole
// old name.
void TCustomAbstractAction::SetName(const QString& name) {
  const QString oldName = objectName();
  const QString newName = UniqueComponentName(OwnerForm(parent()), name, this);
  const QString oldDerived = WithoutKindPrefix(oldName);
  const QString newDerived = WithoutKindPrefix(newName);
  if (Caption() == oldDerived) SetCaption(newDerived);
  if (scriptName_ == oldDerived) scriptName_ = newDerived;
  if (internalId_ == oldName) internalId_ = newName;
  setObjectName(newName);
}

// One hint feeds both the tooltip and the status tip.
void TCustomAbstractAction::SetHint(const QString& hint) {
  hint_ = hint;
  setToolTip(hint);
  setStatusTip(hint);
}

void TCustomAbstractAction::SetShortCut(const QKeySequence& shortCut) {
  shortCut_ = shortCut;
  UpdateShortcuts();
}

void TCustomAbstractAction::SetSecondaryShortcuts(const QStringList& shortcuts) {
  secondaryShortcuts_ = shortcuts;
  UpdateShortcuts();
}

QString TCustomAbstractAction::ShortCutText() const { return shortCut_.toString(QKeySequence::PortableText); }

// The primary shortcut goes first; secondary entries are parsed as portable text, and any that
// give an empty sequence are skipped.
void TCustomAbstractAction::UpdateShortcuts() {
  QList<QKeySequence> all;
  if (!shortCut_.isEmpty()) all.append(shortCut_);
  for (const QString& text : secondaryShortcuts_) {
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (!sequence.isEmpty()) all.append(sequence);
  }
  setShortcuts(all);
}

// An unchanged index returns early and calls no hook; without a list the index is stored but the
// icon and hook wait.
void TCustomAbstractAction::SetImageIndex(int imageIndex) {
  if (imageIndex == imageIndex_) return;
  imageIndex_ = imageIndex;
  if (!list_) return;
  UpdateIconFromList();
  if (OnImageChanged) OnImageChanged(list_->Images(), imageIndex_);
}

void TCustomAbstractAction::UpdateIconFromList() {
  if (!list_) return;
  const QList<QIcon>& images = list_->Images();
  // An index outside the list's images, such as -1, clears the icon.
  setIcon(imageIndex_ >= 0 && imageIndex_ < images.size() ? images[imageIndex_] : QIcon());
}

void TCustomAbstractAction::SetCheckedState(bool checked) {
  checked_ = checked;
  SyncCheckMark();
}

void TCustomAbstractAction::SetAutoCheck(bool autoCheck) {
  if (!autoCheckAllowed_) return;
  autoCheck_ = autoCheck;
  SyncCheckMark();
}

// After this, SetAutoCheck returns without change.
void TCustomAbstractAction::ForbidAutoCheck() {
  autoCheckAllowed_ = false;
  autoCheck_ = false;
  SyncCheckMark();
}

// Qt draws a check mark only for checkable actions, and toggles a checkable action by itself when
// it is triggered; the mark is therefore set from Checked after every change.
void TCustomAbstractAction::SyncCheckMark() {
  if (checked_ || autoCheck_) {
    setCheckable(true);
    setChecked(checked_);
  } else {
    setChecked(false);
    setCheckable(false);
  }
}

// SyncCheckMark first puts back the state Qt toggled by itself, so only autoCheck flips checked_
// before DoExecute runs.
void TCustomAbstractAction::HandleTriggered() {
  SyncCheckMark();
  if (autoCheck_) SetCheckedState(!checked_);
  DoExecute();
}

// A disabled action returns false and runs nothing; otherwise it takes the same path as a trigger.
bool TCustomAbstractAction::Execute() {
  if (!isEnabled()) return false;
  HandleTriggered();
  return true;
}

// The action leaves its old list before joining the new one; the same list is a no-op.
void TCustomAbstractAction::SetActionList(TCustomMVActionList* list) {
  if (list == list_) return;
  if (list_) list_->RemoveAction(this);
  if (list) list->AddAction(this);
}

// The caption, hint and image index are left as they are.
void TCustomAbstractAction::ResetAction() {
  category_.clear();
  scriptName_.clear();
  shortCut_ = QKeySequence();
  secondaryShortcuts_.clear();
  UpdateShortcuts();
  ClearInternalEvents();
}

// The first fallback is stored while variables_ is empty; a later call with another fallback still
// returns the stored one.
QString TCustomAbstractAction::VariablesOr(const QString& fallback) {
  if (variables_.isEmpty()) variables_ = fallback;
  return variables_;
}

}  // namespace kelvane
