// kelvane-cli on the scene, subtitle and text commands: what they write, what they ask before replacing a file, the failures they tell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return ShellQuote(path.string()); }

std::string Environment(const fs::path& home) {
  return "HOME=" + ShellQuote(home.string()) + " XDG_CONFIG_HOME=" + ShellQuote((home / "config").string()) + " ";
}

// kelvane-cli with its preferences kept in `home` (never the user's own); standard input is empty,
// so that a question is answered by cancelling.
CommandResult Cli(const fs::path& home, const std::string& arguments) {
  return RunCommand(Environment(home) + ShellQuote(CliPath().string()) + " " + arguments + " </dev/null");
}

// The same with no file allowed to grow beyond 512 bytes, the signal of that limit ignored: a write
// that fails part way, as on a full disk. What kelvane-cli prints on both outputs comes back in
// `standardOutput` (through a pipe, which the limit does not touch), its exit status in `exitStatus`.
CommandResult CliOnAFullDisk(const fs::path& home, const std::string& arguments) {
  const std::string script = "exec 2>&1; trap '' XFSZ; ulimit -f 1; " + Environment(home) + ShellQuote(CliPath().string()) +
                             " " + arguments + " </dev/null; echo \"exit status: $?\"";
  CommandResult result = RunCommand("sh -c " + ShellQuote(script));
  const std::string marker = "exit status: ";
  const std::size_t at = result.standardOutput.rfind(marker);
  result.exitStatus = at == std::string::npos ? -1 : std::stoi(result.standardOutput.substr(at + marker.size()));
  return result;
}

std::string Text(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// 4 s of PAL from 2005-06-12 14:05:33, timecode from 00:00:10:00, moved a day on at frames 25 and
// 75: three recordings of 25, 50 and 25 frames.
const std::vector<std::uint8_t>& ThreeRecordings() {
  static const std::vector<std::uint8_t> raw = [] {
    DvFixtureOptions options;
    options.seconds = 4;
    options.creationTime = "2005-06-12T14:05:33Z";
    options.timecode = "00:00:10:00";
    std::vector<std::uint8_t> bytes = ReadWholeFile(MakeDvFixture(options));
    EXPECT_TRUE(ShiftRecordingDates(bytes, 25, 1.0));
    EXPECT_TRUE(ShiftRecordingDates(bytes, 75, 1.0));
    return bytes;
  }();
  return raw;
}

// A type 2 AVI (DV video and PCM sound streams) of `raw` at `path`.
fs::path Type2(const fs::path& path, const std::vector<std::uint8_t>& raw) {
  const fs::path rawPath = path.string() + ".dv";
  WriteWholeFile(rawPath, raw);
  CopyIntoAvi(rawPath, path);
  fs::remove(rawPath);
  return path;
}

// One part of an office package, as the unzip program reads it.
std::string PackagePart(const fs::path& package, const std::string& part) {
  return RunCommand("unzip -p " + Quoted(package) + " " + ShellQuote(part)).standardOutput;
}

bool UnzipAvailable() { return RunCommand("command -v unzip").exitStatus == 0; }

TEST(CliSceneExports, EveryDocumentShowsTheScenesDurations) {
  KELVANE_REQUIRE_FFMPEG();
  if (!UnzipAvailable()) GTEST_SKIP() << "unzip is not on PATH";
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
  ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(video)).exitStatus, 0);
  // The scene file holds frames only: the durations come from the video's rate when the scenes
  // are exported (25, 50 and 25 frames at 25 per second).
  struct Case {
    const char* command;
    const char* settings;
    const char* written;
    const char* part;  // the package part holding the scenes; empty for a text file
  };
  const Case cases[] = {
      {"ExporterScenesTexte", "", "a_scn.txt", ""},
      {"ExporterScenesCalc", "", "a.ods", "content.xml"},
      {"ExporterScenesWriter", "", "a.odt", "content.xml"},
      {"ExporterScenesExcel", "--set ExcelFormat=0", "a.xlsx", "xl/worksheets/sheet1.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult result = Cli(home.path(), std::string("run ") + c.settings + " " + c.command + " " + Quoted(video));
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const fs::path written = folder / c.written;
    ASSERT_TRUE(fs::exists(written)) << result.standardError;
    const std::string content = *c.part ? PackagePart(written, c.part) : Text(written);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.find("??"), std::string::npos) << content;
    EXPECT_NE(content.find("1s 00fr"), std::string::npos) << content;
    EXPECT_NE(content.find("2s 00fr"), std::string::npos) << content;
  }
}

