// The video list model: sorted insertion, selection, current item, counts, sort orders and opening.
#include "list/fichier_listbox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <exception>

#include "list/log_categories.h"
#include "list/playlist.h"
#include "list/thread_open.h"

namespace kelvane {
namespace {

// Under the datecode order the markers keep their meaning whatever the locale's collation makes of
// the letters: dated keys, then "N/A" (DV without date), "þ" (not DV), "ÿ" (not analysed).
int DatecodeMarkerRank(const QString& key) {
  // Prefix tests, not equality, so a key that starts with a marker ranks by it whatever follows;
  // keys with no marker rank 0 and sort first.
  if (key.startsWith(kUnreadableDatecodeKey)) return 3;
  if (key.startsWith(kNotDvDatecodeKey)) return 2;
  if (key.startsWith(QLatin1String(kNotAvailableText))) return 1;
  return 0;
}

}  // namespace

// ownCache_ is declared before cache_, so it is already built when cache_ takes its pointer.
TFichierListbox2::TFichierListbox2(QObject* parent)
    : QObject(parent), ownCache_(std::make_unique<TFichierList>()), cache_(ownCache_.get()) {
  // Names that differ only in case compare equal here; keyLess then separates them.
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  opener_ = std::make_unique<TThreadOpen>(*this);
}

// The opener is stopped and waited for before it and the list's members are destroyed.
TFichierListbox2::~TFichierListbox2() {
  opener_->stopAndWait();
  opener_.reset();
  busy_ = false;
}

// Null goes back to the list's own cache rather than leaving the list without one.
void TFichierListbox2::setFichierList(TFichierList* cache) { cache_ = cache ? cache : ownCache_.get(); }

TAbstractListFichier* TFichierListbox2::FichierFromPath(const QString& path) {
  // Set on every call, so whichever cache is bound uses the current OnCreateFichier.
  cache_->chooser = OnCreateFichier;
  return cache_->FichierFromPath(path);
}

// The items are cleared first and lastActive_ dropped, so no item or remembered record points at a
// freed one.
void TFichierListbox2::FreeAllFichiers() {
  Clear();
  lastActive_ = nullptr;
  cache_->clear();
}

// Out-of-range indexes, -1 included, give null instead of failing; text and key below do the same.
TAbstractListFichier* TFichierListbox2::record(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].record : nullptr;
}

QString TFichierListbox2::text(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].text : QString();
}

QString TFichierListbox2::key(int index) const {
  return index >= 0 && index < count() ? keys_[static_cast<std::size_t>(index)] : QString();
}

bool TFichierListbox2::isSelected(int index) const {
  return index >= 0 && index < count() && items_[static_cast<std::size_t>(index)].selected;
}

int TFichierListbox2::selectedCount() const {
  int selected = 0;
  for (const Item& item : items_) selected += item.selected ? 1 : 0;
  return selected;
}

TAbstractListFichier* TFichierListbox2::currentRecord() const { return record(currentIndex_); }

QString TFichierListbox2::CurrentPath() const {
  const TAbstractListFichier* current = currentRecord();
  return current ? current->fullPath() : QString();
}

// pathsEverListed_ only grows until Clear, so it may hold paths no longer listed; a miss proves
// the path is absent, a hit still needs the walk.
int TFichierListbox2::IndexOfPath(const QString& path) const {
  if (!pathsEverListed_.contains(path)) return -1;
  for (int i = 0; i < count(); ++i)
    if (items_[static_cast<std::size_t>(i)].record->fullPath() == path) return i;
  return -1;
}

int TFichierListbox2::IndexOfRecord(const TAbstractListFichier* wanted) const {
  for (int i = 0; i < count(); ++i)
    if (items_[static_cast<std::size_t>(i)].record == wanted) return i;
  return -1;
}

void TFichierListbox2::AppendPaths(QStringList& paths) const {
  for (const Item& item : items_) paths.append(item.record->fullPath());
}

QStringList TFichierListbox2::DraggedPaths() const {
  QStringList paths;
  for (const Item& item : items_)
    if (item.selected) paths.append(item.record->fullPath());
  return paths;
}

bool TFichierListbox2::keyLess(const QString& leftKey, const TAbstractListFichier* leftRecord,
                               const QString& rightKey, const TAbstractListFichier* rightRecord) const {
  // Only the datecode order puts its marker rank before the collation.
  if (sortIndex_.key == SortIndexDatecode().key) {
    const int leftRank = DatecodeMarkerRank(leftKey);
    const int rightRank = DatecodeMarkerRank(rightKey);
    if (leftRank != rightRank) return leftRank < rightRank;
  }
  int order = collator_.compare(leftKey, rightKey);
  if (order != 0) return order < 0;
  // Keys equal for the collation (names that differ only in case are two files here) still get one
  // place each, so that the keys stay in step with the items.
  order = QString::compare(leftKey, rightKey, Qt::CaseSensitive);
  if (order != 0) return order < 0;
  // Equal keys from two records are ordered by path, so every pair has one order and the binary
  // search always finds one place.
  return QString::compare(leftRecord->fullPath(), rightRecord->fullPath(), Qt::CaseSensitive) < 0;
}

