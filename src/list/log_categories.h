// The video list's debug channel, kelvane.list: each file opened with a summary of the facts read
// from it, and the files that could not be opened with the reason; off unless switched on
// (QT_LOGGING_RULES, --verbose).
#pragma once

#include <QLoggingCategory>

namespace kelvane {

Q_DECLARE_LOGGING_CATEGORY(ListLog)

}  // namespace kelvane
