// Plain-text files beside a video: the line writer, the ".srt" subtitle writer and the "_scn.txt" scene list.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

#include "scenes/scene_model.h"

namespace kelvane {

// Lines of 8-bit text in the locale's codeset, each ended by CR LF, no byte-order mark.
class TwriteFile {
 public:
  TwriteFile() = default;
  virtual ~TwriteFile() { Close(); }
  TwriteFile(const TwriteFile&) = delete;
  TwriteFile& operator=(const TwriteFile&) = delete;

  // Replaces the file at `path` with a new empty one; false when it cannot be created (the writes
  // then do nothing).
  bool Open(const QString& path);
  bool WriteLine(const QString& text = {});
  void Close();
  bool isOpen() const { return file_.isOpen(); }
  const QString& fileName() const { return path_; }

 private:
  QFile file_;
  QString path_;
};

// The scene list of a video: header, one line per scene, footer.
class TWriteScn_text : public TwriteFile {
 public:
  static constexpr const char* kHeaderError = "Erreur pendant la création d'un fichier scn texte";

  // Opens "<video>_scn.txt" beside the video and writes the header. False (with kHeaderError as the
  // message to show) when the header could not be written.
  bool OpenForVideo(const QString& videoPath);
  void AddScene(const TSceneClass& scene);
  // Writes the footer (finished on `now`) and closes.
  void CloseWithFooter(TDateTime now);

 private:
  std::uint16_t counter_ = 0;
};

// Subtitles: one pending subtitle written when the text changes again.
class TWriteSrt : public TwriteFile {
 public:
  // Opens "<video>.srt" beside the video; times use the video's frame rate.
  bool OpenForVideo(const QString& videoPath, double framesPerSecond);
  // The text shown from `frame` on (two empty lines: nothing shown any more).
  void AddEvent(std::uint32_t frame, const QString& line1, const QString& line2);

 private:
  QString SrtTime(std::uint32_t frame) const;

  double framesPerSecond_ = 25;
  std::int32_t counter_ = 0;
  bool pending_ = false;
  std::uint32_t pendingStart_ = 0;
  QString pendingLine1_;
  QString pendingLine2_;
};

}  // namespace kelvane
