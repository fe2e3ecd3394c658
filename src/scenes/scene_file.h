// The .scn scene file beside each video: the writer TwriteScene and the reader ReadSceneFile.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <system_error>

#include "scenes/replacing_file.h"
#include "scenes/scene_model.h"

namespace kelvane {

// Texts are kept in the one-byte length form of the file; longer ones are cut to this many UTF-16
// code units, since the reader could not read a longer length back.
inline constexpr int kLongestSceneText = 254;

// A scene file holds the user's titles: it is written beside the video into a temporary that
// replaces the video's ".scn" at Close, once complete. Until then the file already there is kept,
// and it stays as it was when the new one cannot be written whole.
class TwriteScene {
 public:
  TwriteScene() = default;
  // A writer not closed is abandoned: the scene file already there stays.
  ~TwriteScene() = default;
  TwriteScene(const TwriteScene&) = delete;
  TwriteScene& operator=(const TwriteScene&) = delete;

  // Starts the file that will replace the video's ".scn" (always in the video's own folder), with
  // no scene yet. False when it cannot be created (Error says why).
  bool Open(const QString& videoPath);
  // Adds the scene; the file stays complete and readable after every scene.
  void AddScene(const TSceneClass& scene);
  // Puts the file in place; false when it could not be written whole (Error says why).
  bool Close();

  bool isOpen() const { return file_.isOpen(); }
  const QString& fileName() const { return path_; }
  std::uint16_t sceneCount() const { return count_; }
  // The first failure of the file's writing, or none.
  std::error_code Error() const { return file_.error(); }

 private:
  ReplacingFile file_;
  QString path_;
  QString videoPath_;
  QByteArray bytes_;
  std::uint16_t count_ = 0;
  qsizetype countOffset_ = 0;
};

// Reads a scene file into `list` (emptied first); false at the first short read, the scenes read
// before it staying in the list. `captions`, when given, receives each scene's caption; `video`,
// when given, the rate and picture the scenes' texts and thumbnails are made for. `failure`, when
// given, receives why the file could not be read whole.
bool ReadSceneFile(const QString& path, SceneList& list, QStringList* captions = nullptr,
                   const SceneVideo* video = nullptr, QString* failure = nullptr);

}  // namespace kelvane
