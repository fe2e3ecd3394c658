// The video-file record on DV, non-DV and broken files: fields, texts, keys and the codec retry.
#include "list/video_record.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cmath>
#include <fstream>
#include <functional>

#include "formats/avi_header_patcher.h"
#include "formats/avi_riff.h"
#include "formats/byte_source.h"
#include "formats/date_format.h"
#include "support/record_fixtures.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DvFixtureOptions;
using test::DvFixtureSound;
using test::DvFixtureSystem;
using test::MakeDvFixture;
using test::ScratchFolder;

// Decodes the path's bytes with QFile::decodeName, so accented fixture names reach the record as
// Qt reads local file names.
QString Q(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

// 0.4 s of PAL at 25 frames per second gives 10 frames, the frameCount checked later. The creation
// time and timecode set here are what the record must read back as its datecode and timecode.
DvFixtureOptions Pal(bool wide = false, int audioRate = 48000) {
  DvFixtureOptions options;
  options.system = DvFixtureSystem::Pal;
  options.seconds = 0.4;
  options.audioRate = audioRate;
  options.creationTime = "2005-12-24T18:30:00Z";
  options.timecode = "01:02:03:04";
  options.wideScreen = wide;
  return options;
}

// No audio rate is set, so the fixture's default applies. The semicolon before the frame field is
// the drop-frame form of an NTSC timecode.
DvFixtureOptions Ntsc() {
  DvFixtureOptions options;
  options.system = DvFixtureSystem::Ntsc;
  options.seconds = 0.4;
  options.creationTime = "2006-05-01T10:00:00Z";
  options.timecode = "00:10:20;02";
  return options;
}

// What a record of one fixture must show.
struct RecordCase {
  const char* name;
  // Writes the fixture file at the given path; the cases use dvgrab's dv1 or dv2 layout, a copy
  // into an AVI, or an interleaved file with an extra sound stream.
  std::function<void(const std::filesystem::path&)> make;
  std::uint32_t dvType;
  bool interleavedType2;
  // imageText and aspectText are two halves of one text: the parenthesis opened in the first is
  // closed in the second.
  const char* imageText;
  const char* aspectText;
  // Not the picture height but the width scaled by the aspect: 720 × 3/4 = 540 and 720 × 9/16 =
  // 405, whether the picture is 576 or 480 lines.
  std::int32_t height;
  double framesPerSecond;
  TVideoSystem system;
  const char* codec;
  const char* audioFormatText;
};

class RecordOnFixtures : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordOnFixtures, GivesTheLayoutSystemAspectAndSoundOfTheFile) {
  KELVANE_REQUIRE_FFMPEG();
  // This skip covers every case, including the one made by CopyIntoAvi without dvgrab.
  if (!test::DvgrabAvailable()) GTEST_SKIP() << "dvgrab is not installed";
  const RecordCase& c = GetParam();
  const ScratchFolder folder;
  const auto file = folder / "clip.avi";
  c.make(file);
  // The record is made from the path alone and reads the file while it is being made.
  const TaviFichier record(Q(file));
  EXPECT_TRUE(record.isDv());
  EXPECT_EQ(record.dvType(), c.dvType);
  EXPECT_EQ(record.interleavedType2(), c.interleavedType2);
  EXPECT_EQ(record.imageText().toStdString(), c.imageText);
  EXPECT_EQ(record.aspectText().toStdString(), c.aspectText);
  // DV pictures are 720 wide in both systems, so the width is not a case field.
  EXPECT_EQ(record.width(), 720);
  EXPECT_EQ(record.height(), c.height);
  EXPECT_DOUBLE_EQ(record.framesPerSecond(), c.framesPerSecond);
  EXPECT_EQ(record.system(), c.system);
  EXPECT_EQ(record.codec().toStdString(), c.codec);
  EXPECT_EQ(record.audioFormatText().toStdString(), c.audioFormatText);
  EXPECT_GT(record.frameCount(), 0u);
  EXPECT_FALSE(record.durationText().isEmpty());
}

