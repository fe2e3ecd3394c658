// Plain-text files beside a video: the line writer, the ".srt" subtitle writer and the "_scn.txt" scene list.
#pragma once

#include <QString>
#include <cstdint>
#include <system_error>

#include "scenes/replacing_file.h"
#include "scenes/scene_model.h"

namespace kelvane {

// Lines of 8-bit text in the locale's codeset, each ended by CR LF, no byte-order mark. The lines go
// into a temporary beside the file, which replaces the file at Close: a file the user had stays as
// it was until the new one is complete, and is kept when the new one cannot be written whole.
class TwriteFile {
 public:
  TwriteFile() = default;
  // A file not closed is abandoned: the one already there stays.
  virtual ~TwriteFile() = default;
  TwriteFile(const TwriteFile&) = delete;
  TwriteFile& operator=(const TwriteFile&) = delete;

  // Starts the file that will replace the one at `path`; false when it cannot be created (Error
  // says why; the writes then do nothing).
  bool Open(const QString& path);
  bool WriteLine(const QString& text = {});
  // Puts the file in place; false when it could not be written whole (Error says why).
  bool Close();
  bool isOpen() const { return file_.isOpen(); }
  const QString& fileName() const { return path_; }
  // The first failure of the file's writing, or none.
  std::error_code Error() const { return file_.error(); }

 private:
  ReplacingFile file_;
  QString path_;
};

// The scene list of a video: header, one line per scene, footer.
class TWriteScn_text : public TwriteFile {
 public:
  static constexpr const char* kHeaderError = "Erreur pendant la création d'un fichier scn texte";

  // Opens "<video>_scn.txt" beside the video and writes the header. False when the file could not
  // be started or its header written (kHeaderError is then the message to show, Error the reason).
  bool OpenForVideo(const QString& videoPath);
  void AddScene(const TSceneClass& scene);
  // Writes the footer (finished on `now`) and closes; false as Close.
  bool CloseWithFooter(TDateTime now);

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
