// kelvane-cli run, commands and settings end to end: every kind of command on generated files in scratch folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <filesystem>
#include <optional>

#include "formats/avi_index.h"
#include "formats/byte_source.h"
#include "support/dv_pack_reader.h"
#include "support/ffmpeg_fixtures.h"
#include "support/record_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// kelvane-cli with its preferences kept in `home` (never the user's own).
CommandResult Cli(const fs::path& home, const std::string& arguments) {
  // Only HOME and XDG_CONFIG_HOME point into the scratch home; tests that need the trash build
  // their own command line with XDG_DATA_HOME. Standard input from /dev/null makes any overwrite
  // question meet end of input.
  return RunCommand("HOME=" + ShellQuote(home.string()) + " XDG_CONFIG_HOME=" + ShellQuote((home / "config").string()) +
                    " " + ShellQuote(CliPath().string()) + " " + arguments + " </dev/null");
}

std::string Quoted(const fs::path& path) { return ShellQuote(path.string()); }

// 4 s of PAL from 2005-06-12 14:05:33 with timecode 00:00:10:00, moved a day on at frames 25 and 75:
// three recordings.
std::vector<std::uint8_t> ThreeRecordings() {
  // Four seconds of PAL are 100 frames at 25 a second; the two date shifts split them into
  // recordings of 25, 50 and 25 frames, dated 12, 13 and 14 June.
  DvFixtureOptions options;
  options.seconds = 4;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "00:00:10:00";
  std::vector<std::uint8_t> raw = ReadWholeFile(MakeDvFixture(options));
  // EXPECT rather than ASSERT because the helper returns a value; a failed shift still fails the
  // test.
  EXPECT_TRUE(ShiftRecordingDates(raw, 25, 1.0));
  EXPECT_TRUE(ShiftRecordingDates(raw, 75, 1.0));
  return raw;
}

// A type 1 AVI built in memory from the raw DV and written under `name`.
fs::path Type1(const ScratchFolder& folder, const std::string& name, const std::vector<std::uint8_t>& raw) {
  const fs::path path = folder / name;
  WriteWholeFile(path, Type1AviFromRawDv(raw));
  return path;
}

// The raw DV goes to a side file (for "a.avi", "a.avi.dv"), CopyIntoAvi wraps it as type 2, and
// the side file is removed so folder listings see only the AVI.
fs::path Type2(const ScratchFolder& folder, const std::string& name, const std::vector<std::uint8_t>& raw) {
  const fs::path rawPath = folder / (name + ".dv");
  WriteWholeFile(rawPath, raw);
  const fs::path path = folder / name;
  CopyIntoAvi(rawPath, path);
  fs::remove(rawPath);
  return path;
}

// One codec name per line, in stream order; the output is empty when ffprobe finds no stream.
std::string Streams(const fs::path& file) {
  return RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quoted(file)).standardOutput;
}

// Sorted, so comparisons do not depend on the order the directory is read in.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The chunks of the first stream of an AVI file: the DV frames of a type 1 or type 2 file.
std::vector<std::vector<std::uint8_t>> VideoFrames(const fs::path& avi) {
  FileByteSource source(avi.string());
  const AviFileIndex index = AviFileIndex::Read(source);
  std::vector<std::vector<std::uint8_t>> frames;
  // A file whose index cannot be read gives no frames, which the callers' frame count and
  // ASSERT_FALSE then catch.
  if (!index.ok() || index.chunks.empty()) return frames;
  // chunks[0] holds the locations of the first stream's chunks; each is read whole at its offset.
  for (const AviChunkLocation& chunk : index.chunks[0]) {
    std::vector<std::uint8_t> bytes(chunk.size);
    source.readExact(chunk.offset, bytes);
    frames.push_back(std::move(bytes));
  }
  return frames;
}

// "sample rate,channels" of every sound stream, as ffprobe reads them.
std::string SoundFormat(const fs::path& file) {
  // One line per sound stream, so a file with two sound streams gives two lines.
  return RunCommand("ffprobe -v error -select_streams a -show_entries stream=sample_rate,channels -of csv=p=0 " +
                    Quoted(file))
      .standardOutput;
}

