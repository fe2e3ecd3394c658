// The .scn file byte for byte, read back, and its failure cases; captions, title splitting, paths.
#include "scenes/scene_file.h"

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

// Builds a text the way the scene file stores it: three fixed bytes, a one-byte count of UTF-16
// units, then each unit low byte first. The count takes one byte, so this only fits texts under
// 256 units; an empty text is four bytes.
QByteArray Wide(const QString& text) {
  QByteArray bytes("\xFF\xFE\xFF", 3);
  bytes.append(static_cast<char>(text.size()));
  for (QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

// Gives four bytes, lowest first: 100 gives 64 00 00 00.
QByteArray U32(std::uint32_t v) {
  QByteArray b;
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// Each value is cut to one byte.
QByteArray Raw(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(static_cast<char>(v));
  return b;
}

// A file that cannot be opened reads as empty, so a missing file compares equal to an empty array.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

TEST(SceneFile, BytesFollowTheLayoutTable) {
  ScratchFolder folder;
  // The non-ASCII name checks that the path is stored as UTF-16 units.
  const QString video = QString::fromStdString((folder / "fête.avi").string());
  TSceneClass first(0, 100);
  first.Title = QStringLiteral("Mariage");
  first.ThumbnailOffset = 12;
  TSceneClass second(100, 250);
  second.Subtitle = QStringLiteral("le soir");
  TSceneClass third(250, 300);

  TwriteScene writer;
  ASSERT_TRUE(writer.Open(video));
  ASSERT_TRUE(writer.isOpen());
  const QString scn = ChangeExt(video, QStringLiteral(".scn"));
  // The start of the file, the same with or without scenes: a fixed prefix, the SourceTape name,
  // the video path and eight more bytes.
  QByteArray expected = Raw({0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00});
  expected += "SourceTape";
  expected += Wide(video);
  expected += Raw({0, 0, 0, 0, 0, 0, 0x0C, 0x00});
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(ReadAll(scn), expected);  // no scene: the file ends after the fixed bytes

  ASSERT_TRUE(writer.Open(video));
  writer.AddScene(first);
  EXPECT_EQ(ReadAll(scn), expected);  // the file already there stays until the new one is complete
  ASSERT_TRUE(writer.Close());
  expected += Raw({0x01, 0x00});  // the count, 1 (written as 0 then updated)
  // Only the first record carries the two named blocks, "Clip" and "Scene"; the later records open
  // with an eight-byte lead-in instead.
  expected += Raw({0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00}) + QByteArray("Clip") + Raw({0x50, 0x80, 0x40, 0x00});
  expected += Raw({0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}) + QByteArray("Scene") + Raw({0x00});
  // Frames are stored as start and length: 0 and 100 here, 100 and 150 for the scene from 100 to
  // 250.
  expected += U32(0) + U32(100) + Raw({0, 0, 0, 0, 0x01, 0x80}) + Wide(video) + U32(0) + U32(0) + U32(100);
  // Title and subtitle are stored as one text joined by CR LF, so a title with no subtitle ends in
  // CR LF.
  expected += U32(12) + Wide(QStringLiteral("Mariage\r\n"));
  EXPECT_EQ(ReadAll(scn), expected);
  // The count sits right after the fixed bytes: 14, then 10 for "SourceTape", then 4 + 2 × path
  // length for the path, then 8, which makes 36 + 2 × path length.
  const int countOffset = 36 + 2 * static_cast<int>(video.size());
  EXPECT_EQ(static_cast<unsigned char>(ReadAll(scn)[countOffset]), 1);

  ASSERT_TRUE(writer.Open(video));
  writer.AddScene(first);
  writer.AddScene(second);
  writer.AddScene(third);
  ASSERT_TRUE(writer.Close());
  // Three scenes still fit in the count's low byte.
  expected[countOffset] = 3;
  // The second record leaves empty the path field where the first stored the video's path.
  expected += Raw({0x03, 0x80, 0xF0, 0x80, 0x00, 0x00, 0x05, 0x80}) + Wide(QString()) + U32(100) + U32(150);
  expected += Raw({0, 0, 0, 0, 0x07, 0x00}) + U32(100) + U32(150) + U32(100) + Wide(QStringLiteral("\r\nle soir"));
  expected += Raw({0x03, 0x80, 0xF0, 0x00, 0x00, 0x00, 0x05, 0x80}) + Wide(QString()) + U32(250) + U32(50);
  // The third scene has neither title nor subtitle, so its record ends with its frame numbers and
  // holds no text.
  expected += Raw({0, 0, 0, 0, 0x07, 0x00}) + U32(250) + U32(50) + U32(250);
  EXPECT_EQ(ReadAll(scn), expected);

  SceneList list;
  QStringList captions;
  ASSERT_TRUE(ReadSceneFile(scn, list, &captions));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->FirstFrame, 0u);
  EXPECT_EQ(list[0]->EndFrame, 100u);
  EXPECT_EQ(list[0]->ThumbnailOffset, 12);
  EXPECT_EQ(list[0]->Title, QStringLiteral("Mariage"));
  EXPECT_EQ(list[1]->FirstFrame, 100u);
  EXPECT_EQ(list[1]->EndFrame, 250u);
  EXPECT_TRUE(list[1]->Title.isEmpty());
  EXPECT_EQ(list[1]->Subtitle, QStringLiteral("le soir"));
  EXPECT_EQ(list[2]->Number, 3);
  // Captions use the title only; the second scene's subtitle does not appear in its caption.
  EXPECT_EQ(captions, (QStringList{QStringLiteral("Scène 1: Mariage"), QStringLiteral("Scène 2: "), QStringLiteral("Scène 3: ")}));
}

TEST(SceneFile, FirstRecordAlwaysStartsAtZeroAndTextsKeepTwoLines) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "v.avi").string());
  TSceneClass first(40, 90);  // a first scene that does not start at 0 is stored from 0
  // A three-line title reads back as its first line for the title and its second line for the
  // subtitle; the third line is lost.
  first.Title = QStringLiteral("un\r\ndeux\r\ntrois");
  TwriteScene writer;
  writer.Open(video);
  writer.AddScene(first);
  writer.Close();
  SceneList list;
  ASSERT_TRUE(ReadSceneFile(ChangeExt(video, QStringLiteral(".scn")), list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FirstFrame, 0u);
  // Only the start is moved to 0; the end stays at 90.
  EXPECT_EQ(list[0]->EndFrame, 90u);
  EXPECT_EQ(list[0]->Title, QStringLiteral("un"));
  EXPECT_EQ(list[0]->Subtitle, QStringLiteral("deux"));
}

