// Fuzzes the .scn scene-file reader on files of arbitrary bytes.
#include <unistd.h>

#include <QFile>
#include <cstdint>
#include <string>

#include "scenes/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The process id keeps parallel fuzzing processes off each other's file; each run rewrites it.
  static const QString path = QStringLiteral("/tmp/kelvane_fuzz_%1.scn").arg(getpid());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  // Closed before reading, so the reader sees every written byte.
  file.close();
  kelvane::SceneList scenes;
  QStringList captions;
  (void)kelvane::ReadSceneFile(path, scenes, &captions);
  return 0;
}
