// The line writer and the two text files that accompany a video.
#include "scenes/text_writers.h"

#include <QFile>

#include "formats/date_format.h"
#include "formats/time_texts.h"

#ifndef KELVANE_VERSION_TEXT
// The version shown in the scene list header when the build defines none.
#define KELVANE_VERSION_TEXT "0"
#endif

namespace kelvane {
namespace {
const QString kRule = QStringLiteral("//--------------------------------------------------");
}  // namespace

bool TwriteFile::Open(const QString& path) {
  path_ = path;
  // A true result from Begin means the file could not be started.
  return !file_.Begin(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

bool TwriteFile::WriteLine(const QString& text) {
  if (!file_.isOpen()) return false;
  const QByteArray line = text.toLocal8Bit() + QByteArrayLiteral("\r\n");
  file_.Append(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
  // Error keeps the first failure, so a failed earlier write makes this false as well.
  return !file_.error();
}

bool TwriteFile::Close() {
  // Closing a writer that was never opened only reports whether an error was recorded.
  if (file_.isOpen()) return !file_.Finish();
  return !file_.error();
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
  // WriteLine is called first so that every header line is still attempted after a failure, while
  // written keeps that failure.
  for (const QString& line : lines) written = WriteLine(line) && written;
  return written;
}

void TWriteScn_text::AddScene(const TSceneClass& scene) {
  // Lines are numbered from 1 in the order of the calls, not by the scenes' own Number.
  ++counter_;
  WriteLine(QStringLiteral("  %1, %2, %3, %4, %5, %6, %7, %8")
                .arg(counter_)
                .arg(scene.StartText, scene.EndText, scene.DurationText, scene.DatecodeText, scene.TimecodeText,
                     scene.Title, scene.Subtitle));
}

bool TWriteScn_text::CloseWithFooter(TDateTime now) {
  // The footer is a blank line, a rule, the finishing date in the user's regional settings, and a
  // rule.
  WriteLine();
  WriteLine(kRule);
  WriteLine(QStringLiteral("// Terminé le ") +
            QString::fromStdString(FormatDateTime("dddddd 'à' hh:mm:ss", now, *UserRegionalSettings())));
  WriteLine(kRule);
  return Close();
}

bool TWriteSrt::OpenForVideo(const QString& videoPath, double framesPerSecond) {
  framesPerSecond_ = framesPerSecond;
  counter_ = 0;
  // Cleared so that a subtitle pending from an earlier file is not written into this one.
  pending_ = false;
  return Open(ChangeExt(videoPath, QStringLiteral(".srt")));
}

QString TWriteSrt::SrtTime(std::uint32_t frame) const {
  return QString::fromStdString(FramesToSrtTime(static_cast<std::int32_t>(frame), framesPerSecond_));
}

void TWriteSrt::AddEvent(std::uint32_t frame, const QString& line1, const QString& line2) {
  // A subtitle's end is only known at the next event, so the pending one is written now with this
  // frame as its end. The last subtitle reaches the file only through a later call.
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
    // An empty line becomes a space, because a blank line would end the SRT entry early.
    pendingLine1_ = line1.isEmpty() ? QStringLiteral(" ") : line1;
    pendingLine2_ = line2.isEmpty() ? QStringLiteral(" ") : line2;
  }
}

}  // namespace kelvane
