// The help window's model: one page per group of action lists, sorted entries and the texts an entry shows.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "framework/abstract_action.h"

namespace kelvane {

class TCustomMVActionList;

enum class HelpSortOrder { Alphabetical, ByShortcut, BySwitch };

// The texts shown for the selected entry; all but the declaration are markup for the rich labels.
struct HelpEntryTexts {
  QString title;        // script name and shortcut
  QString hint;
  QString declaration;  // for the syntax-highlighting box
  QString switchLine;
  QString comments;     // the comment lines joined by CR LF
};

// The texts of one action (producing them fills its Variables, as the declaration does).
HelpEntryTexts HelpTextsFor(TCustomAbstractAction& action);

// The sort key of an action in `order`: the script name, or the shortcut text ("zzz" without one)
// or the switch ("zzz" when empty) followed by the script name.
QStringList HelpSortKey(const TCustomAbstractAction& action, HelpSortOrder order);

class THelpModel {
 public:
  static QString Caption() { return QStringLiteral("Aide pour Raccourcis, Script et Macros"); }
  static QString ListHint() { return QStringLiteral("Cliquez avec le bouton droit pour trier"); }
  static QString SortMenuCaption(HelpSortOrder order);

  struct Page {
    QString group;
    QList<QPointer<TCustomAbstractAction>> entries;  // in the current order
    int currentEntry = -1;
  };

  // Fired whenever an entry is shown.
  std::function<void(const HelpEntryTexts& texts)> OnShowEntry;

  // Adds every family action of `list` to the page of `group` (a new page for a new group); the
  // page is sorted and its first entry selected, and shown when the page is the current one (the
  // first page added becomes current).
  void AddList(const QString& group, const TCustomMVActionList& list);

  qsizetype PageCount() const { return pages_.size(); }
  const Page& PageAt(qsizetype index) const { return pages_[index]; }
  // The entries' display texts of a page, in order: the script name (the component name when the
  // script name is empty).
  QStringList EntryNames(qsizetype pageIndex) const;

  HelpSortOrder SortOrder() const { return order_; }
  // Re-sorts every page; each page keeps its selected action.
  void SetSortOrder(HelpSortOrder order);

  qsizetype CurrentPage() const { return currentPage_; }
  // Changing page shows the current entry of the new page.
  void SetCurrentPage(qsizetype pageIndex);
  // Selecting an entry shows it.
  void SelectEntry(qsizetype pageIndex, qsizetype entryIndex);
  // The window was activated: show the current entry of the current page.
  void Activate() { ShowCurrent(); }
  // The double-click: executes the entry's action; false when there is none or it is disabled.
  bool ExecuteEntry(qsizetype pageIndex, qsizetype entryIndex);

  TCustomAbstractAction* CurrentAction() const;
  // Fires OnShowEntry with the current entry of the current page, when there is one.
  void ShowCurrent();

 private:
  void Sort(Page& page);

  QList<Page> pages_;
  HelpSortOrder order_ = HelpSortOrder::Alphabetical;
  qsizetype currentPage_ = -1;
};

}  // namespace kelvane
