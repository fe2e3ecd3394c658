// kelvane-cli info [--json] PATH...: files, folders and playlists opened into a list sorted by datecode,
// with the facts of each file as the info panel shows them.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <iostream>
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/global_options.h"
#include "cli/list_opening.h"
#include "cli/run_setup.h"
#include "list/fichier_listbox.h"
#include "list/info_report.h"
#include "list/video_record.h"

namespace kelvane::cli {

int RunInfoProgram(int argc, char** argv) {
  ConfigureAllocatorForManyFiles();
  KeepThreadsOnOneProcessor();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const GlobalOptions options = TakeGlobalOptions(arguments);
  arguments.erase(arguments.begin());  // the command's name
  int coreArgc = 1;
  QCoreApplication application(coreArgc, argv);
  ApplyGlobalOptions(options);
  return RunInfoCommand(arguments, std::cout, std::cerr);
}

int RunInfoCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::vector<QString> paths;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (optionsEnded) {
      paths.push_back(QFile::decodeName(argument.c_str()));
    } else if (argument == "--") {
      optionsEnded = true;  // what follows are paths, even those starting with "-"
    } else if (argument == "--json") {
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

  TFichierListbox2 list;
  list.SetSortIndex(SortIndexDatecode());
  const int status = OpenIntoList(list, paths, err);

  const std::vector<const TaviFichier*> records = ListedVideos(list);
  if (json) {
    const QByteArray text = InfoReportJson(records);
    out.write(text.constData(), text.size());
  } else {
    out << InfoReportText(records).toStdString();
  }
  return status;
}

}  // namespace kelvane::cli
