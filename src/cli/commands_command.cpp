// kelvane-cli commands FILE...: for each file, each catalogue command with whether it is enabled and visible.
#include <QFile>
#include <ostream>

#include "app/catalogue.h"
#include "app/catalogue_settings.h"
#include "cli/cli_commands.h"
#include "cli/list_opening.h"
#include "framework/command_engine.h"
#include "framework/command_hosts.h"
#include "framework/preferences.h"
#include "list/fichier_listbox.h"
#include "list/video_record.h"

namespace kelvane::cli {

int RunCommandsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<QString> paths;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;  // what follows are files, even those starting with "-"
      continue;
    }
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      err << "kelvane-cli commands: unknown option \"" << argument << "\"\n";
      return kUsageError;
    }
    paths.push_back(QFile::decodeName(argument.c_str()));
  }
  if (paths.empty()) {
    err << "kelvane-cli commands: give at least one file\n";
    return kUsageError;
  }
  std::unique_ptr<TMorvikPreferences> preferences = OpenProgramPreferences();
  CatalogueSettingsActions settingsActions;
  settingsActions.Load(*preferences);
  TFichierListbox2 list;
  CatalogueHost catalogueHost;
  TdmAction catalogue(catalogueHost);
  catalogue.settings = settingsActions.Settings();
  const int status = OpenIntoList(list, paths, err);
  DirectCommandHost host;
  TCommandEngine engine(host);
  for (int i = 0; i < list.count(); ++i) {
    CommandFile* file = list.record(i);
    out << list.record(i)->fullPath().toStdString() << "\n";
    for (const QString& name : catalogue.Names()) {
      tAbstractCmd* command = catalogue.Find(name);
      bool visible = true;
      bool enabled = true;
      command->CheckFile(file, visible, enabled);
      // A command with its own condition (a program to start that must exist) counts it too.
      if (command->HasCommandCondition() && !command->CheckCommand(engine)) enabled = visible = false;
      out << "\t" << name.toStdString() << "\t" << (enabled ? "enabled" : "disabled") << "\t"
          << (visible ? "visible" : "hidden") << "\n";
    }
  }
  return status;
}

}  // namespace kelvane::cli
