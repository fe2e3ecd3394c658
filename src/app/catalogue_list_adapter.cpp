// The video list behind the command engine.
#include "app/catalogue_list_adapter.h"

#include "list/fichier_listbox.h"
#include "list/video_record.h"

namespace kelvane {

namespace {

TAbstractListFichier* RecordOf(CommandFile* item) { return dynamic_cast<TAbstractListFichier*>(item); }

}  // namespace

int ListCommandFiles::CurrentIndex() const { return list_.currentIndex(); }
int ListCommandFiles::Count() const { return list_.count(); }
int ListCommandFiles::SelectedCount() const { return list_.selectedCount(); }
bool ListCommandFiles::IsSelected(int index) const { return list_.isSelected(index); }
void ListCommandFiles::SetSelected(int index, bool selected) { list_.setSelected(index, selected); }
CommandFile* ListCommandFiles::Item(int index) const { return list_.record(index); }

int ListCommandFiles::IndexOf(const CommandFile* item) const {
  return list_.IndexOfRecord(dynamic_cast<const TAbstractListFichier*>(item));
}

CommandFile* ListCommandFiles::ShowPath(const QString& path, const CommandFileFactory&) {
  // The list makes the record of a new file with its own record class, through its cache.
  TAbstractListFichier* record = list_.AddPath(path);
  if (record) list_.UpdateCounts();
  return record;
}

void ListCommandFiles::Remove(CommandFile* item) {
  if (TAbstractListFichier* record = RecordOf(item)) list_.RemoveFichier(record);
}

CommandFile* ListCommandFiles::Replace(CommandFile* item, std::unique_ptr<CommandFile> replacement, bool select) {
  TAbstractListFichier* old = RecordOf(item);
  std::unique_ptr<TAbstractListFichier> fresh(RecordOf(replacement.get()));
  if (fresh) replacement.release();
  if (!old || !fresh) return item;
  if (fresh->fullPath() == old->fullPath()) {
    // The same file read again: the new record takes the old one's item and cache entry.
    TAbstractListFichier* record = fresh.get();
    const int position = list_.SwapFichier(old, std::move(fresh));
    if (position < 0) return item;
    list_.SetCurrentIndex(position);
    if (select) list_.setSelected(position, true);
    list_.NotifyActive();
    return record;
  }
  // Another file takes the place of this one: the cache makes its record.
  TAbstractListFichier* record = list_.FichierFromPath(fresh->fullPath());
  if (!record) return item;
  list_.ReplaceFichier(old, record);
  return record;
}

void ListCommandFiles::Renamed(CommandFile* item, const QString& newPath) {
  TAbstractListFichier* record = RecordOf(item);
  if (!record) return;
  list_.RetargetFichier(record, newPath);
  const int position = list_.IndexOfRecord(record);
  if (position >= 0) list_.SetActiveIndex(position);
}

void ListCommandFiles::MakeCurrent(CommandFile* item) {
  const int position = IndexOf(item);
  if (position >= 0) list_.SetCurrentIndex(position);
}

void ListCommandFiles::RefreshActive() { list_.NotifyActive(); }
void ListCommandFiles::UpdateCounts() { list_.UpdateCounts(); }

void ListCommandFiles::SetEnabled(bool enabled) {
  if (OnSetEnabled) OnSetEnabled(enabled);
}

}  // namespace kelvane
