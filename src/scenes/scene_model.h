// TSceneClass: one scene of a video (frames, texts, thumbnail), and the path helpers of derived files.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/date_time.h"

namespace kelvane {

// What a scene needs to know of the video it belongs to (the current video of the list).
struct SceneVideo {
  double framesPerSecond = 0;  // 0: no rate known
  int pictureWidth = 0;
  int pictureHeight = 0;       // display height (16:9 or 4:3)
  std::uint32_t frameCount = 0;
};

class TSceneClass {
 public:
  // A scene of frames [first, end); the thumbnail takes the video's proportions within 320 x 240.
  TSceneClass(std::uint32_t first, std::uint32_t end, const SceneVideo* video = nullptr);

  bool DetailsReady = false;
  std::uint32_t FirstFrame = 0;
  std::uint32_t EndFrame = 0;  // exclusive
  TDateTime DatecodeValue = 0;
  QString DatecodeText = QStringLiteral("N/A");
  QString TimecodeText = QStringLiteral("N/A");
  QString StartText;
  QString EndText;
  QImage Thumbnail;
  std::int32_t ThumbnailOffset = 0;
  QString Title;
  QString Subtitle;
  std::int32_t Number = 0;
  QString DurationText;

  // Start and end positions as "h:mm:ss:ff" and the duration in the user's duration form, at the
  // video's frame rate (a scene read from its file before the video is known has none).
  void ComputePositionTexts(double framesPerSecond);
};

using SceneList = std::vector<std::unique_ptr<TSceneClass>>;

// "Scène " + number + ": " + title.
QString SceneCaption(const TSceneClass& scene);

// Title and subtitle: the first two lines of `text` (a line ends at CR LF, CR or LF).
void SplitTitle(const QString& text, QString& title, QString& subtitle);

// The frames as a duration in the user's duration form (the display setting of the scene editor:
// 0 dots, 1 colons, 2 words) at the video's rate.
QString SceneDurationText(std::uint32_t frames, double framesPerSecond);
void SetSceneDurationForm(int form);
int SceneDurationForm();

// The path with its extension (from the last "." after the last separator) replaced by `suffix`,
// or with `suffix` appended when it has none.
QString ChangeExt(const QString& path, const QString& suffix);

// Where a derived file goes: beside its source (`sameFolder`), or in `conversionFolder` under the
// source's name with the suffix.
QString DestinationPath(const QString& path, const QString& suffix, bool sameFolder, const QString& conversionFolder);

// The list a video without scene file shows: one scene over the whole video.
std::unique_ptr<TSceneClass> DefaultScene(const SceneVideo& video);
QString DefaultSceneCaption(const TSceneClass& scene);

}  // namespace kelvane
