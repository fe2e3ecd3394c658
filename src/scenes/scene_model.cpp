// Scene records, captions, title splitting and derived-file paths.
#include "scenes/scene_model.h"

#include <QDir>
#include <atomic>
#include <cmath>

#include "formats/time_texts.h"

namespace kelvane {
namespace {

// The duration form shared by every scene, set through SetSceneDurationForm and starting as
// PositionForm::Words. Being atomic, a read and a write from different threads stay defined.
std::atomic<int> gDurationForm{static_cast<int>(PositionForm::Words)};

constexpr int kThumbnailWidth = 320;
constexpr int kThumbnailHeight = 240;

// "h:mm:ss:ff" of a frame at a frame rate.
QString ScenePositionText(std::uint32_t frame, double framesPerSecond) {
  if (framesPerSecond <= 0) return QStringLiteral("??");
  // Whole seconds first, then the frames left over. Frame 90061 at 25 fps gives 3602 s and 11
  // frames, shown as 1:00:02:11.
  const auto seconds = static_cast<std::int64_t>(std::trunc(static_cast<double>(frame) / framesPerSecond));
  const auto frames = static_cast<std::int64_t>(std::trunc(static_cast<double>(frame) - static_cast<double>(seconds) * framesPerSecond));
  return QString::asprintf("%lld:%.2lld:%.2lld:%.2lld", static_cast<long long>(seconds / 3600),
                           static_cast<long long>((seconds / 60) % 60), static_cast<long long>(seconds % 60),
                           static_cast<long long>(frames));
}

}  // namespace

TSceneClass::TSceneClass(std::uint32_t first, std::uint32_t end, const SceneVideo* video)
    : FirstFrame(first), EndFrame(end) {
  const double rate = video ? video->framesPerSecond : 0;
  // An end before the start gives a duration of 0 frames; with no video the rate is 0.
  DurationText = SceneDurationText(end >= first ? end - first : 0, rate);
  if (video && video->pictureWidth > 0 && video->pictureHeight > 0) {
    // The largest rectangle of the picture's proportions inside 320 x 240.
    const double wider = static_cast<double>(video->pictureWidth) / video->pictureHeight;
    const double box = static_cast<double>(kThumbnailWidth) / kThumbnailHeight;
    const int width = wider >= box ? kThumbnailWidth : static_cast<int>(std::lround(kThumbnailHeight * wider));
    const int height = wider >= box ? static_cast<int>(std::lround(kThumbnailWidth / wider)) : kThumbnailHeight;
    Thumbnail = QImage(width, height, QImage::Format_RGB888);
    // With no video, or a zero picture size, Thumbnail stays a null image.
    Thumbnail.fill(Qt::black);
  }
}

void TSceneClass::ComputePositionTexts(double framesPerSecond) {
  StartText = ScenePositionText(FirstFrame, framesPerSecond);
  // EndFrame is exclusive, so the last frame shown is EndFrame − 1; an EndFrame of 0 shows frame
  // 0.
  EndText = ScenePositionText(EndFrame > 0 ? EndFrame - 1 : 0, framesPerSecond);
  DurationText = SceneDurationText(EndFrame >= FirstFrame ? EndFrame - FirstFrame : 0, framesPerSecond);
}

QString SceneCaption(const TSceneClass& scene) {
  return QStringLiteral("Scène %1: %2").arg(scene.Number).arg(scene.Title);
}

void SplitTitle(const QString& text, QString& title, QString& subtitle) {
  QString normalised = text;
  // CR LF is replaced before a lone CR, so a CR LF makes one line break rather than two.
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList lines = normalised.split(QLatin1Char('\n'));
  // Lines after the second are dropped, and an empty text gives an empty title and subtitle.
  title = lines.size() > 0 ? lines[0] : QString();
  subtitle = lines.size() > 1 ? lines[1] : QString();
}

void SetSceneDurationForm(int form) { gDurationForm = form; }
int SceneDurationForm() { return gDurationForm.load(); }

QString SceneDurationText(std::uint32_t frames, double framesPerSecond) {
  const auto form = static_cast<PositionForm>(gDurationForm.load());
  return QString::fromStdString(PositionText(form, static_cast<std::int32_t>(frames), framesPerSecond));
}

QString ChangeExt(const QString& path, const QString& suffix) {
  // Taking the last separator or drive colon means a dot in a folder name is ignored. With "/" as
  // the separator, "dir.v/clip" gets the suffix appended, while "clip.avi" becomes "clip" plus the
  // suffix.
  const qsizetype separator = std::max(path.lastIndexOf(QDir::separator()), path.lastIndexOf(QLatin1Char(':')));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot > separator) return path.left(dot) + suffix;
  return path + suffix;
}

QString DestinationPath(const QString& path, const QString& suffix, bool sameFolder, const QString& conversionFolder) {
  if (sameFolder) return ChangeExt(path, suffix);
  const qsizetype separator = path.lastIndexOf(QDir::separator());
  const QString name = separator >= 0 ? path.mid(separator + 1) : path;
  QString folder = conversionFolder;
  // A separator is added only when the folder lacks one. An empty folder gives the bare file name.
  if (!folder.isEmpty() && !folder.endsWith(QDir::separator())) folder += QDir::separator();
  return folder + ChangeExt(name, suffix);
}

std::unique_ptr<TSceneClass> DefaultScene(const SceneVideo& video) {
  // The scene covers frames [0, frameCount), with the video's rate and thumbnail size.
  auto scene = std::make_unique<TSceneClass>(0, video.frameCount, &video);
  scene->Number = 1;
  scene->Title = QStringLiteral("Scène unique");
  scene->Subtitle = QStringLiteral("correspondant à vidéo non analysée");
  return scene;
}

QString DefaultSceneCaption(const TSceneClass& scene) { return QStringLiteral("1: ") + scene.Title; }

}  // namespace kelvane
