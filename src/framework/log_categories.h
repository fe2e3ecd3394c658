// The command engine's debug channel, kelvane.engine: commands started with their files and
// parameters, questions and answers, each file's outcome and the errors reported; off unless switched
// on (QT_LOGGING_RULES, --verbose).
#pragma once

#include <QLoggingCategory>

namespace kelvane {

Q_DECLARE_LOGGING_CATEGORY(EngineLog)

}  // namespace kelvane