TEST(CliRun, EachCommandWritesItsFileBesideTheVideo) {
  KELVANE_REQUIRE_FFMPEG();
  const std::vector<std::uint8_t> raw = ThreeRecordings();
  // What a written video holds: its DV frames read by the independent pack reader, its sound as
  // ffprobe sees it.
  struct Contents {
    std::size_t frames;
    const char* firstDate;      // of the first frame, every area agreeing
    const char* firstTimecode;  // of the first frame
    bool wide;                  // 16:9 said by the first frame's VAUX source control pack
    const char* sound;          // "sample rate,channels"
  };
  // What a command that keeps the content must write: the 100 frames, the fixture's date and
  // timecode, 4:3, and 48 kHz stereo sound.
  constexpr Contents kSame{100, "2005-06-12 14:05:33", "00:00:10:00", false, "48000,2\n"};
  struct Case {
    const char* command;
    const char* extra;  // options before the file
    bool type1;
    const char* written;
    const char* streams;  // ffprobe's codecs, empty: not a media file
    // Defaults let the file-only cases give just command, options, source type, written name and
    // streams.
    int status = 0;
    std::optional<Contents> contents = std::nullopt;  // for the videos written
    bool soundOfTheSource = false;  // the written sound is the source's, sample for sample, as ffmpeg reads both
  };
  // DecalerHoraire's parameter is in days: -0.25 × 24 = -6 hours, so 14:05:33 becomes 08:05:33 and
  // the name takes "(-6h)". ConvertirNTSC writes the same four seconds as 120 frames. The scene
  // and subtitle files have no streams to check.
  const Case cases[] = {
      {"ConvertirDV2", "", true, "a_type2.avi", "dvvideo\npcm_s16le\n", 0, kSame},
      {"ConvertirDV1", "", false, "a_type1.avi", "dvvideo\npcm_s16le\n", 0, kSame},
      {"DecalerHoraire", "--param -0.25", false, "a_(-6h).avi", "dvvideo\npcm_s16le\n", 0,
       Contents{100, "2005-06-12 08:05:33", "00:00:10:00", false, "48000,2\n"}},
      {"Convertir16x9", "", false, "a_16x9.avi", "dvvideo\npcm_s16le\n", 0,
       Contents{100, "2005-06-12 14:05:33", "00:00:10:00", true, "48000,2\n"}},
      {"ConvertirNTSC", "", false, "a_ntsc.avi", "dvvideo\npcm_s16le\n", 0,
       Contents{120, "2005-06-12 14:05:33", "00:00:10:00", false, "48000,2\n"}},
      {"Incruster", "", true, "a_in.avi", "dvvideo\npcm_s16le\n", 0, kSame},
      {"ExtraireAudio", "", false, "a.wav", "pcm_s16le\n", 0, std::nullopt, true},
      {"CreerScnByDate", "", false, "a.scn", ""},
      {"CreerSrt", "", false, "a.srt", ""},
      {"CreerScnByIntervalle", "--param 1", false, "a.scn", ""},
      {"CreerScnByContenu", "", false, "a.scn", ""},
      {"IntroduireDatecode", "--param 38515.5", false, "a_datecode.avi", "dvvideo\npcm_s16le\n", 0,
       Contents{100, "2005-06-12 12:00:00", "00:00:10:00", false, "48000,2\n"}},
      {"Convertir4x3", "", false, "", "", 1},  // already 4:3: not offered (said so), nothing written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchFolder folder;
    ScratchFolder home;
    // ConvertirDV2 and Incruster take a type 1 source; every other case takes a type 2.
    const fs::path video = c.type1 ? Type1(folder, "a.avi", raw) : Type2(folder, "a.avi", raw);
    // Snapshot of the source, compared after the run to show it was left untouched.
    const std::vector<std::uint8_t> before = ReadWholeFile(video);
    // An empty `extra` leaves two spaces in the command line, which the shell ignores.
    const CommandResult result = Cli(home.path(), std::string("run ") + c.command + " " + c.extra + " " + Quoted(video));
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    // A command that writes nothing must leave the folder holding only its source.
    if (!*c.written) {
      EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"a.avi"});
      continue;
    }
    const fs::path written = folder / c.written;
    ASSERT_TRUE(fs::exists(written)) << result.standardError;
    EXPECT_EQ(ReadWholeFile(video), before);  // the source is never touched
    if (*c.streams) {
      EXPECT_EQ(Streams(written), c.streams);
    }
    // 4 s × 48000 samples × 2 channels = 384000 interleaved samples, which must equal the source's
    // as ffmpeg decodes both.
    if (c.soundOfTheSource) {
      EXPECT_EQ(SoundFormat(written), "48000,2\n");
      const std::vector<std::int16_t> samples = FfmpegDecodeAudio(written, 0);
      EXPECT_EQ(samples.size(), 4u * 48000 * 2);
      EXPECT_TRUE(samples == FfmpegDecodeAudio(video, 0));
    }
    // The frames are read through the test's own index and pack reader, independently of the
    // program.
    if (c.contents) {
      const std::vector<std::vector<std::uint8_t>> frames = VideoFrames(written);
      EXPECT_EQ(frames.size(), c.contents->frames);
      ASSERT_FALSE(frames.empty());
      const DvFrameFacts first = FactsOfFrame(frames.front());
      EXPECT_TRUE(first.wellFormed);
      EXPECT_EQ(first.RecordingDate(), c.contents->firstDate);
      EXPECT_EQ(first.firstTimecode.value_or("none"), c.contents->firstTimecode);
      // A missing display-select value counts as -1, so a frame without the pack reads as not
      // wide.
      EXPECT_EQ(first.displaySelect.value_or(-1) == 2, c.contents->wide);
      EXPECT_EQ(SoundFormat(written), c.contents->sound);
    }
    // Only the written file and its source: no temporary file left behind.
    std::vector<std::string> expected{"a.avi", c.written};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder.path()), expected);
  }
}

