// The format texts of messages: %s and %d take the next argument in turn, %% is a percent sign.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace kelvane {

// `pattern` with its %s, %d (optionally %<index>:s, %<index>:d) replaced by `arguments`; a
// directive without an argument, or of an unknown kind, stays as written.
QString FormatText(const QString& pattern, const QVariantList& arguments);

}  // namespace kelvane
