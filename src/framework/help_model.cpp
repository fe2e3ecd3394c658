// The help window's model: one page per group of action lists, sorted entries and the texts an entry shows.
#include "framework/help_model.h"

#include <algorithm>

#include "framework/action_list.h"

namespace kelvane {

HelpEntryTexts HelpTextsFor(TCustomAbstractAction& action) {
  HelpEntryTexts texts;
  // The shortcut is wrapped in size and color markup after four spaces; an action without a switch
  // shows "N/A" instead of its syntax.
  texts.title = action.ScriptName() + QStringLiteral("    <size 12><color Black>") + action.ShortCutText() +
                QStringLiteral("</color></size>");
  texts.hint = action.Hint();
  texts.declaration = action.ScriptDeclaration();
  const QString syntax = action.Switch().isEmpty() ? QStringLiteral("N/A") : action.SwitchSyntax();
  texts.switchLine = QStringLiteral("<i>Switch:    </i><B><color Navy><size 10>") + syntax +
                     QStringLiteral("</size></color></B>");
  texts.comments = action.Comments().join(QStringLiteral("\r\n"));
  return texts;
}

QStringList HelpSortKey(const TCustomAbstractAction& action, HelpSortOrder order) {
  const QString zzz = QStringLiteral("zzz");
  switch (order) {
    case HelpSortOrder::Alphabetical:
      return {action.ScriptName()};
    case HelpSortOrder::ByShortcut: {
      const QString shortcut = action.ShortCutText();
      // Ties on the shortcut or switch are broken by the script name; "zzz" puts entries without
      // one after every key that compares before it.
      return {shortcut.isEmpty() ? zzz : shortcut, action.ScriptName()};
    }
    case HelpSortOrder::BySwitch:
      return {action.Switch().isEmpty() ? zzz : action.Switch(), action.ScriptName()};
  }
  return {};
}

QString THelpModel::SortMenuCaption(HelpSortOrder order) {
  switch (order) {
    case HelpSortOrder::Alphabetical:
      return QStringLiteral("Ordre alphabétique");
    case HelpSortOrder::ByShortcut:
      return QStringLiteral("Trier par Raccourcis");
    case HelpSortOrder::BySwitch:
      return QStringLiteral("Trier par Switch");
  }
  return {};
}

namespace {

// Keys compare part by part without regard to case, as the list box sorts its texts.
bool KeyLess(const QStringList& left, const QStringList& right) {
  // Equal leading parts leave the shorter key first.
  for (qsizetype index = 0; index < std::min(left.size(), right.size()); ++index) {
    const int order = left[index].compare(right[index], Qt::CaseInsensitive);
    if (order != 0) return order < 0;
  }
  return left.size() < right.size();
}

}  // namespace

void THelpModel::Sort(Page& page) {
  // The selected action is remembered by pointer so that its new index can be found after sorting.
  const TCustomAbstractAction* selected =
      page.currentEntry >= 0 && page.currentEntry < page.entries.size() ? page.entries[page.currentEntry].data() : nullptr;
  std::stable_sort(page.entries.begin(), page.entries.end(),
                   [this](const QPointer<TCustomAbstractAction>& left, const QPointer<TCustomAbstractAction>& right) {
                     // Destroyed actions sort after live ones and compare equal among themselves;
                     // the stable sort keeps equal entries in their previous order.
                     if (!left || !right) return static_cast<bool>(left) && !right;
                     return KeyLess(HelpSortKey(*left, order_), HelpSortKey(*right, order_));
                   });
  // With no remembered action the index is left as it was.
  if (selected) {
    for (qsizetype index = 0; index < page.entries.size(); ++index) {
      if (page.entries[index].data() == selected) page.currentEntry = static_cast<int>(index);
    }
  }
}

void THelpModel::AddList(const QString& group, const TCustomMVActionList& list) {
  // Pages are found by group name; a new page starts with no selection.
  auto page = std::find_if(pages_.begin(), pages_.end(), [&group](const Page& candidate) { return candidate.group == group; });
  if (page == pages_.end()) {
    pages_.append(Page{group, {}, -1});
    page = pages_.end() - 1;
  }
  for (TCustomAbstractAction* action : list.FamilyActions()) page->entries.append(action);
  Sort(*page);
  // Adding a list selects the first entry, replacing the one Sort kept.
  page->currentEntry = page->entries.isEmpty() ? -1 : 0;
  const qsizetype filled = page - pages_.begin();
  // The first page filled becomes current, and a page is shown only while it is current.
  if (currentPage_ < 0) currentPage_ = filled;
  if (filled == currentPage_) ShowCurrent();
}

QStringList THelpModel::EntryNames(qsizetype pageIndex) const {
  QStringList names;
  if (pageIndex < 0 || pageIndex >= pages_.size()) return names;
  for (const QPointer<TCustomAbstractAction>& action : pages_[pageIndex].entries) {
    if (!action)
      names.append(QString());  // a destroyed action keeps its place so that indexes stay aligned
    else
      names.append(action->ScriptName().isEmpty() ? action->Name() : action->ScriptName());
  }
  return names;
}

void THelpModel::SetSortOrder(HelpSortOrder order) {
  order_ = order;
  for (Page& page : pages_) Sort(page);
}

void THelpModel::SetCurrentPage(qsizetype pageIndex) {
  if (pageIndex < 0 || pageIndex >= pages_.size()) return;
  currentPage_ = pageIndex;
  ShowCurrent();
}

void THelpModel::SelectEntry(qsizetype pageIndex, qsizetype entryIndex) {
  if (pageIndex < 0 || pageIndex >= pages_.size()) return;
  Page& page = pages_[pageIndex];
  if (entryIndex < 0 || entryIndex >= page.entries.size()) return;
  page.currentEntry = static_cast<int>(entryIndex);
  currentPage_ = pageIndex;
  ShowCurrent();
}

bool THelpModel::ExecuteEntry(qsizetype pageIndex, qsizetype entryIndex) {
  if (pageIndex < 0 || pageIndex >= pages_.size()) return false;
  const Page& page = pages_[pageIndex];
  if (entryIndex < 0 || entryIndex >= page.entries.size() || !page.entries[entryIndex]) return false;
  // The action's own result is returned; a destroyed action gives false above.
  return page.entries[entryIndex]->Execute();
}

TCustomAbstractAction* THelpModel::CurrentAction() const {
  if (currentPage_ < 0 || currentPage_ >= pages_.size()) return nullptr;
  const Page& page = pages_[currentPage_];
  if (page.currentEntry < 0 || page.currentEntry >= page.entries.size()) return nullptr;
  return page.entries[page.currentEntry].data();
}

void THelpModel::ShowCurrent() {
  TCustomAbstractAction* action = CurrentAction();
  // Nothing fires when there is no current action or no handler.
  if (action && OnShowEntry) OnShowEntry(HelpTextsFor(*action));
}

}  // namespace kelvane