// Type 1 comes from dvgrab's "dv1", and type 2 from "dv2" or a plain copy. The interleaved file
// with an extra sound stream is the only case whose interleavedType2 is true. At 32 kHz the sound
// text shows "12(16) bits" instead of "16 bits".
INSTANTIATE_TEST_SUITE_P(
    Layouts, RecordOnFixtures,
    testing::Values(
        RecordCase{"Type1Pal", [](const auto& file) { test::DvgrabAvi(MakeDvFixture(Pal()), "dv1", file); }, 1, false,
                   "720 x 576 (Pal", " 4x3)", 540, 25.0, TVideoSystem::Pal625_50, "dvsd", "48000Hz 16 bits  stéréo"},
        RecordCase{"Type1PalWide", [](const auto& file) { test::DvgrabAvi(MakeDvFixture(Pal(true)), "dv1", file); }, 1,
                   false, "720 x 576 (Pal", " 16x9)", 405, 25.0, TVideoSystem::Pal625_50, "dvsd",
                   "48000Hz 16 bits  stéréo"},
        RecordCase{"Type2Ntsc", [](const auto& file) { test::CopyIntoAvi(MakeDvFixture(Ntsc()), file); }, 2, false,
                   "720 x 480 (NTSC", " 4x3)", 540, 29.97, TVideoSystem::Ntsc525_60, "dvsd",
                   "48000Hz 16 bits  stéréo"},
        RecordCase{"Type2PalByDvgrab", [](const auto& file) { test::DvgrabAvi(MakeDvFixture(Pal()), "dv2", file); }, 2,
                   false, "720 x 576 (Pal", " 4x3)", 540, 25.0, TVideoSystem::Pal625_50, "dvsd",
                   "48000Hz 16 bits  stéréo"},
        RecordCase{"InterleavedWithExtraSound",
                   [](const auto& file) { test::WriteInterleavedWithExtraSound(MakeDvFixture(Pal()), true, file); }, 2,
                   true, "720 x 576 (Pal", " 4x3)", 540, 25.0, TVideoSystem::Pal625_50, "dvsd",
                   "48000Hz 16 bits  stéréo"},
        RecordCase{"Pal32kHz", [](const auto& file) { test::DvgrabAvi(MakeDvFixture(Pal(false, 32000)), "dv1", file); },
                   1, false, "720 x 576 (Pal", " 4x3)", 540, 25.0, TVideoSystem::Pal625_50, "dvsd",
                   "32000Hz 12(16) bits  stéréo"}),
    [](const testing::TestParamInfo<RecordCase>& param) { return std::string(param.param.name); });

// A type 1 NTSC file gives the exact 30000/1001 rate, whereas the type 2 NTSC case above expects
// 29.97; EXPECT_DOUBLE_EQ tells the two apart.
TEST(Record, NtscType1FramesPerSecondIsTheExactDvRate) {
  KELVANE_REQUIRE_FFMPEG();
  if (!test::DvgrabAvailable()) GTEST_SKIP() << "dvgrab is not installed";
  const ScratchFolder folder;
  test::DvgrabAvi(MakeDvFixture(Ntsc()), "dv1", folder / "ntsc.avi");
  const TaviFichier record(Q(folder / "ntsc.avi"));
  EXPECT_EQ(record.dvType(), 1u);
  EXPECT_EQ(record.system(), TVideoSystem::Ntsc525_60);
  EXPECT_DOUBLE_EQ(record.framesPerSecond(), 30000.0 / 1001.0);
  EXPECT_EQ(record.imageText(), QStringLiteral("720 x 480 (NTSC"));
  EXPECT_EQ(record.dvVideoAuxSource() & 0x200000u, 0u);
}

