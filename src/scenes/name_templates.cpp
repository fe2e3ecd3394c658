// Expanding and generalising the %-code templates.
#include "scenes/name_templates.h"

#include <QFileInfo>
#include <array>

#include "formats/date_format.h"
#include "formats/time_texts.h"
#include "scenes/scene_model.h"

namespace kelvane {

namespace {

// The date passes through std::string to FormatDateTime, which uses the user's regional settings.
// The pattern is therefore in that function's pattern language, not Qt's.
QString FormatDate(const QString& pattern, TDateTime value) {
  return QString::fromStdString(FormatDateTime(pattern.toStdString(), value, *UserRegionalSettings()));
}

// A minus sign is moved in front of the padding, and longer numbers are never cut. For example,
// (-7, 3) gives "-007", (1234, 3) gives "1234", and digits ≤ 0 adds no padding.
QString Padded(int number, int digits) {
  QString text = QString::number(number);
  const bool negative = text.startsWith(u'-');
  if (negative) text.remove(0, 1);
  if (text.size() < digits) text.prepend(QString(digits - text.size(), u'0'));
  return negative ? u'-' + text : text;
}

// The folder of a path with its trailing separator.
QString FolderOf(const QString& path) {
  // Only '/' separates folders. "C:/v/a.avi" gives "C:/v/", and a path with no slash gives an
  // empty folder.
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QString() : path.left(slash + 1);
}

// With no slash, lastIndexOf returns -1, and -1 + 1 = 0 keeps the whole path.
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The extension with its dot, taken from the file name only.
QString ExtensionOf(const QString& path) {
  const QString name = FileNameOf(path);
  // Only the last dot counts. "clip.tar.gz" gives ".gz", "clip" gives nothing, and ".hidden" gives
  // the whole name.
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot);
}

QString BaseNameOf(const QString& path) {
  const QString name = FileNameOf(path);
  // The extension is cut from the file name's end. "/v/clip.avi" gives "clip", and a name with no
  // dot is returned whole.
  return name.left(name.size() - ExtensionOf(path).size());
}

bool Exists(const QString& path) { return QFileInfo::exists(path); }

// The first free base + "_" + counter + extension, counting from 1 with at least `digits` digits.
QString FirstFreeNumbered(const QString& path, int digits) {
  // Each candidate is checked on disk, and the loop ends only at a free one. With digits 3, if
  // "a.avi" and "a_001.avi" exist, the result is "a_002.avi".
  if (!Exists(path)) return path;
  const QString extension = ExtensionOf(path);
  const QString base = path.left(path.size() - extension.size());
  for (int n = 1;; ++n) {
    const QString candidate = base + u'_' + Padded(n, digits) + extension;
    if (!Exists(candidate)) return candidate;
  }
}

bool IsWordBoundary(const QString& text, qsizetype at) {
  // Positions before the start or past the end count as boundaries, so a word at either end of the
  // text can match.
  if (at < 0 || at >= text.size()) return true;
  const QChar c = text[at];
  // Letters and digits are not boundaries. Spaces, punctuation (including '_', ':' and '-') and
  // symbols such as '=' are.
  return c.isSpace() || c.isPunct() || c.isSymbol();
}

// Every whole-word occurrence of `word` replaced (case as written).
QString ReplaceWholeWord(const QString& text, const QString& word, const QString& replacement) {
  if (word.isEmpty()) return text;
  QString result;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(word, from);
    if (at < 0) break;
    const qsizetype end = at + word.size();
    if (IsWordBoundary(text, at - 1) && IsWordBoundary(text, end)) {
      result += text.mid(from, at - from) + replacement;
    } else {
      result += text.mid(from, end - from);
    }
    // The search resumes after the match whether or not it was replaced, so the copied text is
    // never scanned twice.
    from = end;
  }
  return result + text.mid(from);
}

// Every occurrence of `value`, without regard to case, replaced by `code`; empty values replace nothing.
QString ReplaceValue(const QString& text, const QString& value, const QString& code) {
  if (value.isEmpty()) return text;
  QString result = text;
  return result.replace(value, code, Qt::CaseInsensitive);
}

