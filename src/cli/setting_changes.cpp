// Applying and checking the --set changes of kelvane-cli run and settings.
#include "cli/setting_changes.h"

#include "app/catalogue_settings.h"
#include "cli/cli_commands.h"

namespace kelvane::cli {

int ApplySettingChanges(CatalogueSettingsActions& settings, const QStringList& changes, const char* verb, std::ostream& err) {
  for (const QString& change : changes) {
    const qsizetype equals = change.indexOf(u'=');
    QString expected;
    // A change with no '=' (indexOf gives -1) or with nothing before it ("=5" gives 0) counts as
    // an unknown setting without calling Set. The value is everything after the first '=', so
    // "A=b=c" gives A the value "b=c".
    const auto result = equals <= 0 ? CatalogueSettingsActions::Change::UnknownSetting
                                    : settings.Set(change.left(equals), change.mid(equals + 1), &expected);
    if (result == CatalogueSettingsActions::Change::UnknownSetting) {
      err << "kelvane-cli " << verb << ": unknown setting \"" << change.toStdString() << "\" (see kelvane-cli settings)\n";
      // Changes before the failing one have already been made on `settings`. Returning stops the
      // loop, so the caller decides what becomes of them.
      return kUsageError;
    }
    if (result == CatalogueSettingsActions::Change::NotOfItsType) {
      // The message quotes what Set put in `expected` for this setting.
      err << "kelvane-cli " << verb << ": " << change.left(equals).toStdString() << " takes " << expected.toStdString()
          << ", not \"" << change.mid(equals + 1).toStdString() << "\"\n";
      return kUsageError;
    }
  }
  return kSuccess;
}

}  // namespace kelvane::cli
