// The list's file cache of records by full path.
#include "list/fichier_list.h"

#include <algorithm>

namespace kelvane {

TFichierList::TFichierList(const TFichierClass& fichierClass) : fichierClass_(&fichierClass) {}

TFichierList::~TFichierList() = default;

// This only looks the path up: an unknown path gives nullptr and creates nothing.
TAbstractListFichier* TFichierList::find(const QString& path) const { return byPath_.value(path, nullptr); }

TAbstractListFichier* TFichierList::FichierFromPath(const QString& path) {
  // A cached record is returned as it is, so each call for one path gets the same record while it
  // stays indexed.
  if (TAbstractListFichier* cached = find(path)) return cached;
  const TFichierClass* recordClass = nullptr;
  // When the chooser is set, it is asked with the lower-cased extension of the file name. When it
  // gives nullptr or is unset, the list's own class is used.
  if (chooser) recordClass = chooser(ExtensionOfName(NameOfPath(path)).toLower());
  if (!recordClass) recordClass = fichierClass_;
  std::unique_ptr<TAbstractListFichier> record = recordClass->fromPath(path);
  // A null or empty record is dropped rather than cached, so a later call for the same path tries
  // again.
  if (!record || record->isEmpty()) return nullptr;
  return adopt(std::move(record));
}

TAbstractListFichier* TFichierList::adopt(std::unique_ptr<TAbstractListFichier> record) {
  if (!record) return nullptr;
  // The list owns the record through records_, while byPath_ holds a plain pointer keyed by the
  // record's full path at adoption.
  TAbstractListFichier* kept = record.get();
  records_.push_back(std::move(record));
  byPath_.insert(kept->fullPath(), kept);
  return kept;
}

std::unique_ptr<TAbstractListFichier> TFichierList::swap(TAbstractListFichier* old,
                                                        std::unique_ptr<TAbstractListFichier> replacement) {
  const auto found = std::find_if(records_.begin(), records_.end(), [old](const auto& held) { return held.get() == old; });
  // When old is not held, the replacement is simply adopted and nothing is handed back.
  if (found == records_.end()) {
    adopt(std::move(replacement));
    return nullptr;
  }
  std::unique_ptr<TAbstractListFichier> released = std::move(*found);
  // Every key that points at old is removed, not only its current full path.
  for (auto entry = byPath_.begin(); entry != byPath_.end();) {
    if (entry.value() == old) entry = byPath_.erase(entry);
    else ++entry;
  }
  // The replacement takes old's slot, which keeps the records' order, while a null replacement
  // removes the slot instead. The caller receives ownership of old.
  TAbstractListFichier* kept = replacement.get();
  *found = std::move(replacement);
  if (kept) byPath_.insert(kept->fullPath(), kept);
  else records_.erase(found);
  return released;
}

void TFichierList::retarget(TAbstractListFichier* record, const QString& newFullPath) {
  if (!record) return;
  // The old key is removed only when it points at this record, so another record cached under that
  // path stays reachable.
  if (byPath_.value(record->fullPath(), nullptr) == record) byPath_.remove(record->fullPath());
  record->retarget(newFullPath);
  // A record the list does not own is renamed but not indexed.
  if (owns(record)) byPath_.insert(newFullPath, record);
}

bool TFichierList::owns(const TAbstractListFichier* record) const {
  return std::any_of(records_.begin(), records_.end(), [record](const auto& held) { return held.get() == record; });
}

void TFichierList::clear() {
  // The index is emptied before the records are destroyed, so it never holds a pointer to a freed
  // record.
  byPath_.clear();
  records_.clear();
}

}  // namespace kelvane
