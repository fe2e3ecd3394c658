// Computing a scene's details from its video's frames.
#include "scenes/scene_details.h"

#include "formats/date_format.h"

namespace kelvane {

// Datecode and timecode are taken only when the frame actually reached is FirstFrame.
void ComputeDetails(TSceneClass& scene, dshow::FrameAccess& frames, const QString& displayPattern) {
  frames.SeekToFrame(scene.FirstFrame);
  const FrameInfo info = frames.CurrentFrameInfo();
  // "N/A" stays when the datecode is invalid or formats to empty.
  scene.DatecodeText = QStringLiteral("N/A");
  if (info.datecodeValid && info.frameNumber == scene.FirstFrame) {
    scene.DatecodeValue = info.datecode;
    const QString text =
        QString::fromStdString(FormatDateTime(displayPattern.toStdString(), info.datecode, *UserRegionalSettings()));
    if (!text.isEmpty()) scene.DatecodeText = text;
  }
  scene.TimecodeText = QStringLiteral("N/A");
  if (info.timecodeValid && info.frameNumber == scene.FirstFrame)
    scene.TimecodeText = QString::asprintf("%.2d.%.2d.%.2d.%.2d", info.timecode.hours, info.timecode.minutes,
                                           info.timecode.seconds, info.timecode.frames);
  scene.ComputePositionTexts(frames.FramesPerSecond());
  // The offset is relative to FirstFrame and is added in 64 bits. An offset of 0 keeps the first
  // frame's picture.
  if (scene.ThumbnailOffset != 0) frames.SeekToFrame(static_cast<std::uint32_t>(static_cast<std::int64_t>(scene.FirstFrame) + scene.ThumbnailOffset));
  const QImage picture = frames.CurrentPicture();
  if (!picture.isNull()) {
    // An existing thumbnail keeps its size, otherwise 320×240; the picture is stretched to fit.
    const QSize size = scene.Thumbnail.isNull() ? QSize(320, 240) : scene.Thumbnail.size();
    scene.Thumbnail = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
  }
  // Set even when no picture could be read.
  scene.DetailsReady = true;
}

}  // namespace kelvane
