// The command catalogue's texts and small rules.
#include "app/catalogue_texts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "formats/date_format.h"

namespace kelvane {

namespace {

QString Format(const QString& pattern, TDateTime value) {
  return QString::fromStdString(FormatDateTime(pattern.toStdString(), value, *UserRegionalSettings()));
}

}  // namespace

// The full question is used only while it is at most kLongestQuestion characters long; a long file
// name switches to the wording without the name, so the dialog never shows a cut-off path.
QString DeleteQuestion(const QString& name) {
  const QString question = QStringLiteral("Voulez-vous vraiment supprimer le fichier ") + name +
                           QStringLiteral(" ?\r\nSi oui, il sera envoyé à la corbeille.");
  if (question.size() <= kLongestQuestion) return question;
  return QStringLiteral("Voulez-vous vraiment supprimer ce fichier?\r\nSi oui, il sera envoyé à la corbeille.");
}

QString CodecQuestion(const QString& currentCodec, const QString& name, const QString& wantedCodec) {
  return QStringLiteral("Voulez-vous changer le codec \"") + currentCodec + QStringLiteral("\" de ") + name +
         QStringLiteral(" en \"") + wantedCodec + QStringLiteral("\" ?");
}

// With 'g' and 15 significant digits, 29.97 prints as "29.97" rather than carrying binary noise,
// and 25 prints as "25".
QString FrameRateQuestion(double framesPerSecond, const QString& name, const QString& wanted) {
  return QStringLiteral("Voulez-vous changer la fréquence ") + QString::number(framesPerSecond, 'g', 15) +
         QStringLiteral(" de ") + name + QStringLiteral(" en ") + wanted + QStringLiteral(" ?");
}

// The three dates share one pattern so they line up under each other. When the name makes the
// question too long, only the name is dropped and the dates are kept.
QString FileDateQuestion(const QString& name, TDateTime creation, TDateTime lastWrite, TDateTime newDate) {
  const QString pattern = QStringLiteral("ddddd tt");
  const QString dates = QStringLiteral("Date de création actuelle: ") + Format(pattern, creation) +
                        QStringLiteral("\r\nDate de modification actuelle:  ") + Format(pattern, lastWrite) +
                        QStringLiteral("\r\nNouvelle date : ") + Format(pattern, newDate);
  const QString question =
      QStringLiteral("Voulez-vous vraiment modifier les dates du fichier '") + name + QStringLiteral("'\r\n\r\n") + dates;
  if (question.size() <= kLongestQuestion) return question;
  return QStringLiteral("Voulez-vous vraiment modifier les dates de ce fichier?\r\n\r\n") + dates;
}

// The sign comes from `days`, and the parts come from its magnitude. For example, 1.5 days is
// 129600 s, which gives 1 day and 12 h and so "_(+1jours12h).avi". A shift of zero leaves every
// part out, giving "_(+).avi".
QString TimeShiftSuffix(double days) {
  QString parts;
  const double magnitude = std::fabs(days);
  // Whole seconds of the shift, rounded so that 0.25 days is 6 h exactly.
  const auto totalSeconds = static_cast<long long>(std::llround(magnitude * 86400.0));
  const long long wholeDays = totalSeconds / 86400;
  const long long hours = totalSeconds % 86400 / 3600;
  const long long minutes = totalSeconds % 3600 / 60;
  const long long seconds = totalSeconds % 60;
  if (wholeDays != 0) parts += QString::number(wholeDays) + QStringLiteral("jours");
  if (hours != 0) parts += QString::number(hours) + u'h';
  if (minutes != 0) parts += QString::number(minutes) + QStringLiteral("mn");
  if (seconds != 0) parts += QString::number(seconds) + u's';
  return QStringLiteral("_(") + (days >= 0 ? u'+' : u'-') + parts + QStringLiteral(").avi");
}

// `days` is written back as the whole-second value that the text shows. For example, 0.125 days is
// 10800 s, which gives hours 3 and nothing else, so the text is "3 heures". One day gives "1 jours
// 00h 00m 00s", because %.2lld pads to two digits.
QString ShiftText(double& days) {
  const auto total = static_cast<long long>(std::llround(days * 86400.0));
  const long long wholeDays = total / 86400;
  const long long hours = total / 3600 % 24;
  const long long minutes = total / 60 % 60;
  const long long seconds = total % 60;
  days = static_cast<double>(wholeDays) + static_cast<double>(hours) / 24 + static_cast<double>(minutes) / 1440 +
         static_cast<double>(seconds) / 86400;
  if (wholeDays != 0 || minutes != 0 || seconds != 0)
    return QString::asprintf("%lld jours %.2lldh %.2lldm %.2llds", wholeDays, hours, minutes, seconds);
  return QString::asprintf("%lld heures", hours);
}

// The comma is turned into a dot so "1,5" and "1.5" both read as 1.5. Infinities and NaN are
// refused along with non-numbers.
std::optional<double> ParseDecimal(const QString& text) {
  QString normalised = text.trimmed();
  normalised.replace(u',', u'.');
  bool ok = false;
  const double value = normalised.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> ParseWhole(const QString& text) {
  bool ok = false;
  const long long value = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Only the first five characters are read. For example, "48000Hz 16bits" gives "48000", which is
// 48000.
std::optional<int> AudioRateOfFormatText(const QString& audioFormatText) {
  bool ok = false;
  const int rate = audioFormatText.left(5).trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return rate;
}

// The interval in frames is seconds × fps, rounded. The test is written as !(length >= 1) so that
// NaN, zero and negative lengths all give no scenes. For example, 250 frames at 25 fps every 4 s
// gives a step of 100: (0,100), (100,200), (200,250). The last scene is cut at frameCount.
std::vector<std::pair<std::uint32_t, std::uint32_t>> IntervalScenes(std::uint32_t frameCount, double framesPerSecond,
                                                                     long long seconds) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scenes;
  const double length = std::round(static_cast<double>(seconds) * framesPerSecond);
  if (!(length >= 1)) return scenes;
  const auto step = static_cast<std::uint64_t>(std::min(length, 4294967295.0));
  // Counting in 64 bits keeps start + step from wrapping past the 32-bit frame range before the
  // min clamps it.
  for (std::uint64_t start = 0; start < frameCount; start += step) {
    const std::uint64_t end = std::min<std::uint64_t>(start + step, frameCount);
    scenes.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
  }
  return scenes;
}

bool HasPurgeableSuffix(const QString& path) {
  static const QStringList kKnown{"type2", "type1", "in", "ntsc", "pal", "16x9", "4x3", "am", "pm", "dvtype2"};
  // The last four characters are taken as the extension, such as ".avi".
  const QString withoutExtension = path.left(path.size() - 4);
  // Only the file name counts, never the folders above it.
  const QString name = withoutExtension.mid(withoutExtension.lastIndexOf(u'/') + 1);
  const qsizetype underscore = name.lastIndexOf(u'_');
  if (underscore < 0) return false;
  const QString suffix = name.mid(underscore + 1).trimmed().toLower();
  if (kKnown.contains(suffix)) return true;
  if (suffix.startsWith(u'(') && suffix.endsWith(u')')) return true;
  // The first letter decides: the suffix counts only if that letter is its last character. So
  // "12b" counts, "abc" does not, and a suffix of digits alone falls through to false.
  for (qsizetype i = 0; i < suffix.size(); ++i)
    if (suffix[i] >= u'a' && suffix[i] <= u'z') return i == suffix.size() - 1;
  return false;
}

}  // namespace kelvane