TEST(CliSceneExports, TheTextListEndsWithItsFooter) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
  ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(video)).exitStatus, 0);
  const CommandResult result = Cli(home.path(), "run ExporterScenesTexte " + Quoted(video));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const std::vector<std::string> lines = Lines(Text(folder / "a_scn.txt"));
  // Header (10 lines and an empty one), three scene lines, then the footer.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[11], "  1, 0:00:00:00, 0:00:00:24, 1s 00fr,  12/06/2005 14:05:33, 00.00.10.00, , ");
  EXPECT_EQ(lines[12].substr(0, 37), "  2, 0:00:01:00, 0:00:02:24, 2s 00fr,");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "//--------------------------------------------------");
  EXPECT_EQ(lines[16].rfind("// Terminé le ", 0), 0u) << lines[16];
  EXPECT_NE(lines[16].find(" à "), std::string::npos) << lines[16];
  EXPECT_EQ(lines[17], "//--------------------------------------------------");
  EXPECT_EQ(lines[18], "");  // the last line ends with CR LF too
}

TEST(CliSceneExports, TheQuestionNamesTheWorkbookThatIsWritten) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
  ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(video)).exitStatus, 0);
  const fs::path workbook = folder / "a.xlsx";
  WriteWholeFile(workbook, {'o', 'l', 'd'});
  const std::vector<std::string> before = Names(folder.path());

  // Today's format: the question is about a.xlsx; cancelling it keeps that file and writes no other.
  const CommandResult asked = Cli(home.path(), "run --set ExcelFormat=0 ExporterScenesExcel " + Quoted(video));
  EXPECT_NE(asked.standardError.find("Voulez-vous écraser le fichier existant " + workbook.string() + " ?"),
            std::string::npos)
      << asked.standardError;
  EXPECT_EQ(Text(workbook), "old");
  EXPECT_EQ(Names(folder.path()), before);

  const CommandResult refused = Cli(home.path(), "run --no --set ExcelFormat=0 ExporterScenesExcel " + Quoted(video));
  EXPECT_EQ(refused.exitStatus, 0) << refused.standardError;
  EXPECT_EQ(Text(workbook), "old");
  EXPECT_EQ(Names(folder.path()), before);

  // Accepted: that very file is replaced, nothing numbered appears.
  const CommandResult accepted = Cli(home.path(), "run --yes --set ExcelFormat=0 ExporterScenesExcel " + Quoted(video));
  EXPECT_EQ(accepted.exitStatus, 0) << accepted.standardError;
  EXPECT_EQ(Text(workbook).substr(0, 2), "PK");
  EXPECT_EQ(Names(folder.path()), before);
}

TEST(CliSceneCommands, TheQuestionIsAboutTheFileBesideTheVideo) {
  KELVANE_REQUIRE_FFMPEG();
  // The scene file, the subtitles and the text list go beside the video even when conversions go
  // to another folder: it is that file, the user's, that the question protects.
  struct Case {
    const char* command;
    const char* extra;
    const char* written;
  };
  const Case cases[] = {
      {"CreerScnByContenu", "", "a.scn"},        {"CreerScnByDate", "", "a.scn"},
      {"CreerScnByIntervalle", "--param 1", "a.scn"}, {"CreerSrt", "", "a.srt"},
      {"ExporterScenesTexte", "", "a_scn.txt"},
  };
  ScratchFolder sceneSource;
  ScratchFolder home;
  const fs::path sceneVideo = Type2(sceneSource / "a.avi", ThreeRecordings());
  ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(sceneVideo)).exitStatus, 0);
  const std::vector<std::uint8_t> scenes = ReadWholeFile(sceneSource / "a.scn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchFolder folder;
    fs::create_directory(folder / "converted");
    const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
    if (std::string(c.written) != "a.scn") WriteWholeFile(folder / "a.scn", scenes);
    WriteWholeFile(folder / c.written, {'o', 'l', 'd'});
    const std::string settings = "--set SameFolder=false --set DossierSave=" + Quoted((folder / "converted").string() + "/");
    const CommandResult asked =
        Cli(home.path(), "run " + settings + " " + c.command + " " + c.extra + " " + Quoted(video));
    EXPECT_NE(asked.standardError.find("Voulez-vous écraser le fichier existant " + (folder / c.written).string() + " ?"),
              std::string::npos)
        << asked.standardError;
    EXPECT_EQ(Text(folder / c.written), "old");
    const CommandResult refused =
        Cli(home.path(), "run --no " + settings + " " + c.command + " " + c.extra + " " + Quoted(video));
    EXPECT_EQ(refused.exitStatus, 0) << refused.standardError;
    EXPECT_EQ(Text(folder / c.written), "old");
    EXPECT_TRUE(fs::is_empty(folder / "converted"));
  }
}

