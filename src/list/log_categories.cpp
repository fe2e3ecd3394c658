// The video list's debug channel.
#include "list/log_categories.h"

namespace kelvane {

// Debug messages are off until a rule switches them on.
Q_LOGGING_CATEGORY(ListLog, "kelvane.list", QtInfoMsg)

}  // namespace kelvane