// Datecode and timecode come from the first frame. The datecode key lists year to second as
// fourteen digits, and the timecode text uses dots between its fields. The time keys are followed
// by the lower-cased name and path.
TEST(Record, DatecodeTimecodeAndTheirKeysComeFromTheFirstFrame) {
  KELVANE_REQUIRE_FFMPEG();
  const ScratchFolder folder;
  const auto file = folder / "Dated.AVI";
  test::CopyIntoAvi(MakeDvFixture(Pal()), file);
  const TaviFichier record(Q(file));
  ASSERT_TRUE(record.isDv());
  const DateTimeFields fields = DecodeDateTime(record.datecode());
  EXPECT_EQ(fields.year, 2005);
  EXPECT_EQ(fields.month, 12);
  EXPECT_EQ(fields.day, 24);
  EXPECT_EQ(fields.hour, 18);
  EXPECT_EQ(fields.minute, 30);
  EXPECT_EQ(record.datecodeKey(), QStringLiteral("20051224183000"));
  EXPECT_EQ(record.datecodeText(), QString::fromStdString(FormatDateTime(" ddddd tt", record.datecode(),
                                                                         *UserRegionalSettings())));
  EXPECT_EQ(record.timecodeText(), QStringLiteral("01.02.03.04"));
  const QString nameAndPath = (record.fileName() + record.fullPath()).toLower();
  EXPECT_EQ(record.sortKey(SortIndexDatecode()), QStringLiteral("20051224183000") + nameAndPath);
  EXPECT_EQ(record.sortKey(SortIndexTimecode()), QStringLiteral("01.02.03.04") + nameAndPath);
  // "%.12lld" pads the duration to twelve digits, so 4000000 becomes "000004000000" and keys sort
  // as numbers.
  EXPECT_EQ(record.sortKey(SortIndexDuree()),
            QString::asprintf("%.12lld", static_cast<long long>(record.duration())) + nameAndPath);
  // The extension is lower-cased from "Dated.AVI", while baseName keeps the name's case.
  EXPECT_EQ(record.extension(), QStringLiteral(".avi"));
  EXPECT_EQ(record.baseName(), QStringLiteral("Dated"));
  // Unlike the time keys, the alpha and extension keys append the full path as it is; only the
  // path key is wholly lower-cased.
  EXPECT_EQ(record.sortKey(SortIndexAlpha()), QStringLiteral("dated.avi") + record.fullPath());
  EXPECT_EQ(record.sortKey(SortIndexExtension()), QStringLiteral(".avi") + record.fullPath());
  EXPECT_EQ(record.sortKey(SortIndexPath()), record.fullPath().toLower());
  EXPECT_EQ(record.frameCount(), 10u);
  // 10 frames at 25 frames per second is 0.4 s, which is 4000000 at ten million units per second.
  EXPECT_EQ(record.duration(), 4000000);
}

// Files that are not DV, or not readable as AVI: the marker texts and keys.
struct MarkerCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* datecodeText;
  const char* timecodeText;
  const char* datecodeKey;
  const char* codec;
  const char* imageText;
  const char* audioFormatText;
};

class RecordMarkers : public testing::TestWithParam<MarkerCase> {};