TEST(CliRun, OtherSourcesAndFileChangingCommands) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  // NTSC to PAL.
  DvFixtureOptions ntsc;
  // One second of NTSC, to be converted to PAL.
  ntsc.system = DvFixtureSystem::Ntsc;
  ntsc.seconds = 1;
  ntsc.creationTime = "2005-06-12T14:05:33Z";
  const fs::path ntscVideo = Type2(folder, "n.avi", ReadWholeFile(MakeDvFixture(ntsc)));
  const CommandResult pal = Cli(home.path(), "run ConvertirPal " + Quoted(ntscVideo));
  EXPECT_EQ(pal.exitStatus, 0) << pal.standardError;
  // Only the first line, the video stream's width and height, is compared: PAL's 720×576.
  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + Quoted(folder / "n_pal.avi"))
                .standardOutput.substr(0, 8),
            "720,576\n");
  // Another codec recompressed to DV type 2.
  const fs::path other = folder / "m.avi";
  // A one-second MJPEG clip with sine sound made by ffmpeg; ASSERT because the recompression check
  // means nothing without it.
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
                       "sine=duration=1 -c:v mjpeg -c:a pcm_s16le " + Quoted(other))
                .exitStatus,
            0);
  const CommandResult recompressed = Cli(home.path(), "run RecompresserDV2 " + Quoted(other));
  EXPECT_EQ(recompressed.exitStatus, 0) << recompressed.standardError;
  // The recompressed copy is named with "_dvtype2" and holds DV video with PCM sound.
  EXPECT_EQ(Streams(folder / "m_dvtype2.avi"), "dvvideo\npcm_s16le\n");

  // Companions go to the trash, a shorter name is found, the file's date follows its datecode.
  DvFixtureOptions options;
  options.seconds = 1;
  options.creationTime = "2005-06-12T14:05:33Z";
  // Named with a "_type2" ending so that PurgerNom later has a suffix to drop and gives fete.avi.
  const fs::path video = Type2(folder, "fete_type2.avi", ReadWholeFile(MakeDvFixture(options)));
  WriteWholeFile(folder / "fete_type2.srt", {'s'});
  // The trash lives under XDG_DATA_HOME, which Cli does not set, so this run names it.
  const std::string homeEnv = "XDG_DATA_HOME=" + ShellQuote((home.path() / "data").string()) + " ";
  EXPECT_EQ(RunCommand(homeEnv + "HOME=" + ShellQuote(home.path().string()) + " " + ShellQuote(CliPath().string()) +
                       " run --yes SupprimerSrt " + Quoted(video))
                .exitStatus,
            0);
  EXPECT_FALSE(fs::exists(folder / "fete_type2.srt"));
  // The removed companion lands in the trash's files folder under the scratch data home.
  EXPECT_TRUE(fs::exists(home.path() / "data" / "Trash" / "files" / "fete_type2.srt"));
  const CommandResult dated = Cli(home.path(), "run --yes DateFichier " + Quoted(video));
  EXPECT_EQ(dated.exitStatus, 0) << dated.standardError;
  // The file time is turned into seconds since the epoch through file_clock::to_sys, then into
  // local time, where the year and the hour must match the fixture's 2005 and 14:05:33.
  const auto written = fs::last_write_time(video);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  EXPECT_EQ(local.tm_year + 1900, 2005);
  EXPECT_EQ(local.tm_hour, 14);
  // Runs on the same file after DateFichier; the file is renamed, not copied, since the old name
  // is gone.
  const CommandResult purged = Cli(home.path(), "run --yes PurgerNom " + Quoted(video));
  EXPECT_EQ(purged.exitStatus, 0) << purged.standardError;
  EXPECT_TRUE(fs::exists(folder / "fete.avi"));
  EXPECT_FALSE(fs::exists(video));
}

