// The per-user settings file's text: the ini form QSettings reads and writes, read whole and changed line by line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

namespace kelvane {

// Values by full key: "Group/Sub/Name", a key of the root without "/".
using SettingsValues = QMap<QString, QVariant>;

// The values of a settings file as QSettings reads them: sections "[Group]" ("[General]" is the
// root), escaped keys ("%20", "%U20AC", "\" for "/"), values quoted or not with C escapes. A value
// with commas outside quotes is a QStringList, "@ByteArray(...)" a QByteArray, "@@" an escaped "@",
// "@Invalid()" and the other "@" forms an invalid QVariant; every other value is a QString (numbers
// too). Lines that make no sense are passed over.
SettingsValues ParseSettingsText(const QByteArray& text);

// One change of a settings file: the full key and its new value (a QString, an integer, or a
// QByteArray), or nothing to remove the key.
using SettingsChange = QPair<QString, std::optional<QVariant>>;

// `text` with the changes made to it, every other line kept as it was: a value replaced in its line,
// a new key added at the end of its section (a new section at the end of the file, the root's at its
// start), a removed key's line taken out. What ParseSettingsText and QSettings read back from the
// result is `text`'s values with the changes.
QByteArray ChangeSettingsText(const QByteArray& text, const QList<SettingsChange>& changes);

}  // namespace kelvane