// An AVI that reads but is not DV shows "-" texts and one key marker. A file that is not an AVI,
// or is empty, shows empty texts, "N/A" and a different key marker. The two kinds therefore get
// distinct keys.
TEST_P(RecordMarkers, KeepTheTextsAndKeyOfWhatCouldBeRead) {
  KELVANE_REQUIRE_FFMPEG();
  const MarkerCase& c = GetParam();
  const ScratchFolder folder;
  const auto file = folder / "file.avi";
  c.make(file);
  const TaviFichier record(Q(file));
  EXPECT_FALSE(record.isDv());
  EXPECT_EQ(record.dvType(), 0u);
  EXPECT_EQ(record.datecodeText().toStdString(), c.datecodeText);
  EXPECT_EQ(record.timecodeText().toStdString(), c.timecodeText);
  EXPECT_EQ(record.datecodeKey().toStdString(), c.datecodeKey);
  EXPECT_EQ(record.codec().toStdString(), c.codec);
  EXPECT_EQ(record.imageText().toStdString(), c.imageText);
  EXPECT_EQ(record.audioFormatText().toStdString(), c.audioFormatText);
  EXPECT_EQ(record.system(), TVideoSystem::Unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordMarkers,
    testing::Values(
        MarkerCase{"NotDv",
                   [](const auto& file) {
                     // An MJPEG picture with a mono 44.1 kHz sound gives the "MJPG" codec, "320 x
                     // 240" and a mono sound text.
                     test::FfmpegAvi("-f lavfi -i testsrc=size=320x240:rate=25:duration=0.4 -f lavfi -i "
                                     "sine=duration=0.4:sample_rate=44100 -c:v mjpeg -c:a pcm_s16le",
                                     file);
                   },
                   "-", "-", "þ", "MJPG", "320 x 240", "44100Hz 16 bits  mono"},
        MarkerCase{"FourChannels",
                   [](const auto& file) {
                     // A four-channel silent sound is shown as stereo with the channel count in
                     // parentheses; "-t 0.4" bounds anullsrc, which otherwise never ends.
                     test::FfmpegAvi("-f lavfi -i testsrc=size=320x240:rate=25:duration=0.4 -f lavfi -i "
                                     "anullsrc=channel_layout=4.0:sample_rate=48000 -t 0.4 -c:v mjpeg -c:a pcm_s16le",
                                     file);
                   },
                   "-", "-", "þ", "MJPG", "320 x 240", "48000Hz 16 bits  stéréo (4)"},
        MarkerCase{"NotAnAvi", [](const auto& file) { test::WriteWholeFile(file, test::Bytes(4000, 'x')); }, "", "",
                   "ÿ", "", "N/A", "N/A"},
        MarkerCase{"EmptyFile", [](const auto& file) { test::WriteWholeFile(file, {}); }, "", "", "ÿ", "", "N/A",
                   "N/A"}),
    [](const testing::TestParamInfo<MarkerCase>& param) { return std::string(param.param.name); });

// A file with only a sound stream has no picture fields: "N/A" image text, an empty codec, and
// zero rate and width.
TEST(Record, SoundOnlyAviHasNoPictureAndAMillisecondDuration) {
  KELVANE_REQUIRE_FFMPEG();
  const ScratchFolder folder;
  const auto file = folder / "sound.avi";
  test::FfmpegAvi("-f lavfi -i sine=duration=1.25:sample_rate=48000 -c:a pcm_s16le", file);
  const TaviFichier record(Q(file));
  EXPECT_EQ(record.imageText(), QStringLiteral("N/A"));
  EXPECT_EQ(record.codec(), QString());
  EXPECT_EQ(record.framesPerSecond(), 0.0);
  EXPECT_EQ(record.width(), 0);
  EXPECT_EQ(record.audioFormatText(), QStringLiteral("48000Hz 16 bits  mono"));
  // 96000 bytes per second is 48000 samples × 2 bytes × 1 channel.
  EXPECT_EQ(record.audioCodecText(), QStringLiteral("PCM 96000 octets/s"));
  // The millisecond form of the sound's own length (60000 samples at 48 kHz), not the frame form of
  // files with pictures, and not a length in frame periods of the main header (0 here).
  EXPECT_EQ(record.audioDurationText(), QStringLiteral("1s 250ms"));
  // The same key marker as the readable non-DV files in RecordMarkers.
  EXPECT_EQ(record.datecodeKey(), QStringLiteral("þ"));
}

// The file is still DV, and its timecode is still read, but without date packs the datecode is 0
// and both its text and key are "N/A".
TEST(Record, DvWithoutDatePacksHasNoDatecode) {
  KELVANE_REQUIRE_FFMPEG();
  const ScratchFolder folder;
  // The raw DV is written first and then copied into an AVI container.
  test::WriteDvWithoutDatePacks(MakeDvFixture(Pal()), true, folder / "raw.dv");
  test::CopyIntoAvi(folder / "raw.dv", folder / "undated.avi");
  const TaviFichier record(Q(folder / "undated.avi"));
  EXPECT_TRUE(record.isDv());
  EXPECT_EQ(record.datecodeText(), QStringLiteral("N/A"));
  EXPECT_EQ(record.datecodeKey(), QStringLiteral("N/A"));
  EXPECT_EQ(record.datecode(), 0.0);
  EXPECT_EQ(record.timecodeText(), QStringLiteral("01.02.03.04"));
}

TEST(Record, RealCamcorderFramesInThreeContainers) {
  for (const char* name : {"containers/sony_good_quality_type1-001.avi", "containers/sony_good_quality_type2_dvgrab-001.avi",
                           "containers/sony_good_quality_type2_ffmpeg.avi"}) {
    SCOPED_TRACE(name);
    KELVANE_REQUIRE_SAMPLE(sample, name);
    const TaviFichier record(Q(sample));
    EXPECT_TRUE(record.isDv());
    // The layout is known from the file name: names with "type1" must give 1, the others 2.
    EXPECT_EQ(record.dvType(), std::string(name).find("type1") != std::string::npos ? 1u : 2u);
    EXPECT_EQ(record.system(), TVideoSystem::Ntsc525_60);
    EXPECT_EQ(record.imageText(), QStringLiteral("720 x 480 (NTSC"));
    EXPECT_EQ(record.aspectText(), QStringLiteral(" 4x3)"));
    EXPECT_EQ(record.datecodeKey(), QStringLiteral("20240708195558"));
    EXPECT_EQ(record.timecodeText(), QStringLiteral("00.00.02.17"));
    // The interleaved stream carries both stereo pairs of the 4-channel recording; the type 2
    // files hold only the first pair as a sound stream.
    const bool type1 = std::string(name).find("type1") != std::string::npos;
    EXPECT_EQ(record.audioFormatText(),
              type1 ? QStringLiteral("32000Hz 12(16) bits  stéréo (4)") : QStringLiteral("32000Hz 12(16) bits  stéréo"));
    EXPECT_EQ(record.frameCount(), 5u);
    // The samples' own permissions depend on the checkout: the read-only flag is seen on a copy
    // whose write bits the test sets itself.
    const ScratchFolder folder;
    const auto copy = folder / "copy.avi";
    std::filesystem::copy_file(sample, copy);
    for (const bool writable : {false, true}) {
      // 0444 clears every write bit, 0644 gives the owner write access; readOnly must follow them.
      ASSERT_EQ(chmod(copy.c_str(), writable ? 0644 : 0444), 0);
      // A new record on each pass, so the flag is read after that pass's chmod.
      const TaviFichier copied(Q(copy));
      EXPECT_TRUE(copied.isDv());
      EXPECT_EQ(copied.readOnly(), !writable) << "writable " << writable;
    }
  }
}

// The video codec field is set to "CDVC" so the record must retry with "dvsd". It must still read
// the file as type 1 DV with its datecode, while leaving the bytes, the handler and the
// modification time as they were.
TEST(Record, CodecRetryProbesWithDvsdAndLeavesTheFileAsItWas) {
  KELVANE_REQUIRE_FFMPEG();
  const ScratchFolder folder;
  const auto file = folder / "cdvc.avi";
  // A type 1 AVI built from the raw DV of the PAL fixture.
  test::WriteWholeFile(file, test::Type1AviFromRawDv(test::ReadWholeFile(MakeDvFixture(Pal()))));
  ASSERT_TRUE(WriteVideoCodec(file.string(), MakeFourCC("CDVC")));
  // An old modification time, to see that the retry does not leave its own.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // A byte-for-byte snapshot to compare with after the record has been made.
  const auto before = test::ReadWholeFile(file);

  const TaviFichier record(Q(file));
  EXPECT_TRUE(record.isDv());
  EXPECT_EQ(record.dvType(), 1u);
  EXPECT_EQ(record.datecodeKey(), QStringLiteral("20051224183000"));
  EXPECT_EQ(record.codec(), QStringLiteral("dvsd"));  // the probe's compression, seen through "dvsd"
  EXPECT_EQ(test::ReadWholeFile(file), before);
  // The handler in the file itself still says "CDVC", so the "dvsd" seen through codec() lives
  // only in the record.
  EXPECT_EQ(ReadVideoHandler(file.string()), MakeFourCC("CDVC"));
  struct stat facts {};
  ASSERT_EQ(stat(file.c_str(), &facts), 0);
  // The modification time set above is still there, so the retry did not write to the file.
  EXPECT_EQ(facts.st_mtim.tv_sec, 1000000000);
}

// A missing path does not throw: it gives an empty record with an empty sort key and the same "-"
// text and key marker as a readable non-DV file.
TEST(Record, MissingPathGivesAnEmptyRecord) {
  const TaviFichier record(QStringLiteral("/nonexistent/folder/clip.avi"));
  EXPECT_TRUE(record.isEmpty());
  EXPECT_EQ(record.sortKey(SortIndexAlpha()), QString());
  EXPECT_EQ(record.datecodeText(), QStringLiteral("-"));
  EXPECT_EQ(record.datecodeKey(), QStringLiteral("þ"));
}

// Unlike a missing path, a path that exists but cannot be opened as a file, here a named pipe,
// makes the constructor throw FileOpenError.
TEST(Record, AFileThatCannotBeOpenedRaisesItsError) {
  const ScratchFolder folder;
  const auto pipe = folder / "pipe.avi";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_THROW(TaviFichier{Q(pipe)}, FileOpenError);
}

// 6000000000 bytes is 1 × 4294967296 + 1705032704, so the high half is 1 and the low half is
// 1705032704. The size key is sixteen hex digits of each half, "0000000000000001" then
// "0000000065a0bc00", followed by the lower-cased path.
TEST(Record, SizeHalvesAndTailleKeyOfAFileAbove4GB) {
  const ScratchFolder folder;
  const auto file = folder / "Big.avi";
  const std::uint64_t size = 6ull * 1000 * 1000 * 1000;
  {
    // The stream's scope ends here so the empty file is closed before resize_file grows it.
    std::ofstream create(file);
  }
  std::filesystem::resize_file(file, size);
  const TSRFichier record(Q(file));
  EXPECT_EQ(record.sizeHigh(), 1u);
  EXPECT_EQ(record.sizeLow(), static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
  EXPECT_EQ(record.size(), size);
  EXPECT_EQ(record.sortKey(SortIndexTaille()),
            QStringLiteral("0000000000000001") + QString::asprintf("%.16x", static_cast<unsigned>(size & 0xFFFFFFFFu)) +
                record.fullPath().toLower());
  EXPECT_TRUE(record.sortKey(SortIndexModify()).endsWith(record.fullPath().toLower()));
  // The modify key is a fourteen-digit time followed by the path, so its length is 14 plus the
  // path's length.
  EXPECT_EQ(record.sortKey(SortIndexModify()).size(), 14 + record.fullPath().size());
  EXPECT_EQ(record.sortKey(SortIndexDatecode()), QString());  // not a key this class knows
}

TEST(Record, FileTimesAreTheLocalTimesOfTheFileSystem) {
  const ScratchFolder folder;
  const auto file = folder / "times.avi";
  test::WriteWholeFile(file, {1, 2, 3});
  // 2010-06-15 12:34:56 local time.
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 110 and 5 are the year and month of the comment
  // above.
  local.tm_year = 110;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_min = 34;
  local.tm_sec = 56;
  // -1 lets mktime decide whether summer time applies, so the stamp is the given local wall-clock
  // time.
  local.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&local);
  // utimensat takes the access time first and the modification time second; access is set one
  // minute earlier so the two cannot be mistaken for each other.
  const struct timespec times[2] = {{stamp - 60, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const TSRFichier record(Q(file));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", record.lastWriteTime()), "2010-06-15 12:34:56");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", record.lastAccessTime()), "2010-06-15 12:33:56");
  EXPECT_GT(record.creationTime(), 0.0);
  EXPECT_EQ(record.sortKey(SortIndexModify()), QStringLiteral("20100615123456") + record.fullPath().toLower());
  EXPECT_EQ(record.sizeLow(), 3u);
}

// A companion is a file beside the video with the same base name and an .scn or .srt extension;
// each record sees only its own.
TEST(Record, CompanionsAreTheScnAndSrtFilesBesideIt) {
  const ScratchFolder folder;
  test::WriteWholeFile(folder / "a.avi", {});
  test::WriteWholeFile(folder / "a.scn", {});
  test::WriteWholeFile(folder / "b.avi", {});
  test::WriteWholeFile(folder / "b.srt", {});
  const TaviFichier withScn(Q(folder / "a.avi"));
  const TaviFichier withSrt(Q(folder / "b.avi"));
  EXPECT_TRUE(withScn.hasScn());
  EXPECT_FALSE(withScn.hasSrt());
  EXPECT_FALSE(withSrt.hasScn());
  EXPECT_TRUE(withSrt.hasSrt());
}

// The new path is never created, so retarget changes only the path parts and the path-based keys
// without reading the file again. The datecode key stays as it was.
TEST(Record, RetargetRenewsPathPartsAndPathKeysOnly) {
  const ScratchFolder folder;
  test::WriteWholeFile(folder / "old.avi", {});
  TaviFichier record(Q(folder / "old.avi"));
  const QString oldDatecodeKey = record.sortKey(SortIndexDatecode());
  const QString newPath = Q(folder / "New Name.AVI");
  record.retarget(newPath);
  EXPECT_EQ(record.fullPath(), newPath);
  EXPECT_EQ(record.fileName(), QStringLiteral("New Name.AVI"));
  EXPECT_EQ(record.baseName(), QStringLiteral("New Name"));
  EXPECT_EQ(record.extension(), QStringLiteral(".avi"));
  EXPECT_EQ(record.sortKey(SortIndexAlpha()), QStringLiteral("new name.avi") + newPath);
  EXPECT_EQ(record.sortKey(SortIndexPath()), newPath.toLower());
  EXPECT_TRUE(record.sortKey(SortIndexTaille()).endsWith(newPath.toLower()));
  EXPECT_TRUE(record.sortKey(SortIndexModify()).endsWith(newPath.toLower()));
  EXPECT_EQ(record.sortKey(SortIndexDatecode()), oldDatecodeKey);
}

// A path without an extension gains one. A dot in a folder name is not taken as an extension, and
// only the last extension of "b.c.avi" is replaced.
TEST(Record, ReplaceExtension) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {{"/a/b.avi", "/a/b.scn"}, {"/a/b", "/a/b.scn"}, {"/a.d/b", "/a.d/b.scn"}, {"/a/b.c.avi", "/a/b.c.scn"}};
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceExtension(QString::fromLatin1(c.path), QStringLiteral(".scn")).toStdString(), c.expected);
}

}  // namespace
}  // namespace kelvane
