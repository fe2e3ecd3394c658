// Name and title templates: codes, file names, free names, purged names, scene titles and line templates.
#include "scenes/name_templates.h"

#include <gtest/gtest.h>

#include "formats/date_time.h"
#include "scenes/scene_model.h"
#include "support/qt_printers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

// Builds a fixture date with zero milliseconds; the result is unwrapped with value(), so only
// dates that encode belong here.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return TryEncodeDateTime(year, month, day, hour, minute, second, 0).value();
}

// A video with every field the templates read; its folder "/films/" and base name "vacances"
// reappear in each expected name, and only the path can be changed by a caller.
TemplateVideo Video(const QString& path = QStringLiteral("/films/vacances.avi")) {
  TemplateVideo video;
  video.path = path;
  video.datecodeValue = At(2005, 6, 12, 14, 5, 33);
  video.timecodeText = QStringLiteral("0.01.02.03");
  video.codec = QStringLiteral("dvsd");
  video.imageText = QStringLiteral("720x576");
  video.aspectText = QStringLiteral(" 4/3");
  video.audioFormatText = QStringLiteral("48000Hz 16bits stéréo");
  video.durationText = QStringLiteral("1mn 02s");
  video.framesPerSecond = 25;
  return video;
}

// Three rules are pinned here: a code matches whatever its case ("%d" counts as "%D"), a
// replacement is not searched again (so "%D" standing for "%D%D" cannot loop), and a "%" that
// starts no code is left as written.
TEST(NameTemplates, ReplaceCodeIgnoresCaseAndDoesNotRescanItsValues) {
  EXPECT_EQ(ReplaceCode("a%Db%dc", "%D", "X"), "aXbXc");
  EXPECT_EQ(ReplaceCode("%D", "%D", "%D%D"), "%D%D");
  EXPECT_EQ(ReplaceCode("100% sûr", "%D", "X"), "100% sûr");
  EXPECT_EQ(ReplaceCode("", "%D", "X"), "");
}

TEST(NameTemplates, FileNamesFromTemplates) {
  struct Case {
    const char* nameTemplate;
    const char* pattern;
    int counter;
    int digits;
    double shift;
    const char* expected;
  };
  const Case cases[] = {
      {"ClipDV%D", "yyyymmdd hh.nn.ss", 1, 3, 0, "/films/ClipDV20050612 14.05.33.avi"},
      {"%F_%D", "tt", 1, 3, 0, "/films/vacances_14.05.33.avi"},  // ":" cannot stay in a name
      {"%f-%n-%d", "yyyy", 4, 3, 0, "/films/vacances-004-2005.avi"},
      {"%N", "", 4, 1, 0, "/films/4.avi"},
      {"%N", "", 1234, 3, 0, "/films/1234.avi"},
      {"%D", "dd.mm.yyyy", 1, 3, 1.0, "/films/13.06.2005.avi"},  // the date shift counts
      {"%C %I %A %U %T", "", 1, 3, 0, "/films/dvsd 720x576 4_3 48000Hz 16bits stéréo 1mn 02s 0.01.02.03.avi"},
      {"a<b>c\"d|e\\f?g*", "", 1, 3, 0, "/films/a_b_c_d_e_f?g*.avi"},
  };
  // Each case starts from a fresh video, so one case's shift never reaches the next.
  for (const Case& c : cases) {
    TemplateVideo video = Video();
    video.dateShiftDays = c.shift;
    EXPECT_EQ(ExpandFileTemplate(video, QString::fromUtf8(c.nameTemplate), c.pattern, c.counter, c.digits),
              QString::fromUtf8(c.expected))
        << c.nameTemplate;
  }
}