TEST(CliSubtitles, FollowTheSuperimposeModeAndTheTemplates) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder home;
  struct Case {
    const char* name;
    std::string settings;
    const char* firstSubtitle;
  };
  const Case cases[] = {
      {"dates", "--set WhatIncrust=0", "1\r\n00:00:00,000 --> 00:00:01,000\r\n12/06/2005\r\n14:05:33\r\n\r\n"},
      {"timecode", "--set WhatIncrust=1", "1\r\n00:00:00,000 --> 00:00:00,040\r\n \r\n0:00:10:00\r\n\r\n"},
      {"personal templates", "--set WhatIncrust=2 --set " + ShellQuote("IncrustPerso1=Vacances %F") + " --set IncrustPerso2=%T",
       "1\r\n00:00:00,000 --> 00:00:00,040\r\nVacances a\r\n0:00:10:00\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
    const CommandResult result = Cli(home.path(), "run " + c.settings + " CreerSrt " + Quoted(video));
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string subtitles = Text(folder / "a.srt");
    EXPECT_EQ(subtitles.substr(0, std::string(c.firstSubtitle).size()), c.firstSubtitle) << subtitles.substr(0, 200);
  }
}

TEST(CliFailures, WritesThatFailPartWayAreToldAndTheUsersFileIsKept) {
  KELVANE_REQUIRE_FFMPEG();
  struct Case {
    const char* command;
    const char* extra;
    const char* written;
    const char* message;  // the command's error message, before the video's path
  };
  const Case cases[] = {
      {"CreerScnByDate", "", "a.scn", "Erreur pendant la création d'un fichier scn pour "},
      {"CreerScnByIntervalle", "--param 1", "a.scn", "Erreur pendant la création d'un fichier scn pour "},
      {"CreerSrt", "--set WhatIncrust=1", "a.srt", "Erreur pendant la création d'un fichier srt pour "},
      {"ExporterScenesTexte", "", "a_scn.txt", "Erreur pendant l'exportation des scènes en texte"},
      {"ExporterScenesCalc", "", "a.ods", "Erreur pendant l'exportation des scènes de "},
  };
  ScratchFolder home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchFolder root;
    // A long folder name makes the scene file (which holds the video's path twice) and the text
    // list larger than the limit.
    const fs::path folder = root / std::string(180, 'd');
    fs::create_directory(folder);
    const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
    if (std::string(c.written) != "a.scn") {
      ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(video)).exitStatus, 0);
    }
    WriteWholeFile(folder / c.written, {'o', 'l', 'd'});
    const std::vector<std::string> before = Names(folder);
    const CommandResult result = CliOnAFullDisk(home.path(), std::string("run --yes ") + c.extra + " " + c.command + " " + Quoted(video));
    EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
    const std::string& said = result.standardOutput;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    // The second line: the file and the system's reason.
    EXPECT_NE(said.find((folder / c.written).string() + " : Fichier trop gros"), std::string::npos) << said;
    EXPECT_EQ(Text(folder / c.written), "old");
    EXPECT_EQ(Names(folder), before);  // no temporary left behind
  }
}

TEST(CliFailures, TheListExportTellsWhyItWroteNothing) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const fs::path video = Type2(folder / std::string(200, 'v').append(".avi"), ThreeRecordings());
  const fs::path list = folder / "liste.csv";
  WriteWholeFile(list, {'o', 'l', 'd'});
  const std::vector<std::string> before = Names(folder.path());
  // The long name three times on a line: more than the limit.
  const CommandResult full = CliOnAFullDisk(
      home.path(), "run ExportCSV --set Selected=FileName,FileName,ShortName --param " + Quoted(list) + " " + Quoted(video));
  EXPECT_EQ(full.exitStatus, 1) << full.standardOutput;
  EXPECT_NE(full.standardOutput.find("Erreur pendant l'exportation de la liste des vidéos vers " + list.string()),
            std::string::npos)
      << full.standardOutput;
  EXPECT_NE(full.standardOutput.find(list.string() + " : Fichier trop gros"), std::string::npos) << full.standardOutput;
  EXPECT_EQ(Text(list), "old");
  EXPECT_EQ(Names(folder.path()), before);

  // A file stands where the folder should be (which even root cannot write into).
  const fs::path notAFolder = folder / "not_a_folder";
  WriteWholeFile(notAFolder, {'n'});
  const CommandResult refused = Cli(home.path(), "run ExportCSV --param " + Quoted(notAFolder / "x.csv") + " " + Quoted(video));
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.standardError.find((notAFolder / "x.csv").string() + " : N'est pas un dossier"), std::string::npos)
      << refused.standardError;
}

