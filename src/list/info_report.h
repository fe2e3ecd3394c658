// The info report of listed files: the facts the info panel shows, as text, or every record field as JSON.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <vector>

namespace kelvane {

class TaviFichier;

// One block per record, blocks separated by an empty line, each line "Label: value":
// File, Path, Datecode, Timecode, Codec, Image, Frames per second, Audio format, Audio codec,
// Duration, Companions.
QString InfoReportText(const std::vector<const TaviFichier*>& records, const QLocale& locale = QLocale());

// Every field of the record by name, its sort keys and its panel texts.
QJsonObject InfoReportObject(const TaviFichier& record, const QLocale& locale = QLocale());
// A JSON array of the records' objects, in list order, indented.
QByteArray InfoReportJson(const std::vector<const TaviFichier*>& records, const QLocale& locale = QLocale());

}  // namespace kelvane