// The suffix is trimmed and lowered first. Purged suffixes include the listed words, anything in
// parentheses such as "(2)", text with no a–z letter such as "2023" or "", and text whose first
// a–z letter is its last character such as "12b". "v2" is kept. Accented letters do not count as
// letters here.
bool IsPurgedSuffix(const QString& rawSuffix) {
  static const QStringList kKnown{"type2", "type1", "in", "ntsc", "pal", "16x9", "4x3", "am", "pm", "dvtype2"};
  const QString suffix = rawSuffix.trimmed().toLower();
  if (kKnown.contains(suffix)) return true;
  if (suffix.startsWith(u'(') && suffix.endsWith(u')')) return true;
  // Digits and punctuation only, or whose only letter is the last character.
  qsizetype firstLetter = -1;
  for (qsizetype i = 0; i < suffix.size(); ++i)
    if (suffix[i] >= u'a' && suffix[i] <= u'z') {
      firstLetter = i;
      break;
    }
  return firstLetter < 0 || firstLetter >= suffix.size() - 1;
}

}  // namespace

// The search resumes in the original text after each code, so inserted values are never rescanned.
// ReplaceCode("%f-%F", "%F", "x") gives "x-x".
QString ReplaceCode(const QString& text, const QString& code, const QString& value) {
  if (code.isEmpty()) return text;
  QString result;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(code, from, Qt::CaseInsensitive);
    if (at < 0) break;
    result += text.mid(from, at - from) + value;
    from = at + code.size();
  }
  return result + text.mid(from);
}

// Each character is mapped on its own, so the length never changes. A time such as "12:30" becomes
// "12.30".
QString SanitiseFileName(QString name) {
  for (QChar& c : name) {
    switch (c.unicode()) {
      case u'<':
      case u'>':
      case u'"':
      case u'/':
      case u'\\':
      case u'|': c = u'_'; break;
      case u':': c = u'.'; break;
      default: break;
    }
  }
  return name;
}

// The ".avi" is added before the codes are expanded. The replacements run in sequence, so a value
// inserted early that contains a later code (e.g. a base name holding "%T") is expanded by that
// later pass. Only the new name is cleaned, so the folder's slashes survive.
QString ExpandFileTemplate(const TemplateVideo& video, const QString& nameTemplate, const QString& datePattern,
                           int renameCounter, int numberDigits) {
  QString name = nameTemplate + QStringLiteral(".avi");
  name = ReplaceCode(name, QStringLiteral("%F"), BaseNameOf(video.path));
  name = ReplaceCode(name, QStringLiteral("%N"), Padded(renameCounter, numberDigits));
  // The date shown is the datecode plus dateShiftDays, formatted with datePattern.
  name = ReplaceCode(name, QStringLiteral("%D"), FormatDate(datePattern, video.datecodeValue + video.dateShiftDays));
  name = ReplaceCode(name, QStringLiteral("%T"), video.timecodeText);
  name = ReplaceCode(name, QStringLiteral("%C"), video.codec);
  name = ReplaceCode(name, QStringLiteral("%I"), video.imageText + video.aspectText);
  name = ReplaceCode(name, QStringLiteral("%A"), video.audioFormatText);
  name = ReplaceCode(name, QStringLiteral("%U"), video.durationText);
  return FolderOf(video.path) + SanitiseFileName(name);
}

// This gives three-digit counters: "clip_001.avi", "clip_002.avi" and so on.
QString UniqueName(const QString& path) { return FirstFreeNumbered(path, 3); }

// This gives unpadded counters: "clip_1.avi", "clip_2.avi" and so on.
QString FreeNumberedName(const QString& path) { return FirstFreeNumbered(path, 1); }

