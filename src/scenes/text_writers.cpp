// The line writer and the two text files that accompany a video.
#include "scenes/text_writers.h"

#include "formats/date_format.h"
#include "formats/time_texts.h"

#ifndef KELVANE_VERSION_TEXT
#define KELVANE_VERSION_TEXT "0"
#endif

namespace kelvane {
namespace {
const QString kRule = QStringLiteral("//--------------------------------------------------");
}  // namespace

bool TwriteFile::Open(const QString& path) {
  Close();
  path_ = path;
  QFile::remove(path);
  file_.setFileName(path);
  return file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool TwriteFile::WriteLine(const QString& text) {
  if (!file_.isOpen()) return false;
  const QByteArray line = text.toLocal8Bit() + QByteArrayLiteral("\r\n");
  return file_.write(line) == line.size();
}

void TwriteFile::Close() {
  if (file_.isOpen()) file_.close();
}

bool TWriteScn_text::OpenForVideo(const QString& videoPath) {
  counter_ = 0;
  bool written = Open(ChangeExt(videoPath, QStringLiteral("_scn.txt")));
  const QString lines[] = {
      kRule,
      QStringLiteral("// Liste des scènes du fichier:"),
      QStringLiteral("//"),
      QStringLiteral("// ***   ") + videoPath.toLower() + QStringLiteral("   ***"),
      QStringLiteral("//"),
      QStringLiteral("// exportée par %1 version %2 %3").arg(QStringLiteral("Kelvane"), QStringLiteral(KELVANE_VERSION_TEXT),
                                                            QStringLiteral("fr")),
      QStringLiteral("// sous la forme:"),
      QStringLiteral("// numéro de scène, début, fin, durée, datecode,timecode, titre"),
      QStringLiteral("//"),
      kRule,
      QString(),
  };
  for (const QString& line : lines) written = WriteLine(line) && written;
  return written;
}

void TWriteScn_text::AddScene(const TSceneClass& scene) {
  ++counter_;
  WriteLine(QStringLiteral("  %1, %2, %3, %4, %5, %6, %7, %8")
                .arg(counter_)
                .arg(scene.StartText, scene.EndText, scene.DurationText, scene.DatecodeText, scene.TimecodeText,
                     scene.Title, scene.Subtitle));
}

void TWriteScn_text::CloseWithFooter(TDateTime now) {
  WriteLine();
  WriteLine(kRule);
  WriteLine(QStringLiteral("// Terminé le ") +
            QString::fromStdString(FormatDateTime("dddddd 'à' hh:mm:ss", now, *UserRegionalSettings())));
  WriteLine(kRule);
  Close();
}

bool TWriteSrt::OpenForVideo(const QString& videoPath, double framesPerSecond) {
  framesPerSecond_ = framesPerSecond;
  counter_ = 0;
  pending_ = false;
  return Open(ChangeExt(videoPath, QStringLiteral(".srt")));
}

QString TWriteSrt::SrtTime(std::uint32_t frame) const {
  return QString::fromStdString(FramesToSrtTime(static_cast<std::int32_t>(frame), framesPerSecond_));
}

void TWriteSrt::AddEvent(std::uint32_t frame, const QString& line1, const QString& line2) {
  if (pending_) {
    ++counter_;
    WriteLine(QString::number(counter_));
    WriteLine(SrtTime(pendingStart_) + QStringLiteral(" --> ") + SrtTime(frame));
    WriteLine(pendingLine1_);
    WriteLine(pendingLine2_);
    WriteLine();
  }
  pending_ = !line1.isEmpty() || !line2.isEmpty();
  if (pending_) {
    pendingStart_ = frame;
    pendingLine1_ = line1.isEmpty() ? QStringLiteral(" ") : line1;
    pendingLine2_ = line2.isEmpty() ? QStringLiteral(" ") : line2;
  }
}

}  // namespace kelvane
