// The .scn scene file beside each video: the writer TwriteScene and the reader ReadSceneFile.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

#include "scenes/scene_model.h"

namespace kelvane {

// Texts are kept in the one-byte length form of the file; longer ones are cut to this many UTF-16
// code units, since the reader could not read a longer length back.
inline constexpr int kLongestSceneText = 254;

class TwriteScene {
 public:
  TwriteScene() = default;
  ~TwriteScene() { Close(); }
  TwriteScene(const TwriteScene&) = delete;
  TwriteScene& operator=(const TwriteScene&) = delete;

  // Replaces the video's ".scn" (always in the video's own folder) with a file holding no scene yet.
  void Open(const QString& videoPath);
  // Appends the scene; the file is complete and readable after every scene.
  void AddScene(const TSceneClass& scene);
  void Close();

  bool isOpen() const { return file_.isOpen(); }
  const QString& fileName() const { return path_; }
  std::uint16_t sceneCount() const { return count_; }

 private:
  QFile file_;
  QString path_;
  QString videoPath_;
  std::uint16_t count_ = 0;
  qint64 countOffset_ = 0;
};

// Reads a scene file into `list` (emptied first); false at the first short read, the scenes read
// before it staying in the list. `captions`, when given, receives each scene's caption.
bool ReadSceneFile(const QString& path, SceneList& list, QStringList* captions = nullptr,
                   const SceneVideo* video = nullptr);

}  // namespace kelvane
