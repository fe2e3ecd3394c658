// Name and title templates: the %-codes of file names, scene titles and superimposed lines, name cleaning and free names.
#pragma once

#include <QString>

#include "formats/date_time.h"

namespace kelvane {

class TSceneClass;

// What the templates read of a video's record.
struct TemplateVideo {
  QString path;  // full path
  TDateTime datecodeValue = 0;
  double dateShiftDays = 0;
  QString timecodeText;
  QString codec;  // four-character code
  QString imageText;
  QString aspectText;
  QString audioFormatText;
  QString durationText;
  double framesPerSecond = 0;
};

// Every occurrence of `code` (letters compared without regard to case) replaced by `value`; the
// values put in are not scanned again for the same code.
QString ReplaceCode(const QString& text, const QString& code, const QString& value);

// < > " / \ | become "_", ":" becomes "."; ? and * stay.
QString SanitiseFileName(QString name);

// The path of the new name of `video`: the template (+ ".avi") with %F %N %D %T %C %I %A %U
// replaced in that order, cleaned, in the video's folder.
QString ExpandFileTemplate(const TemplateVideo& video, const QString& nameTemplate, const QString& datePattern,
                           int renameCounter, int numberDigits);

// `path` when it is free, else the first free base + "_" + 001, 002 ... + extension.
QString UniqueName(const QString& path);
// `path` when it is free, else the first free base + "_" + 1, 2 ... + extension.
QString FreeNumberedName(const QString& path);

// The video's path without the suffixes conversions leave ("_type2", "_16x9", "_(2)" ...), made
// free. Only the file name is searched, never the folder.
QString PurgeName(const QString& path);

// A scene title or subtitle for `scene` of `video` (unchanged without a video); refreshes the
// scene's datecode text with `displayPattern` first.
QString ExpandSceneTemplate(const QString& sceneTemplate, TSceneClass& scene, const TemplateVideo* video,
                            const QString& displayPattern);

// A concrete scene text turned back into a template (%N, %U, %D, %F, %P, %E, %T, %C, %I, %A).
QString GeneraliseSceneText(const QString& text, const TSceneClass& scene, const TemplateVideo& video);

// The first stage of a superimposed or subtitle line: %D becomes %D1 or %D2, and the video's
// own codes are replaced.
QString PrepareLineTemplate(const QString& lineTemplate, int line, const TemplateVideo& video);

// The fixed sample values of the options page's examples, at `now`.
QString ExampleFileName(const QString& nameTemplate, const QString& datePattern, int numberDigits, TDateTime now);

}  // namespace kelvane