TEST(SceneFile, FailuresAndEdgeCounts) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "v.avi").string());
  const QString scn = ChangeExt(video, QStringLiteral(".scn"));
  SceneList list;
  EXPECT_FALSE(ReadSceneFile(scn, list));  // missing

  TwriteScene writer;
  writer.Open(video);
  writer.Close();
  // A file with only the fixed bytes counts as a failure and leaves the list empty.
  EXPECT_FALSE(ReadSceneFile(scn, list));  // no scene record
  EXPECT_TRUE(list.empty());

  // A count of 0 followed by one first record reads that record.
  writer.Open(video);
  writer.AddScene(TSceneClass(0, 10));
  writer.Close();
  QByteArray bytes = ReadAll(scn);
  // Zeroes the count byte, at 36 + 2 × path length as in BytesFollowTheLayoutTable.
  bytes[36 + 2 * static_cast<int>(video.size())] = 0;
  QFile file(scn);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();
  ASSERT_TRUE(ReadSceneFile(scn, list));
  EXPECT_EQ(list.size(), 1u);

  // Truncated in the second record: the first stays, the result is false.
  writer.Open(video);
  writer.AddScene(TSceneClass(0, 10));
  writer.AddScene(TSceneClass(10, 20));
  writer.Close();
  bytes = ReadAll(scn);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Dropping the last five bytes ends the file inside the second record, which holds no text and
  // ends with its frame numbers.
  file.write(bytes.left(bytes.size() - 5));
  file.close();
  EXPECT_FALSE(ReadSceneFile(scn, list));
  EXPECT_EQ(list.size(), 1u);
}

TEST(SceneFile, LongTextsAreCutToWhatTheReaderReadsBack) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "v.avi").string());
  TSceneClass scene(0, 10);
  // 300 units do not fit in the one-byte length, so the writer has to cut the text.
  scene.Title = QString(300, QLatin1Char('x'));
  TwriteScene writer;
  writer.Open(video);
  writer.AddScene(scene);
  // A record after the cut text shows whether the stored length matched the bytes written.
  writer.AddScene(TSceneClass(10, 20));
  writer.Close();
  SceneList list;
  ASSERT_TRUE(ReadSceneFile(ChangeExt(video, QStringLiteral(".scn")), list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Title, QString(kLongestSceneText, QLatin1Char('x')));
  EXPECT_EQ(list[1]->FirstFrame, 10u);  // the records after it are read right
}

