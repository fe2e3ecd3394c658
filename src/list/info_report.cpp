// The info report of listed files, as text and as JSON.
#include "list/info_report.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "formats/date_format.h"
#include "list/info_panel.h"
#include "list/video_record.h"

namespace kelvane {
namespace {

// Names the companion files in a fixed order, ".scn" before ".srt", separated by one space, or
// "none" when the record has neither.
QString CompanionsText(const TaviFichier& record) {
  QStringList companions;
  if (record.hasScn()) companions.append(QStringLiteral(".scn"));
  if (record.hasSrt()) companions.append(QStringLiteral(".srt"));
  return companions.isEmpty() ? QStringLiteral("none") : companions.join(QLatin1Char(' '));
}

// A local date-time value as "2024-07-08T19:55:58", or null for 0 (no date).
QJsonValue DateValue(TDateTime value) {
  // 0 is the "no date" value and becomes JSON null rather than a formatted date.
  if (value == 0) return QJsonValue::Null;
  // A fixed ISO-like format with no regional settings, so the JSON output does not change with the
  // user's locale, unlike the panel's dates.
  return QString::fromStdString(FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", value));
}

// Report names of the video systems. Unknown, and any value outside the enumeration, give
// "unknown".
QString SystemName(TVideoSystem system) {
  switch (system) {
    case TVideoSystem::Pal625_50: return QStringLiteral("625/50");
    case TVideoSystem::Ntsc525_60: return QStringLiteral("525/60");
    case TVideoSystem::Unknown: break;
  }
  return QStringLiteral("unknown");
}

}  // namespace

// Each record is rendered through MakeInfoPanelTexts, so the report shows the same texts as the
// panel, plus the full path and the companions. Every record pointer is dereferenced for Path and
// Companions.
QString InfoReportText(const std::vector<const TaviFichier*>& records, const QLocale& locale) {
  QString text;
  for (const TaviFichier* record : records) {
    // Each line already ends in a newline, so this extra newline before every block but the first
    // leaves one empty line between blocks.
    if (!text.isEmpty()) text += QLatin1Char('\n');
    const TInfoPanelTexts panel = MakeInfoPanelTexts(record, locale);
    // Appends "Label: value" and a newline to the report. An empty value still gives its line, for
    // example "Frames per second: " when the rate is 0.
    const auto line = [&text](const char* label, const QString& value) {
      text += QLatin1String(label) + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    // The fixed order of the labels here is the order the header documents.
    line("File", panel.name);
    line("Path", record->fullPath());
    line("Datecode", panel.datecode);
    line("Timecode", panel.timecode);
    line("Codec", panel.codec);
    line("Image", panel.image);
    line("Frames per second", panel.framesPerSecond);
    line("Audio format", panel.audioFormat);
    line("Audio codec", panel.audioCodec);
    line("Duration", panel.duration);
    line("Companions", CompanionsText(*record));
  }
  return text;
}

// Builds an object with three parts: the record's raw fields under their own names, a "keys"
// object with the record's sort key for every entry of SortIndexes(), and a "panel" object holding
// the panel texts. QJsonObject keeps its keys sorted, so the written JSON lists them
// alphabetically rather than in the order given here.
QJsonObject InfoReportObject(const TaviFichier& record, const QLocale& locale) {
  QJsonObject keys;
  // One key per sort order, named by the order's key ("alpha", "taille", ...). A change to the
  // sort table therefore changes the JSON.
  for (const TSortIndex& index : SortIndexes()) keys.insert(index.key, record.sortKey(index));
  const TInfoPanelTexts panel = MakeInfoPanelTexts(&record, locale);
  // The panel's visibility flags and date shift are left out; the raw dateShift, hasScn and hasSrt
  // fields below carry the same facts.
  const QJsonObject panelTexts{{QStringLiteral("name"), panel.name},
                               {QStringLiteral("datecode"), panel.datecode},
                               {QStringLiteral("timecode"), panel.timecode},
                               {QStringLiteral("codec"), panel.codec},
                               {QStringLiteral("image"), panel.image},
                               {QStringLiteral("framesPerSecond"), panel.framesPerSecond},
                               {QStringLiteral("audioFormat"), panel.audioFormat},
                               {QStringLiteral("audioCodec"), panel.audioCodec},
                               {QStringLiteral("duration"), panel.duration},
                               {QStringLiteral("hint"), panel.hint}};
  // Integer fields are widened to qint64 so that each maps to a single QJsonValue constructor. The
  // size is given whole and also split into its high and low parts.
  return QJsonObject{
      {QStringLiteral("fullPath"), record.fullPath()},
      {QStringLiteral("fileName"), record.fileName()},
      {QStringLiteral("extension"), record.extension()},
      {QStringLiteral("folder"), record.folder()},
      {QStringLiteral("baseName"), record.baseName()},
      {QStringLiteral("size"), static_cast<qint64>(record.size())},
      {QStringLiteral("sizeHigh"), static_cast<qint64>(record.sizeHigh())},
      {QStringLiteral("sizeLow"), static_cast<qint64>(record.sizeLow())},
      {QStringLiteral("creationTime"), DateValue(record.creationTime())},
      {QStringLiteral("lastWriteTime"), DateValue(record.lastWriteTime())},
      {QStringLiteral("lastAccessTime"), DateValue(record.lastAccessTime())},
      {QStringLiteral("attributes"), static_cast<qint64>(record.attributes())},
      {QStringLiteral("readOnly"), record.readOnly()},
      {QStringLiteral("datecodeKey"), record.datecodeKey()},
      {QStringLiteral("datecodeText"), record.datecodeText()},
      {QStringLiteral("datecode"), DateValue(record.datecode())},
      {QStringLiteral("dateShift"), record.dateShift()},
      {QStringLiteral("dateShiftText"), record.dateShiftText()},
      {QStringLiteral("timecodeText"), record.timecodeText()},
      {QStringLiteral("codec"), record.codec()},
      {QStringLiteral("dvType"), static_cast<qint64>(record.dvType())},
      {QStringLiteral("interleavedType2"), record.interleavedType2()},
      {QStringLiteral("imageText"), record.imageText()},
      {QStringLiteral("aspectText"), record.aspectText()},
      {QStringLiteral("width"), record.width()},
      {QStringLiteral("height"), record.height()},
      {QStringLiteral("duration"), static_cast<qint64>(record.duration())},
      {QStringLiteral("durationText"), record.durationText()},
      {QStringLiteral("frameCount"), static_cast<qint64>(record.frameCount())},
      {QStringLiteral("framesPerSecond"), record.framesPerSecond()},
      {QStringLiteral("audioFormatText"), record.audioFormatText()},
      {QStringLiteral("audioDurationText"), record.audioDurationText()},
      {QStringLiteral("dvVideoAuxSource"), static_cast<qint64>(record.dvVideoAuxSource())},
      {QStringLiteral("videoBitRate"), static_cast<qint64>(record.videoBitRate())},
      {QStringLiteral("audioCodecText"), record.audioCodecText()},
      {QStringLiteral("system"), static_cast<int>(record.system())},
      {QStringLiteral("systemName"), SystemName(record.system())},
      {QStringLiteral("hasScn"), record.hasScn()},
      {QStringLiteral("hasSrt"), record.hasSrt()},
      {QStringLiteral("isDv"), record.isDv()},
      {QStringLiteral("wideScreen"), record.wideScreen()},
      {QStringLiteral("audioSampleRate"), static_cast<qint64>(record.audioSampleRate())},
      {QStringLiteral("audioBitsPerSample"), static_cast<qint64>(record.audioBitsPerSample())},
      {QStringLiteral("channelsText"), record.channelsText()},
      {QStringLiteral("keys"), keys},
      {QStringLiteral("panel"), panelTexts}};
}

// The records' objects keep the order of the vector, and the output is indented UTF-8 JSON from
// QJsonDocument.
QByteArray InfoReportJson(const std::vector<const TaviFichier*>& records, const QLocale& locale) {
  QJsonArray array;
  for (const TaviFichier* record : records) array.append(InfoReportObject(*record, locale));
  return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

}  // namespace kelvane
