// kelvane-cli settings [--set ScriptName=Value]...: the commands' settings as the program stores them.
#include <ostream>

#include "app/catalogue_settings.h"
#include "cli/cli_commands.h"
#include "framework/preferences.h"
#include "framework/save_prefs_form.h"

namespace kelvane::cli {

int RunSettingsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  QStringList changes;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--set" && i + 1 < arguments.size()) {
      changes << QString::fromStdString(arguments[++i]);
    } else {
      err << "kelvane-cli settings: unknown argument \"" << arguments[i] << "\"\n";
      return kUsageError;
    }
  }
  std::unique_ptr<TMorvikPreferences> preferences = OpenProgramPreferences();
  CatalogueSettingsActions settings;
  settings.Load(*preferences);
  for (const QString& change : changes) {
    const qsizetype equals = change.indexOf(u'=');
    if (equals <= 0 || !settings.Set(change.left(equals), change.mid(equals + 1))) {
      err << "kelvane-cli settings: unknown setting \"" << change.toStdString() << "\"\n";
      return kUsageError;
    }
  }
  if (!changes.isEmpty()) {
    // A program that never saved its preferences saves them in its normal (per-user) store.
    if (preferences->Mode() == TSavePreferences::spNone) preferences->SetMode(TSavePreferences::spRegistre);
    if (!settings.Save(*preferences)) {
      err << "kelvane-cli settings: the settings could not be stored\n";
      return kFileError;
    }
  }
  for (const auto& [name, value] : settings.Values()) out << name.toStdString() << "=" << value.toStdString() << "\n";
  return kSuccess;
}

}  // namespace kelvane::cli