TEST(NameTemplates, FreeNamesAndPurgedNames) {
  test::ScratchFolder folder;
  const QString dir = QString::fromStdString(folder.path().string());
  // Each file holds a single zero byte; only its existence matters to the name functions.
  const auto touch = [&](const char* name) { test::WriteWholeFile(folder / name, {0}); };
  touch("clip.avi");
  touch("clip_001.avi");
  touch("clip_1.avi");
  touch("fete_jour.avi");
  // A free name comes back unchanged. When it is taken, UniqueName skips clip_001.avi, which
  // exists, and gives a three-digit suffix, while FreeNumberedName gives an unpadded one and skips
  // clip_1.avi.
  EXPECT_EQ(UniqueName(dir + "/free.avi"), dir + "/free.avi");
  EXPECT_EQ(UniqueName(dir + "/clip.avi"), dir + "/clip_002.avi");
  EXPECT_EQ(FreeNumberedName(dir + "/clip.avi"), dir + "/clip_2.avi");

  struct Case {
    const char* from;
    const char* expected;
  };
  // As the cases show, trailing "_" parts such as "2005", "type2", "16x9", "NTSC", "am", "(2)" and
  // "12b" are dropped, "jour" and "b12" are kept, and a purged name that is taken becomes the free
  // numbered name, as for clip.
  const Case cases[] = {
      {"fete_2005_type2_16x9.avi", "fete.avi"},
      {"fete_jour.avi", "fete_jour.avi"},
      {"clip_(2).avi", "clip_2.avi"},  // clip.avi and clip_1.avi are taken
      {"clip_12b.avi", "clip_2.avi"},
      {"clip_b12.avi", "clip_b12.avi"},
      {"vacances_NTSC_am.avi", "vacances.avi"},
      {"sans.avi", "sans.avi"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PurgeName(dir + "/" + c.from), dir + "/" + QString::fromUtf8(c.expected)) << c.from;
  // The folder's own "_" is never reached.
  EXPECT_EQ(PurgeName("/home/a_type2/film.avi"), "/home/a_type2/film.avi");
}

TEST(NameTemplates, SceneTitlesGeneraliseAndExpandAgain) {
  const TemplateVideo video = Video();
  // Start and end frames 100 and 200 make a 100-frame scene, whose duration text at 25 frames per
  // second is the "4s 00fr" matched below.
  TSceneClass scene(100, 200);
  scene.Number = 3;
  scene.DatecodeValue = At(2005, 6, 12, 14, 5, 33);
  scene.DatecodeText = QStringLiteral("12/06/2005 14:05:33");
  scene.TimecodeText = QStringLiteral("1:02:03:04");
  // The scene number 3 and the whole datecode text are found in the title and turned back into %N
  // and %D.
  const QString generalised = GeneraliseSceneText(QStringLiteral("Scène 3: 12/06/2005 14:05:33"), scene, video);
  EXPECT_EQ(generalised, QStringLiteral("Scène %N: %D"));
  // Changing the number before expanding shows that %N is read again from the scene, not kept from
  // the generalised text.
  scene.Number = 4;
  EXPECT_EQ(ExpandSceneTemplate(generalised, scene, &video, QStringLiteral("ddddd tt")),
            QStringLiteral("Scène 4: 12/06/2005 14:05:33"));

  // The number is found even when glued to a word, and the file name is split into %F and %E.
  EXPECT_EQ(GeneraliseSceneText(QStringLiteral("Scène4 vacances.avi dvsd 1:02:03:04"), scene, video),
            QStringLiteral("Scène%N %F%E %C %T"));
  // "4s 00fr" is this scene's duration text, the same text SceneDurationText(100, 25) gives below.
  EXPECT_EQ(GeneraliseSceneText(QStringLiteral("Durée = 4s 00fr"), scene, video), QStringLiteral("Durée = %U"));
  // A number inside a longer number is not the scene's.
  EXPECT_EQ(GeneraliseSceneText(QStringLiteral("44 ans"), scene, video), QStringLiteral("44 ans"));

  // The datecode text follows the display pattern; a scene without datecode keeps "N/A".
  EXPECT_EQ(ExpandSceneTemplate(QStringLiteral("%d|%t|%U|%P"), scene, &video, QStringLiteral("dd/mm/yy")),
            QStringLiteral("12/06/05|1:02:03:04|") + SceneDurationText(100, 25) + QStringLiteral("|/films/"));
  // A 25-frame scene with no datecode expands %D to "N/A"; with a null video pointer the next call
  // leaves even %N as written.
  TSceneClass undated(0, 25);
  EXPECT_EQ(ExpandSceneTemplate(QStringLiteral("[%D]"), undated, &video, QStringLiteral("ddddd")), QStringLiteral("[N/A]"));
  EXPECT_EQ(ExpandSceneTemplate(QStringLiteral("Scène %N"), undated, nullptr, QStringLiteral("ddddd")),
            QStringLiteral("Scène %N"));
}

// Line templates keep the per-frame codes for later: %D gains the line number, lower-case %d is
// written as %D1, %T and an already numbered %D stay, and only the fixed video codes are expanded,
// the aspect keeping its "/".
TEST(NameTemplates, LineTemplatesKeepThePerFrameCodes) {
  const TemplateVideo video = Video();
  struct Case {
    const char* lineTemplate;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"%D", 2, "%D2"},
      {"%D", 1, "%D1"},
      {"%d à %T", 1, "%D1 à %T"},
      {"%D2 / %D1", 1, "%D2 / %D1"},
      {"%F%E (%C, %I, %A, %U)", 1, "vacances.avi (dvsd, 720x576 4/3, 48000Hz 16bits stéréo, 1mn 02s)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrepareLineTemplate(QString::fromUtf8(c.lineTemplate), c.line, video), QString::fromUtf8(c.expected))
        << c.lineTemplate;
}

TEST(NameTemplates, OptionsPageExamples) {
  const TDateTime now = At(2026, 12, 12, 9, 30, 0);
  EXPECT_EQ(ExampleFileName("%F_%D", "dd.mm.yyyy_hh.nn.ss", 3, now), "Vidéo_12.12.2026_09.30.00");
  EXPECT_EQ(ExampleFileName("%T_%F", "", 3, now), "0.54.32.10_Vidéo");
  EXPECT_EQ(ExampleFileName("x%N %C %I %A %U", "", 2, now), "x01 dvsd 640x480 48000Hz 16bits stéréo 30s 12fr");
}

}  // namespace
}  // namespace kelvane
