// Opening command-line paths into a video list.
#include "cli/list_opening.h"

#include <QFileInfo>
#include <QStringList>

#include "cli/cli_commands.h"
#include "list/fichier_listbox.h"
#include "list/video_record.h"

namespace kelvane::cli {

// The status starts as success and becomes kFileError once a missing path is met or the list
// reports an open error through this callback, which writes into `status` and `err` by reference.
int OpenIntoList(TFichierListbox2& list, const std::vector<QString>& paths, std::ostream& err) {
  int status = kSuccess;
  list.OnOpenError = [&](const QString& path, const QString& reason) {
    err << "kelvane-cli: " << path.toStdString() << ": " << reason.toStdString() << "\n";
    status = kFileError;
  };
  // Files named on the command line are listed whatever their extension; folders and playlists give
  // their ".avi" files, as the program's window opens them.
  QStringList files;
  QStringList folders;
  QStringList playLists;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.exists()) {
      err << "kelvane-cli: " << path.toStdString() << ": no such file or folder\n";
      status = kFileError;
    } else if (info.isDir()) {
      folders.append(info.absoluteFilePath());
    } else if (info.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0) {
      playLists.append(info.absoluteFilePath());
    } else {
      files.append(info.absoluteFilePath());
    }
  }
  if (!files.isEmpty()) {
    // Named files are opened before the extension filter is installed, so they get past it; each
    // open is awaited before the next starts.
    list.OpenPaths(files);
    list.WaitForOpening();
  }
  // The filter accepts only an extension equal to ".avi", so folders and playlists add those files
  // alone.
  list.OnOpenTestExtension = [](const QString& extension) { return extension == QStringLiteral(".avi"); };
  for (const QString& folder : folders) {
    list.OpenFolder(folder);
    list.WaitForOpening();
  }
  for (const QString& playList : playLists) {
    list.OpenPlayList(playList);
    list.WaitForOpening();
  }
  // Both callbacks are cleared because they capture locals of this call that end on return.
  list.OnOpenError = nullptr;
  list.OnOpenTestExtension = nullptr;
  return status;
}

std::vector<const TaviFichier*> ListedVideos(const TFichierListbox2& list) {
  std::vector<const TaviFichier*> videos;
  for (int i = 0; i < list.count(); ++i)
    if (const auto* video = dynamic_cast<const TaviFichier*>(list.record(i))) videos.push_back(video);
  return videos;
}

}  // namespace kelvane::cli
