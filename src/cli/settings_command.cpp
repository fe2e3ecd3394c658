// kelvane-cli settings [--set ScriptName=Value]...: the commands' settings as the program stores them.
#include <QDir>
#include <QFileInfo>
#include <optional>
#include <ostream>

#include "app/catalogue_settings.h"
#include "cli/cli_commands.h"
#include "cli/setting_changes.h"
#include "formats/system_error_text.h"
#include "framework/preferences.h"
#include "framework/preferences_lock.h"
#include "framework/save_prefs_form.h"

namespace kelvane::cli {

int RunSettingsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  QStringList changes;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--set" && i + 1 < arguments.size()) {
      changes << QString::fromStdString(arguments[++i]);
    } else if (arguments[i] == "--" && i + 1 == arguments.size()) {
      // The end of the options, with nothing after it.
    } else {
      err << "kelvane-cli settings: unknown argument \"" << arguments[i] << "\"\n";
      return kUsageError;
    }
  }
  std::unique_ptr<TMorvikPreferences> preferences = ProgramPreferencesUnopened();
  // A change is read, made and written with the stores locked: two runs changing different settings
  // at the same time both keep their change.
  std::optional<PreferencesStoreLock> iniLock;
  std::optional<PreferencesStoreLock> keyLock;
  if (!changes.isEmpty()) {
    iniLock.emplace(preferences->IniFilePath());
    QDir().mkpath(QFileInfo(preferences->RegistryKeyPath()).absolutePath());
    keyLock.emplace(preferences->RegistryKeyPath());
  }
  preferences->SetMode(preferences->DetectMode());
  CatalogueSettingsActions settings;
  settings.Load(*preferences);
  if (const int status = ApplySettingChanges(settings, changes, "settings", err); status != kSuccess) return status;
  if (!changes.isEmpty()) {
    // A program that never saved its preferences saves them in its normal (per-user) store.
    if (preferences->Mode() == TSavePreferences::spNone) preferences->SetMode(TSavePreferences::spRegistre);
    const bool saved = settings.Save(*preferences);
    const std::error_code written = preferences->Flush();
    if (!saved || written) {
      err << "kelvane-cli settings: the settings could not be stored, nothing was changed";
      if (written) err << "\n" << SystemErrorText(written);
      err << "\n";
      return kFileError;
    }
  }
  for (const auto& [name, value] : settings.Values()) out << name.toStdString() << "=" << value.toStdString() << "\n";
  return kSuccess;
}

}  // namespace kelvane::cli