TEST(CliRun, ListAndFileCommands) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions options;
  options.seconds = 1;
  options.creationTime = "2005-06-12T14:05:33Z";
  const std::vector<std::uint8_t> raw = ReadWholeFile(MakeDvFixture(options));
  struct Case {
    const char* command;
    const char* options;
    bool listedAfter;   // the file is still in the list printed at the end
    bool existsAfter;   // the file is still in its folder
    const char* scnAfter;  // "" when the .scn companion must be gone
  };
  // ViderListe empties the list but keeps the file; SupprimerFichier removes the file but not its
  // .scn; SupprimerScn removes only the .scn; the last two keep everything.
  const Case cases[] = {
      {"ViderListe", "", false, true, "a.scn"},
      {"SupprimerFichier", "--yes", false, false, "a.scn"},
      {"SupprimerScn", "--yes", true, true, ""},
      {"DecalageHoraire", "--param 1.5", true, true, "a.scn"},
      {"FrequenceVideo", "--yes --param 24", true, true, "a.scn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchFolder folder;
    ScratchFolder home;
    const fs::path video = Type2(folder, "a.avi", raw);
    WriteWholeFile(folder / "a.scn", {'s'});
    // Built by hand so XDG_DATA_HOME points into the scratch home for the trash; the options go
    // before the command's name.
    const CommandResult result =
        RunCommand("XDG_DATA_HOME=" + ShellQuote((home.path() / "data").string()) + " HOME=" + ShellQuote(home.path().string()) +
                   " " + ShellQuote(CliPath().string()) + " run " + c.options + " " + c.command + " " + Quoted(video) +
                   " </dev/null");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The list printed on standard output at the end shows whether the file is still listed.
    EXPECT_EQ(result.standardOutput.find("a.avi") != std::string::npos, c.listedAfter) << result.standardOutput;
    EXPECT_EQ(fs::exists(video), c.existsAfter);
    // A non-empty scnAfter means the companion must still be there.
    EXPECT_EQ(fs::exists(folder / "a.scn"), *c.scnAfter != 0);
  }
  // The new frame rate is written into the headers.
  ScratchFolder folder;
  ScratchFolder home;
  // A fresh folder, since each case's folder is gone with its loop turn.
  const fs::path video = Type2(folder, "a.avi", raw);
  ASSERT_EQ(Cli(home.path(), "run --yes FrequenceVideo --param 24 " + Quoted(video)).exitStatus, 0);
  const std::string rate =
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " + Quoted(video))
          .standardOutput;
  const std::size_t slash = rate.find('/');
  ASSERT_NE(slash, std::string::npos) << rate;
  // ffprobe prints the rate as "numerator/denominator"; their quotient must be within 0.001 of 24.
  EXPECT_NEAR(std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)), 24.0, 0.001) << rate;
}

TEST(CliRun, ScenesAreFoundCutAndExported) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = Type2(folder, "a.avi", ThreeRecordings());
  // The scene file has to exist first: without it CutScenes is offered disabled.
  ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(video)).exitStatus, 0);
  const CommandResult cut = Cli(home.path(), "run CutScenes " + Quoted(video));
  EXPECT_EQ(cut.exitStatus, 0) << cut.standardError;
  for (const char* message : {"la scène 1", "la scène 2", "la scène 3"})
    EXPECT_NE(cut.standardError.find(message), std::string::npos) << cut.standardError;
  const std::string frames = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 ";
  struct Scene {
    const char* file;
    const char* frameCount;
  };
  // The cuts follow the date changes at frames 25 and 75 of 100: 25, 50 and 25 frames.
  for (const Scene& scene : {Scene{"a_scene_1.avi", "25\n"}, Scene{"a_scene_2.avi", "50\n"}, Scene{"a_scene_3.avi", "25\n"}}) {
    ASSERT_TRUE(fs::exists(folder / scene.file)) << scene.file;
    EXPECT_EQ(RunCommand(frames + Quoted(folder / scene.file)).standardOutput, scene.frameCount) << scene.file;
  }
  // The new files are listed after the command, with the video.
  EXPECT_NE(cut.standardOutput.find("a_scene_3.avi"), std::string::npos);

  ASSERT_EQ(Cli(home.path(), "run ExporterScenesTexte " + Quoted(video)).exitStatus, 0);
  const CommandResult calc = Cli(home.path(), "run ExporterScenesCalc " + Quoted(video));
  EXPECT_EQ(calc.exitStatus, 0) << calc.standardError;
  EXPECT_TRUE(fs::exists(folder / "a.ods"));
  const std::vector<std::uint8_t> text = ReadWholeFile(folder / "a_scn.txt");
  const std::string content(text.begin(), text.end());
  // Each scene's date and start timecode: 00:00:10:00 plus 1 s at frame 25 and plus 3 s at frame
  // 75.
  for (const char* expected : {"12/06/2005", "13/06/2005", "14/06/2005", "00.00.10.00", "00.00.11.00", "00.00.13.00"})
    EXPECT_NE(content.find(expected), std::string::npos) << expected << "\n" << content;
}

