// The texts of the info panel for the active file, as a plain value the window puts in its labels.
#pragma once

#include <QLocale>
#include <QString>

namespace kelvane {

class TaviFichier;

struct TInfoPanelTexts {
  QString name;             // "---" without an active file
  QString datecode;
  bool dateShiftVisible = false;
  QString dateShift;        // "+" and the shift's text when positive, its text when negative
  bool scnVisible = false;  // the ".scn" mark
  bool srtVisible = false;  // the ".srt" mark
  QString timecode;
  QString codec;            // with " (type 1)", " (type 2)", " (type 2 iavs)" or " (atypique)" for DV
  QString image;            // image text followed by the aspect text
  QString framesPerSecond;  // a plain decimal number, empty when 0
  QString audioFormat;
  QString audioCodec;
  QString duration;         // with " (" audio duration ")" when that differs
  QString hint;             // "Fichier  : ...", "Taille   : ...", "Modifié  : ..." separated by CR LF
  friend bool operator==(const TInfoPanelTexts&, const TInfoPanelTexts&) = default;
};

// The panel's texts for `record` (none: no active file). Numbers follow `locale` (decimal point and
// thousands separators); dates follow the display datecode format and the user's regional settings.
TInfoPanelTexts MakeInfoPanelTexts(const TaviFichier* record, const QLocale& locale = QLocale());

// The DV layout suffix shown after the codec; empty for a file that is not DV.
QString DvTypeSuffix(const TaviFichier& record);

// The font size of the file name: 13, made proportionally smaller when the name at size 13 is wider
// than the panel less 10 pixels, never below 8.
int InfoPanelNameFontSize(int nameWidthAt13, int panelWidth);

}  // namespace kelvane
