// The texts of the info panel for the active file.
#include "list/info_panel.h"

#include <exception>

#include "formats/date_format.h"
#include "list/display_format.h"
#include "list/video_record.h"

namespace kelvane {
namespace {

// Default point size of the file name, and the size InfoPanelNameFontSize starts from when it
// shrinks a name.
constexpr int kNameFontSize = 13;
// Lower bound for the shrunk name size, applied even when the proportional size comes out smaller
// or the panel has no room at all.
constexpr int kSmallestNameFontSize = 8;
// Pixels of the panel width kept free of the name, so a 210-pixel panel gives the name 200 pixels.
constexpr int kPanelMargin = 10;

// Formats a date with the display datecode format and the user's regional settings; any
// std::exception from the formatting gives kNotAvailableText instead, so a bad value or format
// never stops the panel being filled.
QString DisplayDate(TDateTime value) {
  try {
    return QString::fromStdString(FormatDateTime(DisplayDatecodeFormat().toStdString(), value, *UserRegionalSettings()));
  } catch (const std::exception&) {
    return QString::fromLatin1(kNotAvailableText);
  }
}

}  // namespace

// Empty for non-DV files. A DV type 2 file is "iavs" when interleavedType2() is set, and every
// type other than 1 or 2, 0 included, is shown as atypical.
QString DvTypeSuffix(const TaviFichier& record) {
  if (!record.isDv()) return {};
  switch (record.dvType()) {
    case 1: return QStringLiteral(" (type 1)");
    case 2: return record.interleavedType2() ? QStringLiteral(" (type 2 iavs)") : QStringLiteral(" (type 2)");
    default: return QStringLiteral(" (atypique)");
  }
}

// Fills each field from the record's own texts. A null record gives only the "---" name and leaves
// all other fields empty and both flags false.
TInfoPanelTexts MakeInfoPanelTexts(const TaviFichier* record, const QLocale& locale) {
  TInfoPanelTexts texts;
  if (!record) {
    texts.name = QStringLiteral("---");
    return texts;
  }
  texts.name = record->fileName();
  // A datecode of 0 or less is taken as not decoded, so the record's stored datecode text is shown
  // instead of a formatted date.
  texts.datecode = record->datecode() > 0 ? DisplayDate(record->datecode()) : record->datecodeText();
  texts.dateShiftVisible = record->dateShift() != 0;
  if (record->dateShift() > 0) texts.dateShift = QStringLiteral("+") + record->dateShiftText();
  else if (record->dateShift() < 0) texts.dateShift = record->dateShiftText();
  texts.scnVisible = record->hasScn();
  texts.srtVisible = record->hasSrt();
  texts.timecode = record->timecodeText();
  texts.codec = record->codec() + DvTypeSuffix(*record);
  texts.image = record->imageText() + record->aspectText();
  // Up to 15 significant digits with no group separator, using the locale's decimal mark: 25 gives
  // "25", and 29.97 gives "29,97" in a French locale. A rate of 0 leaves the text empty.
  if (record->framesPerSecond() != 0) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    texts.framesPerSecond = plain.toString(record->framesPerSecond(), 'g', 15);
  }
  texts.audioFormat = record->audioFormatText();
  texts.audioCodec = record->audioCodecText();
  texts.duration = record->durationText();
  // The audio duration is appended only when it is present and differs, so "01:00" with audio
  // "00:58" becomes "01:00 (00:58)".
  if (!record->audioDurationText().isEmpty() && record->audioDurationText() != record->durationText())
    texts.duration += QStringLiteral(" (") + record->audioDurationText() + QStringLiteral(")");
  // Unlike the frame rate, the size in the hint keeps the locale's thousands separators.
  QLocale grouped = locale;
  grouped.setNumberOptions(QLocale::DefaultNumberOptions);
  texts.hint = QStringLiteral("Fichier  : ") + record->fullPath() + QStringLiteral("\r\n") +
               QStringLiteral("Taille   : ") + grouped.toString(static_cast<qulonglong>(record->size())) +
               QStringLiteral("\r\n") + QStringLiteral("Modifié  : ") + DisplayDate(record->lastWriteTime());
  return texts;
}

// Shrinks in proportion with integer division: a 300-pixel name in a 210-pixel panel gives 13 *
// 200 / 300 = 8. A name that fits, or a width of 0 or less, keeps 13. A panel no wider than the
// margin gives 0, which is raised to 8.
int InfoPanelNameFontSize(int nameWidthAt13, int panelWidth) {
  const int room = panelWidth - kPanelMargin;
  if (nameWidthAt13 <= room || nameWidthAt13 <= 0) return kNameFontSize;
  const int size = room > 0 ? kNameFontSize * room / nameWidthAt13 : 0;
  return size < kSmallestNameFontSize ? kSmallestNameFontSize : size;
}

}  // namespace kelvane