// A type 2 file whose video stream is interleaved DV: the repair writes a proper type 2 beside it,
// with the DV video and the file's sound stream; a proper type 2 is not offered the repair.
TEST(CliRun, InterleavedType2IsRepaired) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  DvFixtureOptions options;
  options.seconds = 1;
  const fs::path video = folder / "a.avi";
  WriteInterleavedWithExtraSound(MakeDvFixture(options), true, video);
  const std::vector<std::uint8_t> before = ReadWholeFile(video);
  const CommandResult repaired = Cli(home.path(), "run CorrigerType2 " + Quoted(video));
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.standardError;
  // The repaired copy holds DV video and PCM sound, and the folder holds only it and the untouched
  // source.
  EXPECT_EQ(Streams(folder / "a_fixed.avi"), "dvvideo\npcm_s16le\n");
  EXPECT_EQ(ReadWholeFile(video), before);
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"a.avi", "a_fixed.avi"}));

  // Not offered for a proper type 2: said, and not a success.
  const CommandResult again = Cli(home.path(), "run CorrigerType2 " + Quoted(folder / "a_fixed.avi"));
  // A command not offered for the file exits with 1 and says so, writing nothing.
  EXPECT_EQ(again.exitStatus, 1) << again.standardError;
  EXPECT_NE(again.standardError.find("CorrigerType2 is not offered for"), std::string::npos) << again.standardError;
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"a.avi", "a_fixed.avi"}));
}

TEST(CliRun, TheListIsExportedToCsvAndSpreadsheet) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  DvFixtureOptions options;
  options.seconds = 1;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "00:00:10:00";
  const std::vector<std::uint8_t> raw = ReadWholeFile(MakeDvFixture(options));
  std::vector<std::uint8_t> later = raw;
  // Every frame of this copy is moved two days on, so a.avi is dated 14/06/2005, later than b.avi.
  ASSERT_TRUE(ShiftRecordingDates(later, 0, 2.0));
  // Exported in list order (by name, the list's first sort), not by date.
  Type2(folder, "a.avi", later);
  Type1(folder, "b.avi", raw);

  const fs::path csv = folder / "liste.csv";
  const CommandResult exported =
      Cli(home.path(), "run ExportCSV --set Selected=ShortName,CaptureDate,Codec --param " + Quoted(csv) + " " + Quoted(folder.path()));
  ASSERT_EQ(exported.exitStatus, 0) << exported.standardError;
  // The export prints the path it wrote, one per line.
  EXPECT_EQ(exported.standardOutput, csv.string() + "\n");
  const std::vector<std::uint8_t> bytes = ReadWholeFile(csv);
  // CRLF line ends and a header row from the Selected columns, with rows in name order.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "ShortName,CaptureDate,Codec\r\na,14/06/2005,dvsd (type 2)\r\nb,12/06/2005,dvsd (type 1)\r\n");

  // A spreadsheet in today's format, then (with the office suite) an .xls read back by the suite.
  const CommandResult workbook =
      Cli(home.path(), "run exportexcel --set ExcelFormat=0 --param " + Quoted(folder / "liste.xls") + " " + Quoted(folder.path()));
  ASSERT_EQ(workbook.exitStatus, 0) << workbook.standardError;
  EXPECT_EQ(workbook.standardOutput, (folder / "liste.xlsx").string() + "\n");
  // The .xls check runs only when soffice is found on PATH.
  if (!RunCommand("command -v soffice").standardOutput.empty()) {
    const CommandResult old = Cli(home.path(), "run ExportExcel --param " + Quoted(folder / "vieux.xls") + " " + Quoted(folder.path()));
    ASSERT_EQ(old.exitStatus, 0) << old.standardError;
    EXPECT_EQ(old.standardOutput, (folder / "vieux.xls").string() + "\n");
    ScratchFolder converted;
    // soffice gets a scratch HOME so its profile is made there, and converts the workbook to CSV
    // for reading back.
    const CommandResult read = RunCommand("HOME=" + Quoted(converted.path()) + " soffice --headless --convert-to csv --outdir " +
                                          Quoted(converted.path()) + " " + Quoted(folder / "vieux.xls"));
    ASSERT_EQ(read.exitStatus, 0) << read.standardError;
    const std::vector<std::uint8_t> cells = ReadWholeFile(converted / "vieux.csv");
    const std::string table(cells.begin(), cells.end());
    for (const char* expected : {",ShortName,CaptureDate,CaptureTime,Duration,Timecode", ",b,12/06/2005,14:05:33,",
                                 ",a,14/06/2005,14:05:33,", "00.00.10.00"})
      EXPECT_NE(table.find(expected), std::string::npos) << expected << "\n" << table;
  }

  // Errors: no destination, or one that cannot be written (nothing is left behind).
  EXPECT_EQ(Cli(home.path(), "run ExportCSV " + Quoted(folder.path())).exitStatus, 2);
  const CommandResult refused =
      Cli(home.path(), "run ExportExcel --param " + Quoted(folder / "none" / "x.xls") + " " + Quoted(folder.path()));
  // An unwritable destination exits with 1, names the file, and creates no folder on the way.
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.standardError.find("x.xls"), std::string::npos) << refused.standardError;
  EXPECT_FALSE(fs::exists(folder / "none"));
}

