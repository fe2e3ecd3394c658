// The info panel texts, the info report (text and JSON) and the file cache of the list.
#include "list/info_panel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "list/fichier_list.h"
#include "list/info_report.h"
#include "support/record_fixtures.h"
#include "list/video_record.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

// Decodes the path with Qt's file-name encoding, so names with non-ASCII characters match the
// paths the records store.
QString Q(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

// A 0.4 s PAL clip: at 25 frames per second that is 10 frames, the frameCount read back from the
// JSON report below.
test::DvFixtureOptions DatedPal() {
  test::DvFixtureOptions options;
  options.seconds = 0.4;
  options.creationTime = "2005-12-24T18:30:00Z";
  options.timecode = "01:02:03:04";
  return options;
}

// The French locale gives a comma as decimal separator, a group separator in sizes, and French
// words in the texts.
const QLocale kFrench(QLocale::French, QLocale::France);

TEST(InfoPanel, WithoutActiveFile) {
  // With no record, only the name is filled, with "---"; comparing against a default-built struct
  // checks that every other field stays empty or false.
  const TInfoPanelTexts texts = MakeInfoPanelTexts(nullptr, kFrench);
  EXPECT_EQ(texts.name, QStringLiteral("---"));
  TInfoPanelTexts expected;
  expected.name = QStringLiteral("---");
  EXPECT_EQ(texts, expected);
}

TEST(InfoPanel, TextsOfADvFile) {
  KELVANE_REQUIRE_FFMPEG();
  if (!test::DvgrabAvailable()) GTEST_SKIP() << "dvgrab is not installed";
  const test::ScratchFolder folder;
  test::DvgrabAvi(test::MakeDvFixture(DatedPal()), "dv1", folder / "clip.avi");
  // An empty clip.srt beside the clip is enough to make the subtitle mark visible; no .scn file
  // exists, so that mark stays hidden.
  test::WriteWholeFile(folder / "clip.srt", {});
  TaviFichier record(Q(folder / "clip.avi"));
  TInfoPanelTexts texts = MakeInfoPanelTexts(&record, kFrench);
  EXPECT_EQ(texts.name, QStringLiteral("clip.avi"));
  // The datecode text starts with a space.
  EXPECT_EQ(texts.datecode, QStringLiteral(" 24/12/2005 18:30:00"));
  // dvgrab may leave out the first frames of its input: the timecode is that of its first frame.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^01\\.02\\.03\\.\\d\\d$")).match(texts.timecode).hasMatch())
      << texts.timecode.toStdString();
  EXPECT_EQ(texts.codec, QStringLiteral("dvsd (type 1)"));
  EXPECT_EQ(texts.image, QStringLiteral("720 x 576 (Pal 4x3)"));
  EXPECT_EQ(texts.framesPerSecond, QStringLiteral("25"));
  // The expected text has two spaces before the channel word.
  EXPECT_EQ(texts.audioFormat, QStringLiteral("48000Hz 16 bits  stéréo"));
  // 48000 samples per second × 2 bytes × 2 channels = 192000 bytes per second.
  EXPECT_EQ(texts.audioCodec, QStringLiteral("PCM 192000 octets/s"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+fr$")).match(texts.duration).hasMatch())
      << texts.duration.toStdString();
  EXPECT_FALSE(texts.scnVisible);
  EXPECT_TRUE(texts.srtVisible);
  EXPECT_FALSE(texts.dateShiftVisible);
  // The hint holds three lines joined by CR LF: full path, size grouped by the locale, and
  // modification time.
  const QStringList hint = texts.hint.split(QStringLiteral("\r\n"));
  ASSERT_EQ(hint.size(), 3);
  EXPECT_EQ(hint[0], QStringLiteral("Fichier  : ") + record.fullPath());
  EXPECT_EQ(hint[1], QStringLiteral("Taille   : ") + kFrench.toString(static_cast<qulonglong>(record.size())));
  EXPECT_TRUE(hint[1].contains(kFrench.groupSeparator()));
  EXPECT_TRUE(hint[2].startsWith(QStringLiteral("Modifié  :  ")));

  const struct {
    double days;
    const char* text;
    bool visible;
    const char* shown;
  } shifts[] = {{0, "", false, ""}, {1.5, "1 j 12 h", true, "+1 j 12 h"}, {-2, "-2 j", true, "-2 j"}};
  for (const auto& shift : shifts) {
    record.setDateShift(shift.days, QString::fromUtf8(shift.text));
    texts = MakeInfoPanelTexts(&record, kFrench);
    EXPECT_EQ(texts.dateShiftVisible, shift.visible);
    EXPECT_EQ(texts.dateShift.toStdString(), shift.shown);
  }
}

// The NTSC rate shows two decimals in the locale's own separator; the duration gets the sound
// duration in parentheses only when it differs from the video duration.
TEST(InfoPanel, NtscRateIsAPlainDecimalAndDurationShowsADifferentSoundDuration) {
  KELVANE_REQUIRE_SAMPLE(sample, "containers/sony_good_quality_type2_dvgrab-001.avi");
  const TaviFichier record(Q(sample));
  const TInfoPanelTexts french = MakeInfoPanelTexts(&record, kFrench);
  EXPECT_EQ(french.framesPerSecond, QStringLiteral("29,97"));
  EXPECT_EQ(MakeInfoPanelTexts(&record, QLocale::c()).framesPerSecond, QStringLiteral("29.97"));
  EXPECT_EQ(french.codec, QStringLiteral("dvsd (type 2)"));
  EXPECT_EQ(french.datecode, QStringLiteral(" 08/07/2024 19:55:58"));
  EXPECT_EQ(record.durationText(), QStringLiteral("5fr"));
  if (record.audioDurationText() != record.durationText())
    EXPECT_EQ(french.duration, record.durationText() + QStringLiteral(" (") + record.audioDurationText() + QStringLiteral(")"));
  else
    EXPECT_EQ(french.duration, record.durationText());
}

TEST(InfoPanel, NameFontShrinksWithTheNameButNotBelow8) {
  const struct {
    int nameWidth;
    int panelWidth;
    int size;
  } cases[] = {{100, 200, 13}, {190, 200, 13}, {380, 200, 8}, {200, 200, 12}, {260, 210, 10}, {10, 5, 8}};
  for (const auto& c : cases) EXPECT_EQ(InfoPanelNameFontSize(c.nameWidth, c.panelWidth), c.size) << c.nameWidth;
}

TEST(InfoReport, TextAndJsonOfTwoFiles) {
  KELVANE_REQUIRE_FFMPEG();
  const test::ScratchFolder folder;
  // CopyIntoAvi gives a type 2 file here, where the dvgrab copy above gave type 1; the empty
  // dv.scn is listed as a companion.
  test::CopyIntoAvi(test::MakeDvFixture(DatedPal()), folder / "dv.avi");
  test::WriteWholeFile(folder / "dv.scn", {});
  test::WriteWholeFile(folder / "text.avi", {'h', 'i'});
  const TaviFichier dv(Q(folder / "dv.avi"));
  const TaviFichier text(Q(folder / "text.avi"));
  // Records are joined by one blank line; text.avi holds two bytes that are not DV, so its codec
  // is empty, its image is N/A and its block ends with "Companions: none" and a newline.
  const QString report = InfoReportText({&dv, &text}, QLocale::c());
  const QStringList blocks = report.split(QStringLiteral("\n\n"));
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(blocks[0].split(QLatin1Char('\n')),
            (QStringList{QStringLiteral("File: dv.avi"), QStringLiteral("Path: ") + dv.fullPath(),
                         QStringLiteral("Datecode:  24/12/2005 18:30:00"), QStringLiteral("Timecode: 01.02.03.04"),
                         QStringLiteral("Codec: dvsd (type 2)"), QStringLiteral("Image: 720 x 576 (Pal 4x3)"),
                         QStringLiteral("Frames per second: 25"), QStringLiteral("Audio format: 48000Hz 16 bits  stéréo"),
                         QStringLiteral("Audio codec: PCM 192000 octets/s"),
                         QStringLiteral("Duration: ") + MakeInfoPanelTexts(&dv).duration,
                         QStringLiteral("Companions: .scn")}));
  EXPECT_TRUE(blocks[1].contains(QStringLiteral("\nCodec: \n")));
  EXPECT_TRUE(blocks[1].contains(QStringLiteral("\nImage: N/A\n")));
  EXPECT_TRUE(blocks[1].endsWith(QStringLiteral("Companions: none\n")));

  const QJsonArray array = QJsonDocument::fromJson(InfoReportJson({&dv, &text}, QLocale::c())).array();
  ASSERT_EQ(array.size(), 2);
  const QJsonObject first = array[0].toObject();
  EXPECT_EQ(first[QStringLiteral("fileName")].toString(), QStringLiteral("dv.avi"));
  EXPECT_EQ(first[QStringLiteral("datecodeKey")].toString(), QStringLiteral("20051224183000"));
  EXPECT_EQ(first[QStringLiteral("datecode")].toString(), QStringLiteral("2005-12-24T18:30:00"));
  EXPECT_EQ(first[QStringLiteral("dvType")].toInt(), 2);
  EXPECT_EQ(first[QStringLiteral("system")].toInt(), 0);
  EXPECT_EQ(first[QStringLiteral("height")].toInt(), 540);
  EXPECT_EQ(first[QStringLiteral("framesPerSecond")].toDouble(), 25.0);
  EXPECT_EQ(first[QStringLiteral("frameCount")].toInt(), 10);
  EXPECT_TRUE(first[QStringLiteral("hasScn")].toBool());
  // The JSON keys object repeats the record's own sort key for each sort order.
  EXPECT_EQ(first[QStringLiteral("keys")].toObject()[QStringLiteral("datecode")].toString(),
            dv.sortKey(SortIndexDatecode()));
  const QJsonObject second = array[1].toObject();
  // A file without a datecode gets "ÿ" as its key, which sorts after any key made of digits, so
  // undated files come last.
  EXPECT_EQ(second[QStringLiteral("datecodeKey")].toString(), QStringLiteral("ÿ"));
  EXPECT_TRUE(second[QStringLiteral("datecode")].isNull());
  EXPECT_EQ(second[QStringLiteral("size")].toInt(), 2);
}

TEST(FileCache, OneRecordPerExactPathMadeByTheChosenClass) {
  const test::ScratchFolder folder;
  for (const char* name : {"a.avi", "A.avi", "b.mov"}) test::WriteWholeFile(folder / name, {1});
  // TSRFichier is the default class; the chooser is asked with the extension of each new path and
  // returns nullptr to keep the default, or another class, as it does for .mov.
  TFichierList cache(FichierClassOf<TSRFichier>());
  std::vector<std::string> asked;
  cache.chooser = [&asked](const QString& extension) -> const TFichierClass* {
    asked.push_back(extension.toStdString());
    return extension == QStringLiteral(".mov") ? &FichierClassOf<TAbstractListFichier>() : nullptr;
  };
  TAbstractListFichier* lower = cache.FichierFromPath(Q(folder / "a.avi"));
  ASSERT_NE(lower, nullptr);
  // A second lookup of the same path returns the cached record; a.avi and A.avi are distinct keys
  // because paths are compared exactly.
  EXPECT_EQ(cache.FichierFromPath(Q(folder / "a.avi")), lower);
  TAbstractListFichier* upper = cache.FichierFromPath(Q(folder / "A.avi"));
  EXPECT_NE(upper, lower);
  TAbstractListFichier* movie = cache.FichierFromPath(Q(folder / "b.mov"));
  EXPECT_NE(dynamic_cast<TSRFichier*>(lower), nullptr);
  EXPECT_EQ(dynamic_cast<TSRFichier*>(movie), nullptr);
  // The chooser was asked three times for the three records made, and not again when a.avi was
  // found in the cache.
  EXPECT_EQ(asked, (std::vector<std::string>{".avi", ".avi", ".mov"}));
  EXPECT_EQ(cache.FichierFromPath(Q(folder / "missing.avi")), nullptr);
  EXPECT_EQ(cache.count(), 3);

  // Swap in place: the new record takes the old one's entry; the old one comes back to the caller.
  auto replacement = std::make_unique<TSRFichier>(Q(folder / "a.avi"));
  TAbstractListFichier* kept = replacement.get();
  // swap hands ownership of the old record back to the caller, so the cache no longer owns it and
  // will not delete it.
  std::unique_ptr<TAbstractListFichier> released = cache.swap(lower, std::move(replacement));
  EXPECT_EQ(released.get(), lower);
  EXPECT_EQ(cache.find(Q(folder / "a.avi")), kept);
  EXPECT_FALSE(cache.owns(lower));

  // A rename moves the cache entry with the record.
  cache.retarget(kept, Q(folder / "renamed.avi"));
  EXPECT_EQ(cache.find(Q(folder / "a.avi")), nullptr);
  EXPECT_EQ(cache.find(Q(folder / "renamed.avi")), kept);
  cache.clear();
  EXPECT_EQ(cache.count(), 0);
}

}  // namespace
}  // namespace kelvane
