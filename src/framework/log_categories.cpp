// The command engine's debug channel.
#include "framework/log_categories.h"

namespace kelvane {

// Debug messages are off until a rule switches them on.
Q_LOGGING_CATEGORY(EngineLog, "kelvane.engine", QtInfoMsg)

}  // namespace kelvane