TEST(CliRun, ExistingDestinationsAreReplacedOnlyWhenTheUserSaysSo) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = Type1(folder, "a.avi", ThreeRecordings());
  const fs::path destination = folder / "a_type2.avi";
  WriteWholeFile(destination, {1, 2, 3});
  // With --no the existing destination is kept and the run still succeeds.
  const CommandResult refused = Cli(home.path(), "run --no ConvertirDV2 " + Quoted(video));
  EXPECT_EQ(refused.exitStatus, 0) << refused.standardError;
  EXPECT_EQ(ReadWholeFile(destination), (std::vector<std::uint8_t>{1, 2, 3}));
  // Asked on the terminal: end of input cancels.
  const CommandResult asked = Cli(home.path(), "run ConvertirDV2 " + Quoted(video));
  // The question goes to standard error; end of input from /dev/null cancels, so the bytes stay.
  EXPECT_NE(asked.standardError.find("Voulez-vous écraser le fichier existant " + destination.string() + " ?"),
            std::string::npos)
      << asked.standardError;
  EXPECT_EQ(ReadWholeFile(destination), (std::vector<std::uint8_t>{1, 2, 3}));
  // With --yes the placeholder bytes are replaced by a real type 2 file.
  const CommandResult accepted = Cli(home.path(), "run --yes ConvertirDV2 " + Quoted(video));
  EXPECT_EQ(accepted.exitStatus, 0) << accepted.standardError;
  EXPECT_EQ(Streams(destination), "dvvideo\npcm_s16le\n");
}

TEST(CliRun, RenamesFollowTheTemplatesAndMoveCompanions) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions options;
  options.seconds = 1;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "01:02:03:04";
  const std::vector<std::uint8_t> raw = ReadWholeFile(MakeDvFixture(options));
  struct Case {
    const char* command;
    const char* settings;
    const char* expected;
  };
  // The default template ClipDV%D with format "yyyymmdd hh.nn.ss" gives "ClipDV20050612 14.05.33";
  // %N-%D with format yyyy gives "001-2005". DatecodeAvant puts the date first; the timecode is
  // written with dots.
  const Case cases[] = {
      {"Renommer", "", "ClipDV20050612 14.05.33.avi"},
      {"Renommer", "--set TemplateRenommer=%N-%D --set \"FormatRenommerDatecode=yyyy\"", "001-2005.avi"},
      {"AjouterDatecode", "", "a_12_06_2005.avi"},
      {"AjouterDatecode", "--set DatecodeAvant=true", "12_06_2005_a.avi"},
      {"AjouterTimecode", "", "a_01.02.03.04.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.settings);
    ScratchFolder folder;
    ScratchFolder home;
    const fs::path video = Type2(folder, "a.avi", raw);
    // A subtitle companion that must follow the video to its new name.
    WriteWholeFile(folder / "a.srt", {'s'});
    const CommandResult result = Cli(home.path(), std::string("run --yes ") + c.settings + " " + c.command + " " + Quoted(video));
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const fs::path renamed = folder / c.expected;
    EXPECT_TRUE(fs::exists(renamed)) << result.standardError << result.standardOutput;
    EXPECT_FALSE(fs::exists(video));
    fs::path subtitle = renamed;
    subtitle.replace_extension(".srt");
    EXPECT_TRUE(fs::exists(subtitle));
    // Only the new path is printed on standard output.
    EXPECT_EQ(result.standardOutput, renamed.string() + "\n");
  }
}

