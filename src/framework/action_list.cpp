// Action lists: ordered actions that load and save their preferences and feed a script host and a switch processor.
#include "framework/action_list.h"

#include "framework/switches.h"

namespace kelvane {

// The list does not own its actions. It is parented to `owner`, so Qt destroys it along with that
// object.
TCustomMVActionList::TCustomMVActionList(QObject* owner) : QObject(owner) {}

// The script host's compile handler is restored first. Then each family action still alive has its
// back pointer cleared, so none keeps pointing at a destroyed list. The actions themselves stay,
// since their form owns them.
TCustomMVActionList::~TCustomMVActionList() {
  UnlinkScriptHost();
  for (const QPointer<QAction>& action : actions_) {
    if (auto* member = dynamic_cast<TCustomAbstractAction*>(action.data())) member->list_ = nullptr;
  }
}

// A family action belongs to at most one list. Adding it again to the same list does nothing, and
// adding it to another list first takes it out of the old one. Plain QActions are only checked for
// duplicates. A joining family action takes its icon from this list's images.
void TCustomMVActionList::AddAction(QAction* action) {
  if (!action) return;
  auto* member = dynamic_cast<TCustomAbstractAction*>(action);
  if (member && member->list_ == this) return;
  if (member && member->list_) member->list_->RemoveAction(member);
  if (!member && actions_.contains(action)) return;
  actions_.append(action);
  if (member) {
    member->list_ = this;
    member->UpdateIconFromList();
  }
}

void TCustomMVActionList::RemoveAction(QAction* action) {
  // Besides `action`, every entry whose action has already been destroyed (a null QPointer) is
  // dropped here too.
  actions_.removeIf([action](const QPointer<QAction>& listed) { return listed.data() == action || listed.isNull(); });
  if (auto* member = dynamic_cast<TCustomAbstractAction*>(action); member && member->list_ == this) member->list_ = nullptr;
}

QList<QAction*> TCustomMVActionList::Actions() const {
  QList<QAction*> result;
  for (const QPointer<QAction>& action : actions_) {
    if (action) result.append(action.data());
  }
  return result;
}

QList<TCustomAbstractAction*> TCustomMVActionList::FamilyActions() const {
  QList<TCustomAbstractAction*> result;
  for (const QPointer<QAction>& action : actions_) {
    if (auto* member = dynamic_cast<TCustomAbstractAction*>(action.data())) result.append(member);
  }
  return result;
}

// A linear search with an exact, case-sensitive comparison. When ids repeat, the earliest in list
// order wins; no match gives null.
TCustomAbstractAction* TCustomMVActionList::FindByInternalId(const QString& internalId) const {
  for (TCustomAbstractAction* action : FamilyActions()) {
    if (action->InternalId() == internalId) return action;
  }
  return nullptr;
}

// ImageIndex points into this list's images, so replacing them refreshes the icon of every family
// action.
void TCustomMVActionList::SetImages(const QList<QIcon>& images) {
  images_ = images;
  for (TCustomAbstractAction* action : FamilyActions()) action->UpdateIconFromList();
}

bool TCustomMVActionList::LoadFromPrefs(PreferenceValues& prefs) {
  bool result = true;
  try {
    for (TCustomAbstractAction* action : FamilyActions()) {
      // Actions without IncludePrefs are skipped and cannot make the result false.
      if (action->IncludePrefs() && !action->LoadFromPrefs(prefs)) result = false;
    }
    if (OnLoadFromPrefs && !OnLoadFromPrefs(prefs)) result = false;
  } catch (...) {
    // The walk stops; what was loaded stays and the answer is what it was so far.
  }
  return result;
}

bool TCustomMVActionList::SaveToPrefs(PreferenceValues& prefs) {
  bool result = true;
  try {
    for (TCustomAbstractAction* action : FamilyActions()) {
      if (action->IncludePrefs() && !action->SaveToPrefs(prefs)) result = false;
    }
    if (OnSaveToPrefs && !OnSaveToPrefs(prefs)) result = false;
  } catch (...) {
    // As for loading.
  }
  return result;
}

// Linking the same host again changes nothing. The new handler is tagged with this list as
// installer, which UnlinkScriptHost checks. It holds a QPointer to the list and registers only
// while the list is still linked to the compiling host. A handler left behind in a chain therefore
// only forwards to its predecessor.
void TCustomMVActionList::LinkScriptHost(ScriptHost* host) {
  if (host == scriptHost_.data()) return;
  UnlinkScriptHost();
  if (!host) return;
  scriptHost_ = host;
  previousCompileHandler_ = host->OnCompile();
  QPointer<TCustomMVActionList> self(this);
  ScriptCompileHandler previous = previousCompileHandler_;
  host->SetOnCompile({[self, previous](ScriptHost& compiling) {
                        if (previous.run) previous.run(compiling);
                        if (self && self->scriptHost_.data() == &compiling) self->RegisterActionsWith(compiling);
                      },
                      this});
}

void TCustomMVActionList::UnlinkScriptHost() {
  ScriptHost* host = scriptHost_.data();
  scriptHost_ = nullptr;
  // The saved handler is put back only while this list's handler is still on top. If another list
  // chained on later, restoring it would drop that list's handler.
  if (host && host->OnCompile().installer == this) host->SetOnCompile(previousCompileHandler_);
  previousCompileHandler_ = {};
}

void TCustomMVActionList::RegisterActionsWith(ScriptHost& host) {
  for (TCustomAbstractAction* action : FamilyActions()) action->RegisterScriptProc(host);
}

// Detaches from the switch processor before the list goes away.
TMVActionList::~TMVActionList() { SetSwitch(nullptr); }

TMVSwitch* TMVActionList::Switch() const { return switch_.data(); }

// Setting the current processor again does nothing, so a list is never attached twice to one
// processor.
void TMVActionList::SetSwitch(TMVSwitch* processor) {
  if (processor == switch_.data()) return;
  if (switch_) switch_->DetachList(this);
  switch_ = processor;
  if (processor) processor->AttachList(this);
}

}  // namespace kelvane
