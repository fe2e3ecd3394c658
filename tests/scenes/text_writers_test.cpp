// The subtitle and scene-list text files, byte for byte.
#include "scenes/text_writers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;

// The names in a folder, hidden ones too.
QStringList NamesIn(const ScratchFolder& folder) {
  return QDir(QString::fromStdString(folder.path().string())).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Runs `body` in a child process where no file may grow beyond `sizeLimit` bytes (the signal of that
// limit ignored), as on a full disk; gives its exit status, or -1 when it did not exit.
template <typename Body>
int InChildWithSizeLimit(rlim_t sizeLimit, Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{sizeLimit, sizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

TEST(TextWriters, SubtitlesChangeWhenTheTextDoes) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "clip.avi").string());
  TWriteSrt srt;
  ASSERT_TRUE(srt.OpenForVideo(video, 25));
  srt.AddEvent(0, "12/06/2005", "14:05:33");
  srt.AddEvent(25, "12/06/2005", "14:05:34");
  srt.AddEvent(37, "", "14:05:35");
  srt.AddEvent(50, "", "");
  srt.AddEvent(60, "seul", "");  // still pending at close: not written
  srt.Close();
  EXPECT_EQ(ReadAll(ChangeExt(video, ".srt")),
            QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\n12/06/2005\r\n14:05:33\r\n\r\n"
                       "2\r\n00:00:01,000 --> 00:00:01,480\r\n12/06/2005\r\n14:05:34\r\n\r\n"
                       "3\r\n00:00:01,480 --> 00:00:02,000\r\n \r\n14:05:35\r\n\r\n"));
  TWriteSrt ntsc;
  ASSERT_TRUE(ntsc.OpenForVideo(video, 30000.0 / 1001));
  ntsc.AddEvent(0, "a", "b");
  ntsc.AddEvent(1, "", "");
  ntsc.Close();
  EXPECT_TRUE(ReadAll(ChangeExt(video, ".srt")).contains("00:00:00,000 --> 00:00:00,033"));
}

TEST(TextWriters, SceneListHasHeaderLinesAndFooter) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "Fête.AVI").string());
  TWriteScn_text list;
  ASSERT_TRUE(list.OpenForVideo(video));
  TSceneClass first(0, 50);
  first.StartText = "0:00:00:00";
  first.EndText = "0:00:01:24";
  first.DurationText = "2s 00fr";
  first.DatecodeText = "12/06/2005 14:05:33";
  first.TimecodeText = "00.00.00.00";
  first.Title = "Titre";
  first.Subtitle = "Sous";
  list.AddScene(first);
  list.AddScene(first);
  ASSERT_TRUE(list.CloseWithFooter(*TryEncodeDateTime(2026, 12, 12, 9, 5, 7)));
  const QString text = QString::fromLocal8Bit(ReadAll(ChangeExt(video, "_scn.txt")));
  const QStringList lines = text.split("\r\n");
  ASSERT_EQ(lines.size(), 18) << text.toStdString();
  EXPECT_EQ(lines[0], "//--------------------------------------------------");
  EXPECT_EQ(lines[3], "// ***   " + video.toLower() + "   ***");
  EXPECT_TRUE(lines[5].startsWith("// exportée par Kelvane version ")) << lines[5].toStdString();
  EXPECT_TRUE(lines[5].endsWith(" fr"));
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "  1, 0:00:00:00, 0:00:01:24, 2s 00fr, 12/06/2005 14:05:33, 00.00.00.00, Titre, Sous");
  EXPECT_EQ(lines[12], "  2, 0:00:00:00, 0:00:01:24, 2s 00fr, 12/06/2005 14:05:33, 00.00.00.00, Titre, Sous");
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[15], "// Terminé le samedi 12 décembre 2026 à 09:05:07");
  EXPECT_EQ(lines[16], "//--------------------------------------------------");
  EXPECT_EQ(lines[17], "");  // the file ends with CR LF
  EXPECT_FALSE(text.contains(QChar(0xFEFF)));
}

TEST(TextWriters, AnUncreatableFileFailsQuietly) {
  TwriteFile file;
  EXPECT_FALSE(file.Open("/nonexistent/folder/x.txt"));
  EXPECT_FALSE(file.WriteLine("x"));
  // Quietly, but the reason is kept for the command to tell.
  EXPECT_EQ(file.Error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(file.Close());
}

TEST(TextWriters, TheFileAlreadyThereIsReplacedOnlyByAWholeNewOne) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "clip.avi").string());
  const QString subtitles = ChangeExt(video, ".srt");
  test::WriteWholeFile(folder / "clip.srt", {'o', 'l', 'd'});
  {
    // Until the new file is closed, the old one is there as it was.
    TWriteSrt srt;
    ASSERT_TRUE(srt.OpenForVideo(video, 25));
    srt.AddEvent(0, "a", "b");
    srt.AddEvent(25, "", "");
    EXPECT_EQ(ReadAll(subtitles), QByteArray("old"));
  }
  // A writer gone without Close leaves it, and nothing else.
  EXPECT_EQ(ReadAll(subtitles), QByteArray("old"));
  EXPECT_EQ(NamesIn(folder), QStringList({"clip.srt"}));

  // A write that fails part way, as on a full disk: the old file stays, the reason is given.
  const int status = InChildWithSizeLimit(100, [&] {
    TWriteSrt srt;
    if (!srt.OpenForVideo(video, 25)) return 1;
    for (std::uint32_t frame = 0; frame < 100; ++frame) srt.AddEvent(frame, "12/06/2005", QString::number(frame));
    if (srt.Close()) return 2;
    return srt.Error() == std::errc::file_too_large ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadAll(subtitles), QByteArray("old"));
  EXPECT_EQ(NamesIn(folder), QStringList({"clip.srt"}));

  TWriteScn_text list;
  ASSERT_TRUE(list.OpenForVideo(video));
  list.AddScene(TSceneClass(0, 25));
  ASSERT_TRUE(list.CloseWithFooter(*TryEncodeDateTime(2026, 12, 12, 9, 5, 7)));
  TWriteSrt srt;
  ASSERT_TRUE(srt.OpenForVideo(video, 25));
  srt.AddEvent(0, "a", "b");
  srt.AddEvent(25, "", "");
  ASSERT_TRUE(srt.Close());
  EXPECT_EQ(ReadAll(subtitles), QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\na\r\nb\r\n\r\n"));
  EXPECT_EQ(NamesIn(folder), QStringList({"clip.srt", "clip_scn.txt"}));
}

}  // namespace
}  // namespace kelvane