// The last four characters are dropped without being checked. Suffixes are then stripped from the
// end one at a time: "clip_16x9_type2.avi" becomes "clip_16x9", then "clip", and stops at the
// first kept suffix or when no underscore is left.
QString PurgeName(const QString& path) {
  const QString folder = FolderOf(path);
  QString name = path.mid(folder.size());
  name.chop(4);  // ".avi"
  for (;;) {
    const qsizetype underscore = name.lastIndexOf(u'_');
    if (underscore < 0 || !IsPurgedSuffix(name.mid(underscore + 1))) break;
    name.truncate(underscore);
  }
  const QString base = folder + name;
  QString candidate = base;
  // The video's own path counts as free, so a name that purges to itself is kept. Otherwise the
  // counter goes up from 1. With "clip.avi" taken by another file, the result is "clip_1.avi" if
  // that is free.
  for (int n = 1; Exists(candidate + QStringLiteral(".avi")) && candidate + QStringLiteral(".avi") != path; ++n)
    candidate = base + u'_' + QString::number(n);
  return candidate + QStringLiteral(".avi");
}

QString ExpandSceneTemplate(const QString& sceneTemplate, TSceneClass& scene, const TemplateVideo* video,
                            const QString& displayPattern) {
  // With a null video nothing is expanded, and the scene's datecode text is not refreshed either.
  if (!video) return sceneTemplate;
  // The refreshed datecode text is stored in the scene and is also what %D inserts below. A zero
  // or negative value leaves the existing text.
  if (scene.DatecodeValue > 0) scene.DatecodeText = FormatDate(displayPattern, scene.DatecodeValue);
  QString text = ReplaceCode(sceneTemplate, QStringLiteral("%N"), QString::number(scene.Number));
  text = ReplaceCode(text, QStringLiteral("%F"), BaseNameOf(video->path));
  text = ReplaceCode(text, QStringLiteral("%P"), FolderOf(video->path));
  text = ReplaceCode(text, QStringLiteral("%E"), ExtensionOf(video->path));
  text = ReplaceCode(text, QStringLiteral("%D"), scene.DatecodeText);
  text = ReplaceCode(text, QStringLiteral("%T"), scene.TimecodeText);
  text = ReplaceCode(text, QStringLiteral("%C"), video->codec);
  text = ReplaceCode(text, QStringLiteral("%I"), video->imageText + video->aspectText);
  text = ReplaceCode(text, QStringLiteral("%A"), video->audioFormatText);
  // An end before the first frame counts as zero frames instead of wrapping the unsigned
  // subtraction.
  const std::uint32_t frames = scene.EndFrame >= scene.FirstFrame ? scene.EndFrame - scene.FirstFrame : 0;
  return ReplaceCode(text, QStringLiteral("%U"), SceneDurationText(frames, video->framesPerSecond));
}

// The values are replaced by codes in a fixed order: the number, then durations, dates, path
// parts, timecode, codec, image and audio. A later value already broken up by an earlier code no
// longer matches.
QString GeneraliseSceneText(const QString& text, const TSceneClass& scene, const TemplateVideo& video) {
  const QString number = QString::number(scene.Number);
  QString result = ReplaceWholeWord(text, number, QStringLiteral("%N"));
  for (const char* separator : {"", ":", "="}) {
    // This pass catches a number joined straight to "Scène", which the whole-word pass skips
    // because 'e' is not a boundary. "Scène12" becomes "Scène%N".
    const QString prefix = QStringLiteral("Scène") + QString::fromLatin1(separator);
    result = ReplaceWholeWord(result, prefix + number, prefix + QStringLiteral("%N"));
  }
  const auto frames = static_cast<std::int32_t>(scene.EndFrame >= scene.FirstFrame ? scene.EndFrame - scene.FirstFrame : 0);
  // All three text forms of the duration (FramesToClock, FramesToDots and FramesToWords) become
  // %U, so any of them in the text turns back into the code.
  for (const std::string& duration : std::array{FramesToClock(frames, video.framesPerSecond), FramesToDots(frames, video.framesPerSecond),
                                      FramesToWords(frames, video.framesPerSecond)})
    result = ReplaceValue(result, QString::fromStdString(duration), QStringLiteral("%U"));
  // "N/A" stands for no datecode and is never turned into %D. The same holds for the timecode
  // below.
  if (scene.DatecodeText != QStringLiteral("N/A")) result = ReplaceValue(result, scene.DatecodeText, QStringLiteral("%D"));
  // Two other formattings of the datecode also become %D, so either date and time form in the text
  // turns back into the code.
  if (scene.DatecodeValue > 0) {
    result = ReplaceValue(result, FormatDate(QStringLiteral("ddddd tt"), scene.DatecodeValue), QStringLiteral("%D"));
    result = ReplaceValue(result, FormatDate(QStringLiteral("dddddd tt"), scene.DatecodeValue), QStringLiteral("%D"));
  }
  result = ReplaceValue(result, BaseNameOf(video.path), QStringLiteral("%F"));
  result = ReplaceValue(result, FolderOf(video.path), QStringLiteral("%P"));
  result = ReplaceValue(result, ExtensionOf(video.path), QStringLiteral("%E"));
  if (scene.TimecodeText != QStringLiteral("N/A")) result = ReplaceValue(result, scene.TimecodeText, QStringLiteral("%T"));
  result = ReplaceValue(result, video.codec, QStringLiteral("%C"));
  result = ReplaceValue(result, video.imageText + video.aspectText, QStringLiteral("%I"));
  return ReplaceValue(result, video.audioFormatText, QStringLiteral("%A"));
}