// Binary search for the first item that is not less than the new one. Example with keys a, c, e
// and new key d: middle 1 (c < d) gives low 2, middle 2 (e not < d) gives high 2, so d goes in at
// 2.
int TFichierListbox2::insertSorted(TAbstractListFichier* inserted) {
  const QString insertedKey = inserted->sortKey(sortIndex_);
  int low = 0;
  int high = count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    const auto at = static_cast<std::size_t>(middle);
    if (keyLess(keys_[at], items_[at].record, insertedKey, inserted)) low = middle + 1;
    else high = middle;
  }
  const auto position = static_cast<std::ptrdiff_t>(low);
  // keys_ and items_ are parallel and must be inserted and erased together.
  keys_.insert(keys_.begin() + position, insertedKey);
  items_.insert(items_.begin() + position, Item{inserted->fileName(), inserted, false});
  pathsEverListed_.insert(inserted->fullPath());
  return low;
}

// pathsEverListed_ keeps the path; callers adjust currentIndex_ themselves.
void TFichierListbox2::eraseAt(int index) {
  const auto position = static_cast<std::ptrdiff_t>(index);
  keys_.erase(keys_.begin() + position);
  items_.erase(items_.begin() + position);
}

TAbstractListFichier* TFichierListbox2::AddPath(const QString& path) {
  // An already listed path returns its record and is not added again.
  const int listed = IndexOfPath(path);
  if (listed >= 0) return record(listed);
  // Can raise FileOpenError; nothing is listed then.
  TAbstractListFichier* found = FichierFromPath(path);
  if (found) AddFichier(found, false);
  return found;
}

int TFichierListbox2::AddFichier(TAbstractListFichier* added, bool select) {
  // A null or refused record adds nothing and returns 0.
  if (!added) return 0;
  const bool wasEmpty = items_.empty();
  if (BeforeLister && !BeforeLister(added)) return 0;
  // An out-of-range current index counts as none.
  int current = currentIndex_ >= 0 && currentIndex_ < count() ? currentIndex_ : -1;
  const bool currentSelected = isSelected(current);

  // An item with the same path is taken out first. Example: current 5, replaced 2 gives current 4;
  // the new item going in at 1 makes it 5 again.
  const int replaced = IndexOfPath(added->fullPath());
  bool replacedCurrent = false;
  if (replaced >= 0) {
    // The same record stays current: the index follows the removal of the replaced item.
    replacedCurrent = replaced == current;
    if (current > replaced) --current;
    eraseAt(replaced);
  }
  const int position = insertSorted(added);
  if (replacedCurrent) current = position;
  else if (current >= 0 && position <= current) ++current;

  // Without a replacement the shift above keeps position and current apart, so the second test
  // holds only when the current item was replaced while selected.
  if (select || (position == current && currentSelected)) items_[static_cast<std::size_t>(position)].selected = true;
  currentIndex_ = current;
  UpdateCounts();
  // Only the first item added to an empty list with select set becomes active, with the
  // notifications.
  if (wasEmpty && select) SetActiveIndex(0);
  return position;
}

void TFichierListbox2::ReplaceFichier(TAbstractListFichier* old, TAbstractListFichier* replacement) {
  if (!replacement) return;
  const int oldIndex = IndexOfRecord(old);
  if (oldIndex >= 0) {
    // Forgetting lastActive_ when it was old makes the replacement active below.
    if (currentIndex_ == oldIndex) currentIndex_ = -1;
    else if (currentIndex_ > oldIndex) --currentIndex_;
    if (lastActive_ == old) lastActive_ = nullptr;
    eraseAt(oldIndex);
  }
  AddFichier(replacement, false);
  // Looked up again because AddFichier gives 0 both for a refusal and for the top row; a refused
  // replacement is not listed and nothing else happens.
  const int position = IndexOfRecord(replacement);
  if (position < 0) return;
  if (!lastActive_) SetActiveIndex(position);
  setSelected(position, true);
  UpdateCounts();
}

