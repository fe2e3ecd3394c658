// The list's file cache: every record made for the list, by full path, owned until the cache is emptied.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "list/video_record.h"

namespace kelvane {

class TFichierList {
 public:
  explicit TFichierList(const TFichierClass& fichierClass = FichierClassOf<TaviFichier>());
  ~TFichierList();
  TFichierList(const TFichierList&) = delete;
  TFichierList& operator=(const TFichierList&) = delete;

  void setFichierClass(const TFichierClass& fichierClass) { fichierClass_ = &fichierClass; }
  const TFichierClass& fichierClass() const { return *fichierClass_; }

  // Chooses the record class by lower-case extension (with its dot); null keeps the cache's class.
  std::function<const TFichierClass*(const QString& extension)> chooser;

  // The cached record of exactly this path, or a new one added to the cache. Null when the path does
  // not exist; a file that cannot be opened raises FileOpenError and nothing is cached.
  TAbstractListFichier* FichierFromPath(const QString& path);
  // The cached record of exactly this path, or null.
  TAbstractListFichier* find(const QString& path) const;
  // Takes a record made elsewhere (the command engine's); it becomes the one cached for its path.
  TAbstractListFichier* adopt(std::unique_ptr<TAbstractListFichier> record);
  // `replacement` takes the entry of `old`, whose ownership goes back to the caller (null when
  // `old` was not cached, in which case `replacement` is simply adopted).
  std::unique_ptr<TAbstractListFichier> swap(TAbstractListFichier* old,
                                             std::unique_ptr<TAbstractListFichier> replacement);
  // Renames a cached record: its path parts and keys change and it is cached under the new path.
  void retarget(TAbstractListFichier* record, const QString& newFullPath);

  int count() const { return static_cast<int>(records_.size()); }
  bool owns(const TAbstractListFichier* record) const;
  // Frees every record.
  void clear();

 private:
  const TFichierClass* fichierClass_;
  std::vector<std::unique_ptr<TAbstractListFichier>> records_;
  // Paths are compared exactly: two names that differ only in case are two files here.
  QHash<QString, TAbstractListFichier*> byPath_;
};

}  // namespace kelvane