TEST(CliRun, BadFilesAreReportedOneByOneAndNothingElseIsTouched) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const std::vector<std::uint8_t> raw = ThreeRecordings();
  const fs::path good = Type1(folder, "good.avi", raw);
  std::vector<std::uint8_t> truncated = Type1AviFromRawDv(raw);
  // Cut at half its size, so the AVI ends in the middle of its data.
  truncated.resize(truncated.size() / 2);
  WriteWholeFile(folder / "truncated.avi", truncated);
  WriteWholeFile(folder / "text.avi", std::vector<std::uint8_t>(5000, 'x'));
  const CommandResult result = Cli(home.path(), "run ConvertirDV2 " + Quoted(folder / "text.avi") + " " +
                                                    Quoted(folder / "truncated.avi") + " " + Quoted(good));
  // Bad files are reported and passed over; the run still exits with 0.
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(fs::exists(folder / "good_type2.avi"));
  EXPECT_TRUE(fs::exists(folder / "truncated_type2.avi"));  // what the cut file still holds
  EXPECT_FALSE(fs::exists(folder / "text_type2.avi"));    // not DV: passed over

  // A destination folder that cannot be written (here a file stands where the folder should be,
  // which even root cannot write into): the error names the file, the walk goes on.
  const fs::path notAFolder = folder / "not_a_folder";
  WriteWholeFile(notAFolder, {'n'});
  const auto before = Names(folder.path());
  // SameFolder=false sends the output to DossierSave, here a path under a regular file, which
  // cannot be created.
  const CommandResult refused = Cli(home.path(), "run --set SameFolder=false --set DossierSave=" + Quoted(notAFolder.string() + "/") +
                                                     " ConvertirDV2 " + Quoted(good) + " " + Quoted(folder / "truncated.avi"));
  // Both sources fail, each with its own message, and the run exits with 1.
  EXPECT_EQ(refused.exitStatus, 1);
  for (const fs::path& source : {good, folder / "truncated.avi"})
    EXPECT_NE(refused.standardError.find("Une erreur est survenue pendant la conversion de " + source.string() + " en type 2"),
              std::string::npos)
        << refused.standardError;
  // The folder is as it was: no temporary file, no partial output.
  EXPECT_EQ(Names(folder.path()), before);

  // A file gone between listing and running.
  const CommandResult missing = Cli(home.path(), "run ConvertirDV2 " + Quoted(folder / "gone.avi"));
  // A source that does not exist gives a non-zero status and a message naming it.
  EXPECT_NE(missing.exitStatus, 0);
  EXPECT_NE(missing.standardError.find("gone.avi"), std::string::npos) << missing.standardError;
}