int TFichierListbox2::SwapFichier(TAbstractListFichier* old, std::unique_ptr<TAbstractListFichier> replacement,
                                  std::unique_ptr<TAbstractListFichier>* released) {
  TAbstractListFichier* kept = replacement.get();
  // Found before the swap, while old is still the record the item points at.
  const int index = IndexOfRecord(old);
  std::unique_ptr<TAbstractListFichier> oldOwned = cache_->swap(old, std::move(replacement));
  // The item keeps its place and its key: only its record changes, so it may now sit out of sort
  // order.
  if (index >= 0 && kept) {
    items_[static_cast<std::size_t>(index)].record = kept;
    pathsEverListed_.insert(kept->fullPath());
  }
  if (lastActive_ == old) lastActive_ = kept;
  // Without released, the old record, when the cache owned it, is freed on return.
  if (released) *released = std::move(oldOwned);
  return index;
}

void TFichierListbox2::RetargetFichier(TAbstractListFichier* renamed, const QString& newFullPath) {
  if (!renamed) return;
  cache_->retarget(renamed, newFullPath);
  // The key is not recomputed, so the item stays where it is; the new path joins pathsEverListed_
  // so IndexOfPath finds it.
  const int index = IndexOfRecord(renamed);
  if (index < 0) return;
  items_[static_cast<std::size_t>(index)].text = renamed->fileName();
  pathsEverListed_.insert(renamed->fullPath());
}

void TFichierListbox2::RemoveFichier(TAbstractListFichier* removed) {
  const int index = IndexOfRecord(removed);
  if (index < 0) return;
  // Removing the current item leaves none, and NotifyActive then reports null.
  if (currentIndex_ == index) currentIndex_ = -1;
  else if (currentIndex_ > index) --currentIndex_;
  eraseAt(index);
  UpdateCounts();
  NotifyActive();
}

void TFichierListbox2::RemoveSelected() {
  int smallest = -1;
  // Walking from the end keeps the indexes still to visit valid as items are erased, and leaves
  // smallest at the lowest removed index.
  for (int i = count() - 1; i >= 0; --i) {
    if (!items_[static_cast<std::size_t>(i)].selected) continue;
    eraseAt(i);
    smallest = i;
  }
  if (smallest < 0) return;
  // Example: removing 2 and 5 makes 1, the item above the first removed, active; removing from 0
  // makes the new first item active, or none when the list is empty.
  if (smallest < 1) SetActiveIndex(items_.empty() ? -1 : 0);
  else SetActiveIndex(smallest - 1);
}

// No counts or active notification is sent here.
void TFichierListbox2::Clear() {
  items_.clear();
  keys_.clear();
  pathsEverListed_.clear();
  currentIndex_ = -1;
}

void TFichierListbox2::SelectAll(bool all) {
  // Deselecting all keeps the current item selected; counts are reported even when unchanged.
  for (int i = 0; i < count(); ++i) items_[static_cast<std::size_t>(i)].selected = all || i == currentIndex_;
  refreshCounts(true);
}

void TFichierListbox2::setSelected(int index, bool selected) {
  if (index >= 0 && index < count()) items_[static_cast<std::size_t>(index)].selected = selected;
}

void TFichierListbox2::SetCurrentIndex(int index) {
  if (index >= -1 && index < count()) currentIndex_ = index;
}

// -1 clears the current item; any other out-of-range index is ignored with no notification.
void TFichierListbox2::SetActiveIndex(int index) {
  if (index == -1) {
    currentIndex_ = -1;
  } else if (index >= 0 && index < count()) {
    currentIndex_ = index;
    items_[static_cast<std::size_t>(index)].selected = true;
  } else {
    return;
  }
  UpdateCounts();
  NotifyActive();
}

void TFichierListbox2::SetSortIndex(const TSortIndex& index) {
  sortIndex_ = index;
  if (items_.empty()) return;
  const TAbstractListFichier* current = currentRecord();
  // The items are rebuilt by reinsertion under the new order; current item and selection are then
  // found again by record, as insertSorted adds items unselected.
  const std::vector<Item> previous = std::move(items_);
  items_.clear();
  keys_.clear();
  for (const Item& item : previous) insertSorted(item.record);
  currentIndex_ = current ? IndexOfRecord(current) : -1;
  for (const Item& item : previous)
    if (item.selected) setSelected(IndexOfRecord(item.record), true);
  refreshCounts(true);
}

void TFichierListbox2::UpdateCounts() { refreshCounts(false); }

void TFichierListbox2::refreshCounts(bool alwaysNotify) {
  const int total = count();
  const int selected = selectedCount();
  // The hint is rebuilt only when a count changed, e.g. 3 of 10 gives "3 fichiers sélectionnés sur
  // 10".
  const bool changed = total != lastCount_ || selected != lastSelectedCount_;
  if (changed) {
    lastCount_ = total;
    lastSelectedCount_ = selected;
    if (selected >= 2) hint_ = QStringLiteral("%1 fichiers sélectionnés sur %2").arg(selected).arg(total);
    else if (selected == 1) hint_ = QStringLiteral("Un fichier sélectionné sur %1").arg(total);
    else hint_ = QStringLiteral("Aucun fichier sélectionné sur %1").arg(total);
  }
  if ((changed || alwaysNotify) && OnCountsChange) OnCountsChange(selected, total);
}

