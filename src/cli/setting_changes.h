// --set ScriptName=Value on the command line: each change checked against what its setting takes.
#pragma once

#include <QStringList>
#include <ostream>

namespace kelvane {
class CatalogueSettingsActions;
}

namespace kelvane::cli {

// Applies the changes in turn; kSuccess, or kUsageError (with the reason on `err`) at the first
// unknown setting or value its setting cannot take. `verb` names the command in the messages.
int ApplySettingChanges(CatalogueSettingsActions& settings, const QStringList& changes, const char* verb,
                        std::ostream& err);

}  // namespace kelvane::cli