TEST(CliRun, OtherProgramsAreStartedWithTheFile) {
  ScratchFolder folder;
  ScratchFolder home;
  // The space in the name checks the program receives the path as one argument.
  const fs::path video = folder / "a b.avi";
  WriteWholeFile(video, {'x'});
  const fs::path program = folder / "player.sh";
  const fs::path received = folder / "received.txt";
  // The script writes its first argument, unquoted by the shell, into received.txt.
  const std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > " + Quoted(received) + "\n";
  WriteWholeFile(program, std::vector<std::uint8_t>(script.begin(), script.end()));
  fs::permissions(program, fs::perms::owner_all);
  // Without the program the command is not offered.
  EXPECT_NE(Cli(home.path(), "run OpenFichierF3 " + Quoted(video)).exitStatus, 0);
  // FichierF3 names the program; the command returns without waiting for it.
  const CommandResult started = Cli(home.path(), "run --set FichierF3=" + Quoted(program.string()) + " OpenFichierF3 " + Quoted(video));
  EXPECT_EQ(started.exitStatus, 0) << started.standardError;
  // Polls up to 100 × 50 ms, five seconds, for the started program to write its file.
  for (int wait = 0; wait < 100 && !fs::exists(received); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<std::uint8_t> argument = ReadWholeFile(received);
  EXPECT_EQ(std::string(argument.begin(), argument.end()), video.string());
}

TEST(CliCommands, ShowWhatEachFileOffers) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const std::vector<std::uint8_t> raw = ThreeRecordings();
  const fs::path type1 = Type1(folder, "one.avi", raw);
  const fs::path type2 = Type2(folder, "two.avi", raw);
  const CommandResult result = Cli(home.path(), "commands " + Quoted(type1) + " " + Quoted(type2));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string& text = result.standardOutput;
  // Finds the file's heading line, then the first "\tcommand\t" after it, and returns from the
  // command's name to the line's end; empty when either is not found.
  const auto lineOf = [&](const fs::path& file, const std::string& command) {
    const std::size_t start = text.find(file.string() + "\n");
    if (start == std::string::npos) return std::string();
    const std::size_t at = text.find("\t" + command + "\t", start);
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at) - at - 1);
  };
  EXPECT_EQ(lineOf(type1, "ConvertirDV2"), "ConvertirDV2\tenabled\tvisible");
  EXPECT_EQ(lineOf(type1, "ConvertirDV1"), "ConvertirDV1\tdisabled\tvisible");
  EXPECT_EQ(lineOf(type2, "ConvertirDV1"), "ConvertirDV1\tenabled\tvisible");
  EXPECT_EQ(lineOf(type2, "ConvertirPal"), "ConvertirPal\tdisabled\thidden");
  EXPECT_EQ(lineOf(type2, "CutScenes"), "CutScenes\tdisabled\tvisible");  // no scene file yet
  EXPECT_EQ(lineOf(type1, "ConvertirNTSC"), "ConvertirNTSC\tenabled\tvisible");
  EXPECT_EQ(lineOf(type1, "ExtraireAudio"), "ExtraireAudio\tenabled\tvisible");

  // The codec command rewrites the handler in place, and the file stays a DV file of the list.
  const CommandResult patched = Cli(home.path(), "run --yes ModifierCodec --param CDVC " + Quoted(type1));
  ASSERT_EQ(patched.exitStatus, 0) << patched.standardError;
  // The riff listing shows the stream handler now reads CDVC.
  EXPECT_NE(Cli(home.path(), "riff " + Quoted(type1)).standardOutput.find("FourccHandler = CDVC"), std::string::npos);
  const std::string after = Cli(home.path(), "commands " + Quoted(type1)).standardOutput;
  // After the handler change, the type 1 file is still offered ConvertirDV2.
  EXPECT_NE(after.find("\tConvertirDV2\tenabled\tvisible\n"), std::string::npos) << after;
}

TEST(CliSettings, AreStoredForTheNextRun) {
  ScratchFolder home;
  const CommandResult defaults = Cli(home.path(), "settings");
  ASSERT_EQ(defaults.exitStatus, 0) << defaults.standardError;
  // The defaults are printed one "Name=value" per line before anything is stored.
  EXPECT_NE(defaults.standardOutput.find("TemplateRenommer=ClipDV%D\n"), std::string::npos);
  EXPECT_NE(defaults.standardOutput.find("FormatRenommerDatecode=yyyymmdd hh.nn.ss\n"), std::string::npos);
  EXPECT_NE(defaults.standardOutput.find("SameFolder=True\n"), std::string::npos);
  // The key is matched regardless of case, and the stored boolean is printed as False.
  ASSERT_EQ(Cli(home.path(), "settings --set Intervalle=7 --set samefolder=false").exitStatus, 0);
  const CommandResult stored = Cli(home.path(), "settings");
  EXPECT_NE(stored.standardOutput.find("Intervalle=7\n"), std::string::npos) << stored.standardOutput;
  EXPECT_NE(stored.standardOutput.find("SameFolder=False\n"), std::string::npos);
  // The settings are kept in a file under the scratch XDG_CONFIG_HOME.
  EXPECT_TRUE(fs::exists(home.path() / "config" / "Morvik" / "Kelvane.conf"));
  // An unknown setting exits with 2.
  EXPECT_EQ(Cli(home.path(), "settings --set NoSuchSetting=1").exitStatus, 2);
}

}  // namespace
}  // namespace kelvane