void TFichierListbox2::NotifyActive() {
  // With no valid current item, null is reported once: lastActive_ stops repeats.
  if (currentIndex_ < 0 || currentIndex_ >= count()) {
    currentIndex_ = -1;
    if (lastActive_) {
      lastActive_ = nullptr;
      if (OnActiveChange) OnActiveChange(nullptr);
    }
    return;
  }
  Item& current = items_[static_cast<std::size_t>(currentIndex_)];
  lastActive_ = current.record;
  // A valid current item is reported on every call, even when unchanged, and is selected after the
  // event.
  if (OnActiveChange) OnActiveChange(current.record);
  current.selected = true;
}

void TFichierListbox2::NavigationDone() {
  UpdateCounts();
  NotifyActive();
}

void TFichierListbox2::MouseReleased() {
  // Clicking an empty list leaves no current item before the notifications.
  if (items_.empty()) currentIndex_ = -1;
  NavigationDone();
}

// ---- opening

void TFichierListbox2::startJob(int kind, const QStringList& inputs) {
  // Stops any running job first, so one job runs at a time.
  AbortOpening();
  opener_->startJob(static_cast<OpenJob>(kind), inputs);
}

void TFichierListbox2::OpenPaths(const QStringList& paths) { startJob(static_cast<int>(OpenJob::Paths), paths); }

void TFichierListbox2::OpenFolder(const QString& folder) {
  startJob(static_cast<int>(OpenJob::Folder), QStringList{folder});
}

void TFichierListbox2::OpenPreferredFolder() { OpenFolder(PreferredFolder); }

void TFichierListbox2::OpenPlayList(const QString& fileName) {
  startJob(static_cast<int>(OpenJob::PlayList), QStringList{fileName});
}

void TFichierListbox2::OpenPreferredPlayList() {
  // An empty or missing preferred playlist opens nothing, silently.
  if (!PreferredPlayList.isEmpty() && QFileInfo::exists(PreferredPlayList)) OpenPlayList(PreferredPlayList);
}

void TFichierListbox2::OpenAllDisks() { startJob(static_cast<int>(OpenJob::AllDisks), {}); }

void TFichierListbox2::PasteFiles(const QMimeData& clipboard) {
  startJob(static_cast<int>(OpenJob::Clipboard), LocalPathsOfUriList(clipboard));
}

void TFichierListbox2::FilesDropped(const QStringList& paths) {
  // Paths longer than kLongestPastedPath are dropped before the job starts.
  if (!AcceptFiles) return;
  QStringList kept;
  for (const QString& path : paths)
    if (path.size() <= kLongestPastedPath) kept.append(path);
  startJob(static_cast<int>(OpenJob::Dropped), kept);
}

bool TFichierListbox2::SavePlayList(const QString& fileName, const QString& title, const QString& slogan) const {
  QStringList paths;
  AppendPaths(paths);
  // Paths go in list order, with the caption of the current sort order.
  return WritePlayList(fileName, title, slogan, paths, sortIndex_.caption);
}

bool TFichierListbox2::SavePreferredPlayList(const QString& title, const QString& slogan) const {
  return SavePlayList(PreferredPlayList, title, slogan);
}

void TFichierListbox2::AbortOpening() {
  opener_->requestAbort();
  // Inside an opener event the opener waits for this thread, so waiting here could never end; only
  // the stop is requested.
  if (handOverDepth_ == 0) WaitForOpening();
}

void TFichierListbox2::WaitForOpening() {
  // WaitForMoreEvents blocks until an event comes, so the loop does not spin while the job runs.
  if (handOverDepth_ > 0) return;
  try {
    // The opener's last hand-over (the end of its job) comes after its busy flag is cleared, so
    // waiting for events never outlasts the job.
    while (busy_.load()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  } catch (const std::exception&) {
    // A failing event handler ends the wait, as the original's message loop did.
  }
}

bool TFichierListbox2::addFoundFile(const QString& folder, const QString& path) {
  TAbstractListFichier* found = nullptr;
  try {
    found = AddPath(path);
  } catch (const std::exception& error) {
    qCDebug(ListLog, "%s: cannot be opened: %s", qUtf8Printable(path), error.what());
    if (OnOpenError) OnOpenError(path, QString::fromLocal8Bit(error.what()));
    return false;
  }
  if (!found) return false;
  // AddPath already listed a new record unselected; this call finds the same path, erases and
  // reinserts the item, and selects it when SelectionnerOuverts is set, for records already listed
  // too.
  AddFichier(found, SelectionnerOuverts);
  if (OnOpenFileFound) OnOpenFileFound(folder, found);
  return true;
}

}  // namespace kelvane