// Runs `body` in a child process where no file may grow beyond `sizeLimit` bytes (the signal of that
// limit ignored), as on a full disk; gives its exit status, or -1 when it did not exit.
template <typename Body>
int InChildWithSizeLimit(rlim_t sizeLimit, Body body) {
  // The child ignores SIGXFSZ so that a write past the limit fails with EFBIG instead of killing
  // it. It leaves with _exit, so the exit handlers and stdio buffers it shares with the parent are
  // not run a second time.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{sizeLimit, sizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives -1; an exit status is one byte, so the result of `body` has
  // to stay between 0 and 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SceneFile, TheUsersFileIsKeptWhenTheNewOneCannotBeWritten) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "v.avi").string());
  const QString scn = ChangeExt(video, QStringLiteral(".scn"));
  TSceneClass titled(0, 100);
  titled.Title = QStringLiteral("Anniversaire de Léa");
  TwriteScene writer;
  ASSERT_TRUE(writer.Open(video));
  writer.AddScene(titled);
  ASSERT_TRUE(writer.Close());
  const QByteArray titles = ReadAll(scn);
  // Lists hidden files too, so a temporary file left beside v.scn would show.
  const auto names = [&folder] {
    return QDir(QString::fromStdString(folder.path().string())).entryList(QDir::Files | QDir::Hidden);
  };

  // A new scan abandoned before its end (no Close) leaves the titles.
  {
    // Destroyed without Close: the partial new file must go and v.scn keep the titles.
    TwriteScene abandoned;
    ASSERT_TRUE(abandoned.Open(video));
    abandoned.AddScene(TSceneClass(0, 50));
  }
  EXPECT_EQ(ReadAll(scn), titles);
  EXPECT_EQ(names(), QStringList({"v.scn"}));

  // A write that fails part way, as on a full disk.
  const int status = InChildWithSizeLimit(60, [&] {
    TwriteScene full;
    if (!full.Open(video)) return 1;
    full.AddScene(TSceneClass(0, 50));
    full.AddScene(TSceneClass(50, 100));
    if (full.Close()) return 2;
    return full.Error() == std::errc::file_too_large ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  // The parent then checks that the failed write left neither a changed file nor a temporary one.
  EXPECT_EQ(ReadAll(scn), titles);
  EXPECT_EQ(names(), QStringList({"v.scn"}));

  // A folder that is not one (a file stands in its place) cannot take the file.
  test::WriteWholeFile(folder / "file", {'f'});
  TwriteScene refused;
  EXPECT_FALSE(refused.Open(QString::fromStdString((folder / "file" / "v.avi").string())));
  EXPECT_EQ(refused.Error(), std::errc::not_a_directory);
  EXPECT_FALSE(refused.Close());
}

TEST(SceneFile, WhyAFileCouldNotBeReadIsGiven) {
  ScratchFolder folder;
  test::WriteWholeFile(folder / "garbage.scn", std::vector<std::uint8_t>(40, 'x'));
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"missing.scn", "Aucun fichier ou dossier de ce type"},
               {"garbage.scn", "Fichier de scènes incomplet ou endommagé"}};
  for (const Case& c : cases) {
    SceneList list;
    QString failure;
    // Captions and video are null here; the fifth argument receives the reason as text.
    EXPECT_FALSE(ReadSceneFile(QString::fromStdString((folder / c.name).string()), list, nullptr, nullptr, &failure));
    EXPECT_EQ(failure, QString::fromUtf8(c.reason)) << c.name;
  }
}

