// kelvane-cli info [--json] PATH...: files, folders and playlists opened into a list sorted by datecode,
// with the facts of each file as the info panel shows them.
#include <QFile>
#include <QFileInfo>
#include <ostream>

#include "cli/cli_commands.h"
#include "list/fichier_listbox.h"
#include "list/info_report.h"
#include "list/video_record.h"

namespace kelvane::cli {

int RunInfoCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::vector<QString> paths;
  for (const std::string& argument : arguments) {
    if (argument == "--json") {
      json = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      err << "kelvane-cli info: unknown option \"" << argument << "\"\n";
      return kUsageError;
    } else {
      paths.push_back(QFile::decodeName(argument.c_str()));
    }
  }
  if (paths.empty()) {
    err << "kelvane-cli info: give at least one file, folder or playlist\n";
    return kUsageError;
  }

  int status = kSuccess;
  TFichierListbox2 list;
  list.SetSortIndex(SortIndexDatecode());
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
    list.OpenPaths(files);
    list.WaitForOpening();
  }
  list.OnOpenTestExtension = [](const QString& extension) { return extension == QStringLiteral(".avi"); };
  for (const QString& folder : folders) {
    list.OpenFolder(folder);
    list.WaitForOpening();
  }
  for (const QString& playList : playLists) {
    list.OpenPlayList(playList);
    list.WaitForOpening();
  }

  std::vector<const TaviFichier*> records;
  for (int i = 0; i < list.count(); ++i)
    if (const auto* record = dynamic_cast<const TaviFichier*>(list.record(i))) records.push_back(record);
  if (json) {
    const QByteArray text = InfoReportJson(records);
    out.write(text.constData(), text.size());
  } else {
    out << InfoReportText(records).toStdString();
  }
  return status;
}

}  // namespace kelvane::cli