QString PrepareLineTemplate(const QString& lineTemplate, int line, const TemplateVideo& video) {
  // %D1 and %D2 already in the template stay as they are; a bare %D becomes this line's own.
  QString text;
  for (qsizetype i = 0; i < lineTemplate.size();) {
    // The D is compared upper-cased, so a lower-case "%d" is also caught.
    if (lineTemplate[i] == u'%' && i + 1 < lineTemplate.size() && lineTemplate[i + 1].toUpper() == u'D') {
      const bool numbered = i + 2 < lineTemplate.size() && (lineTemplate[i + 2] == u'1' || lineTemplate[i + 2] == u'2');
      if (numbered) {
        text += lineTemplate.mid(i, 3);
        i += 3;
      } else {
        text += line == 1 ? QStringLiteral("%D1") : QStringLiteral("%D2");
        i += 2;
      }
      continue;
    }
    text += lineTemplate[i++];
  }
  text = ReplaceCode(text, QStringLiteral("%F"), BaseNameOf(video.path));
  text = ReplaceCode(text, QStringLiteral("%E"), ExtensionOf(video.path));
  text = ReplaceCode(text, QStringLiteral("%P"), FolderOf(video.path));
  text = ReplaceCode(text, QStringLiteral("%C"), video.codec);
  text = ReplaceCode(text, QStringLiteral("%I"), video.imageText + video.aspectText);
  text = ReplaceCode(text, QStringLiteral("%A"), video.audioFormatText);
  return ReplaceCode(text, QStringLiteral("%U"), video.durationText);
}

// The fixed samples are expanded in the same order as ExpandFileTemplate, but no ".avi" is added
// and no folder is prefixed, so the result is only the cleaned name.
QString ExampleFileName(const QString& nameTemplate, const QString& datePattern, int numberDigits, TDateTime now) {
  QString name = ReplaceCode(nameTemplate, QStringLiteral("%F"), QStringLiteral("Vidéo"));
  name = ReplaceCode(name, QStringLiteral("%N"), Padded(1, numberDigits));
  name = ReplaceCode(name, QStringLiteral("%D"), FormatDate(datePattern, now));
  name = ReplaceCode(name, QStringLiteral("%T"), QStringLiteral("0.54.32.10"));
  name = ReplaceCode(name, QStringLiteral("%C"), QStringLiteral("dvsd"));
  name = ReplaceCode(name, QStringLiteral("%I"), QStringLiteral("640x480"));
  name = ReplaceCode(name, QStringLiteral("%A"), QStringLiteral("48000Hz 16bits stéréo"));
  name = ReplaceCode(name, QStringLiteral("%U"), QStringLiteral("30s 12fr"));
  return SanitiseFileName(name);
}

}  // namespace kelvane