TEST(SceneFile, ScenesReadForAVideoHaveTheirDuration) {
  ScratchFolder folder;
  const QString video = QString::fromStdString((folder / "v.avi").string());
  TwriteScene writer;
  ASSERT_TRUE(writer.Open(video));
  writer.AddScene(TSceneClass(0, 25));
  writer.AddScene(TSceneClass(25, 75));
  ASSERT_TRUE(writer.Close());
  SceneList list;
  ASSERT_TRUE(ReadSceneFile(ChangeExt(video, QStringLiteral(".scn")), list));
  EXPECT_EQ(list[1]->DurationText, QStringLiteral("??"));  // no rate known
  const SceneVideo pal{25, 720, 576, 75};
  // At 25 frames per second, 0 to 25 is 25 frames, 1s 00fr, and 25 to 75 is 50 frames, 2s 00fr.
  ASSERT_TRUE(ReadSceneFile(ChangeExt(video, QStringLiteral(".scn")), list, nullptr, &pal));
  EXPECT_EQ(list[0]->DurationText, QStringLiteral("1s 00fr"));
  EXPECT_EQ(list[1]->DurationText, QStringLiteral("2s 00fr"));
  // Texts computed once the video is known give the duration with the positions.
  TSceneClass late(25, 75);
  late.ComputePositionTexts(25);
  EXPECT_EQ(late.DurationText, QStringLiteral("2s 00fr"));
}

TEST(SceneModel, SplitTitleCaptionsAndPaths) {
  struct SplitCase {
    QString text;
    QString title;
    QString subtitle;
  };
  // CR LF, LF and a lone CR each separate lines; lines after the second are dropped, and an empty
  // first line gives an empty title.
  for (const SplitCase& c : {SplitCase{"a\r\nb", "a", "b"}, SplitCase{"a\nb\nc", "a", "b"}, SplitCase{"a\rb", "a", "b"},
                             SplitCase{"", "", ""}, SplitCase{"\r\nb", "", "b"}}) {
    QString title, subtitle;
    SplitTitle(c.text, title, subtitle);
    EXPECT_EQ(title, c.title) << c.text.toStdString();
    EXPECT_EQ(subtitle, c.subtitle) << c.text.toStdString();
  }
  struct PathCase {
    QString path;
    QString suffix;
    QString expected;
  };
  // Only the extension of the last name is replaced and a dot in a folder name is ignored; a name
  // without an extension gets the suffix appended, and the suffix may be more than an extension.
  for (const PathCase& c : {PathCase{"/v/clip.avi", ".scn", "/v/clip.scn"}, PathCase{"/v/clip", ".scn", "/v/clip.scn"},
                            PathCase{"/v.d/clip", "_type2.avi", "/v.d/clip_type2.avi"},
                            PathCase{"/v/a.b.avi", "_scn.txt", "/v/a.b_scn.txt"}})
    EXPECT_EQ(ChangeExt(c.path, c.suffix), c.expected);
  // With true the result sits beside the source; with false it goes into the given folder, and a
  // trailing slash is not doubled.
  EXPECT_EQ(DestinationPath("/v/clip.avi", "_pal.avi", true, "/out"), "/v/clip_pal.avi");
  EXPECT_EQ(DestinationPath("/v/clip.avi", "_pal.avi", false, "/out"), "/out/clip_pal.avi");
  EXPECT_EQ(DestinationPath("/v/clip.avi", "_pal.avi", false, "/out/"), "/out/clip_pal.avi");

  SceneVideo pal{25, 720, 576, 250};
  TSceneClass scene(25, 51, &pal);
  scene.ComputePositionTexts(25);
  // Start 25 at 25 fps is 1 second and 0 frames; the end text shows the last frame, 51 − 1 = 50,
  // which is 2 seconds and 0 frames.
  EXPECT_EQ(scene.StartText, "0:00:01:00");
  EXPECT_EQ(scene.EndText, "0:00:02:00");
  EXPECT_EQ(scene.Thumbnail.width(), 300);  // 5:4 inside 320 x 240
  EXPECT_EQ(scene.Thumbnail.height(), 240);
  SceneVideo wide{25, 720, 405, 250};
  // 720 × 405 is 16:9, so the full width of 320 gives 320 × 405 / 720 = 180.
  EXPECT_EQ(TSceneClass(0, 1, &wide).Thumbnail.size(), QSize(320, 180));
  // The fallback scene covers the whole video, all 250 frames.
  const auto fallback = DefaultScene(pal);
  EXPECT_EQ(fallback->EndFrame, 250u);
  EXPECT_EQ(DefaultSceneCaption(*fallback), "1: Scène unique");
  EXPECT_EQ(fallback->Subtitle, "correspondant à vidéo non analysée");
}

}  // namespace
}  // namespace kelvane
