// The video list as a model: records kept sorted by a key, a multiple selection, one current item,
// the counts hint, the file cache, the opener and every event of the list; the view draws it.
#pragma once

#include <QCollator>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "list/fichier_list.h"
#include "list/sort_index.h"
#include "list/video_record.h"

class QMimeData;

namespace kelvane {

class TThreadOpen;

// The behaviour of the list, bound to a cache, with the published properties and events. It lives on
// the user-interface thread: only its opener runs elsewhere, handing everything back to this thread.
class TFichierListbox2 : public QObject {
 public:
  explicit TFichierListbox2(QObject* parent = nullptr);
  ~TFichierListbox2() override;
  TFichierListbox2(const TFichierListbox2&) = delete;
  TFichierListbox2& operator=(const TFichierListbox2&) = delete;

  // ---- published properties
  bool SelectionnerOuverts = false;  // select the files as they are opened
  QString PreferredFolder;
  QString PreferredPlayList;
  bool AcceptFiles = true;
  bool KeyDelete = true;

  // ---- events
  std::function<bool(TAbstractListFichier* record)> BeforeLister;  // false refuses the record
  std::function<void(int selectedCount, int count)> OnCountsChange;
  std::function<void(TAbstractListFichier* record)> OnActiveChange;  // null: no active file
  std::function<const TFichierClass*(const QString& extension)> OnCreateFichier;
  std::function<void()> OnOpenStart;
  std::function<void(const QString& folder)> OnOpenFolderFound;
  std::function<void(const QString& folder, TAbstractListFichier* record)> OnOpenFileFound;
  // Called on the opener thread: set it before opening and touch nothing of the interface in it.
  std::function<bool(const QString& extension)> OnOpenTestExtension;
  std::function<void(int found)> OnOpenEnd;
  // A found file whose record could not be made (it cannot be read); the opening goes on.
  std::function<void(const QString& path, const QString& reason)> OnOpenError;

  // ---- cache
  // The cache the list takes its records from; the list's own one until another is given.
  void setFichierList(TFichierList* cache);
  TFichierList& fichierList() { return *cache_; }
  void setFichierClass(const TFichierClass& fichierClass) { cache_->setFichierClass(fichierClass); }
  // The cache's record of `path` (made when needed); null when the path does not exist. Raises
  // FileOpenError for a file that cannot be read.
  TAbstractListFichier* FichierFromPath(const QString& path);
  // Frees every record of the cache (the items must have been cleared).
  void FreeAllFichiers();

  // ---- items
  int count() const { return static_cast<int>(items_.size()); }
  TAbstractListFichier* record(int index) const;
  QString text(int index) const;
  QString key(int index) const;
  bool isSelected(int index) const;
  int selectedCount() const;
  int currentIndex() const { return currentIndex_; }
  TAbstractListFichier* currentRecord() const;
  QString CurrentPath() const;
  int IndexOfPath(const QString& path) const;
  int IndexOfRecord(const TAbstractListFichier* record) const;
  void AppendPaths(QStringList& paths) const;
  // What a drag out carries: the full paths of the selected items in list order.
  QStringList DraggedPaths() const;
  const QString& hint() const { return hint_; }
  const TSortIndex& sortIndex() const { return sortIndex_; }

  TAbstractListFichier* AddPath(const QString& path);
  int AddFichier(TAbstractListFichier* record, bool select);
  void ReplaceFichier(TAbstractListFichier* old, TAbstractListFichier* replacement);
  // `replacement` takes the item and the cache entry of `old`; gives the position (−1 when `old` is
  // not listed) and the old record's ownership (null when the cache did not hold it).
  int SwapFichier(TAbstractListFichier* old, std::unique_ptr<TAbstractListFichier> replacement,
                  std::unique_ptr<TAbstractListFichier>* released = nullptr);
  // Renames a listed record: the cache follows; its item keeps its place, text and key.
  void RetargetFichier(TAbstractListFichier* record, const QString& newFullPath);
  void RemoveFichier(TAbstractListFichier* record);
  void RemoveSelected();
  void Clear();
  void SelectAll(bool all);
  // Selection changes made by the view (click, shift-click); the view then calls the notifications.
  void setSelected(int index, bool selected);
  void SetActiveIndex(int index);
  // Moves the current item (the caret) without selecting it and without notifications, as the
  // command engine does while it walks the files; out of range is ignored.
  void SetCurrentIndex(int index);
  void SetSortIndex(const TSortIndex& index);
  void UpdateCounts();
  void NotifyActive();
  // After keyboard navigation or a mouse click in the view.
  void NavigationDone();
  void MouseReleased();

  // ---- opening (each stops a running job first)
  void OpenPaths(const QStringList& paths);
  void OpenFolder(const QString& folder);
  void OpenPreferredFolder();
  void OpenPlayList(const QString& fileName);
  void OpenPreferredPlayList();
  void OpenAllDisks();
  // The local files of the clipboard's `text/uri-list`, opened recursively.
  void PasteFiles(const QMimeData& clipboard);
  // Files dropped on the list (nothing when it does not accept files): ".txt" names are playlists.
  void FilesDropped(const QStringList& paths);
  // Writes the playlist of the listed paths (extension made ".txt"); false when it cannot be written.
  bool SavePlayList(const QString& fileName, const QString& title, const QString& slogan) const;
  bool SavePreferredPlayList(const QString& title, const QString& slogan) const;
  // Stops the running job, handling this thread's events until the opener is idle. Called from one of
  // the opener's events (which the opener waits for) it only asks the job to stop.
  void AbortOpening();
  // Handles this thread's events until the opener is idle (for programs without a window).
  void WaitForOpening();
  bool busy() const { return busy_.load(); }

 private:
  friend class TThreadOpen;
  struct Item {
    QString text;
    TAbstractListFichier* record = nullptr;
    bool selected = false;
  };

  bool keyLess(const QString& leftKey, const TAbstractListFichier* leftRecord, const QString& rightKey,
               const TAbstractListFichier* rightRecord) const;
  int insertSorted(TAbstractListFichier* record);
  void eraseAt(int index);
  void refreshCounts(bool alwaysNotify);
  void startJob(int kind, const QStringList& inputs);
  // On this thread, for the opener: the found file's record is listed; false when it could not be made.
  bool addFoundFile(const QString& folder, const QString& path);

  std::vector<Item> items_;
  std::vector<QString> keys_;
  // Every path an item has had since the list was last emptied. A path not in it is not listed,
  // which spares the walk through every item for each file added to a long list.
  QSet<QString> pathsEverListed_;
  int currentIndex_ = -1;
  TSortIndex sortIndex_ = SortIndexAlpha();
  TAbstractListFichier* lastActive_ = nullptr;
  int lastCount_ = -1;
  int lastSelectedCount_ = -1;
  QString hint_;
  QCollator collator_;
  std::unique_ptr<TFichierList> ownCache_;
  TFichierList* cache_ = nullptr;
  std::atomic<bool> busy_{false};
  int handOverDepth_ = 0;  // inside an event the opener is waiting for
  std::unique_ptr<TThreadOpen> opener_;
};

}  // namespace kelvane