TEST(CliFailures, AFolderThatCannotBeWrittenIsTold) {
  KELVANE_REQUIRE_FFMPEG();
  // Root writes into read-only folders: as root the program runs as the unprivileged "nobody".
  const bool asRoot = ::geteuid() == 0;
  if (asRoot && RunCommand("command -v setpriv").exitStatus != 0) GTEST_SKIP() << "setpriv is not on PATH";
  const std::string user = asRoot ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  struct Case {
    const char* command;
    const char* written;
  };
  const Case cases[] = {{"CreerScnByDate", "a.scn"}, {"CreerSrt", "a.srt"}};
  ScratchFolder home;
  if (asRoot) {
    ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchFolder folder;
    const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                       fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    const CommandResult result = RunCommand(Environment(home.path()) + user + ShellQuote(CliPath().string()) + " run " +
                                            c.command + " " + Quoted(video) + " </dev/null");
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1) << result.standardError;
    EXPECT_NE(result.standardError.find((folder / c.written).string() + " : Permission non accordée"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"a.avi"});
  }
}

TEST(CliFailures, ADamagedSceneFileIsToldByTheCut) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder home;
  ScratchFolder source;
  const fs::path sourceVideo = Type2(source / "a.avi", ThreeRecordings());
  ASSERT_EQ(Cli(home.path(), "run CreerScnByDate " + Quoted(sourceVideo)).exitStatus, 0);
  const std::vector<std::uint8_t> scenes = ReadWholeFile(source / "a.scn");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> scn;
    std::vector<std::string> cut;  // the scenes still cut: those read before the damage
  };
  const Case cases[] = {
      {"not a scene file", std::vector<std::uint8_t>(40, 'x'), {}},
      {"cut in its last record", std::vector<std::uint8_t>(scenes.begin(), scenes.end() - 5),
       {"a_scene_1.avi", "a_scene_2.avi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path video = Type2(folder / "a.avi", ThreeRecordings());
    WriteWholeFile(folder / "a.scn", c.scn);
    const CommandResult result = Cli(home.path(), "run CutScenes " + Quoted(video));
    EXPECT_EQ(result.exitStatus, 1) << result.standardError;
    EXPECT_NE(result.standardError.find("Erreur pendant le découpage en scènes de " + video.string()), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find((folder / "a.scn").string() + " : Fichier de scènes incomplet ou endommagé"),
              std::string::npos)
        << result.standardError;
    std::vector<std::string> expected = {"a.avi", "a.scn"};
    expected.insert(expected.end(), c.cut.begin(), c.cut.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder.path()), expected);
  }
}

TEST(CliIncrust, TheDefaultFontIsWhiteArial16) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  ScratchFolder home;
  const CommandResult settings = Cli(home.path(), "settings");
  EXPECT_NE(settings.standardOutput.find("IncrustFont=Arial 16pt\n"), std::string::npos) << settings.standardOutput;
  // A black picture: only the burnt-in date can be bright.
  const fs::path raw = folder / "black.dv";
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i color=c=black:s=720x576:r=25:d=0.2 -f lavfi -i "
                       "sine=d=0.2:sample_rate=48000 -ac 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le "
                       "-metadata creation_time=2005-06-12T14:05:33Z -f dv " +
                       Quoted(raw))
                .exitStatus,
            0);
  const fs::path video = folder / "a.avi";
  CopyIntoAvi(raw, video);
  const CommandResult burnt = Cli(home.path(), "run Incruster " + Quoted(video));
  ASSERT_EQ(burnt.exitStatus, 0) << burnt.standardError;
  const CommandResult grey = RunCommand("ffmpeg -v error -i " + Quoted(folder / "a_in.avi") +
                                        " -frames:v 1 -f rawvideo -pix_fmt gray -");
  ASSERT_EQ(grey.exitStatus, 0) << grey.standardError;
  ASSERT_EQ(grey.standardOutput.size(), 720u * 576u);
  int bright = 0;
  int top = 576;
  int bottom = -1;
  for (std::size_t i = 0; i < grey.standardOutput.size(); ++i) {
    if (static_cast<unsigned char>(grey.standardOutput[i]) < 200) continue;
    ++bright;
    top = std::min(top, static_cast<int>(i / 720));
    bottom = std::max(bottom, static_cast<int>(i / 720));
  }
  EXPECT_GT(bright, 200);
  // Two lines of a 16-point font (21 pixels a line on the picture), not more.
  EXPECT_LT(bottom - top, 2 * 30) << top << " " << bottom;
}

}  // namespace
}  // namespace kelvane
