// kelvane-cli end to end: usage and exit statuses, the per-frame table and the RIFF report.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/dv_frame_builder.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// Only the program path is quoted here. Arguments reach the shell as given, so callers quote their
// own paths, and an empty string runs the program with no arguments.
CommandResult Cli(const std::string& arguments) { return RunCommand(ShellQuote(CliPath().string()) + " " + arguments); }

TEST(Cli, UsageAndExitStatuses) {
  struct Case {
    const char* arguments;
    int status;
    const char* inOutput;
  };
  // Status 2 is a usage error, 1 a file that cannot be read, and 0 a help request answered.
  const Case cases[] = {
      {"", 2, "Usage: kelvane-cli"},
      {"--help", 0, "Usage: kelvane-cli"},
      {"conjure x", 2, "unknown command"},
      {"frames", 2, "give exactly one"},
      {"riff a b", 2, "give exactly one"},
      {"frames /nonexistent/kelvane.dv", 1, "/nonexistent/kelvane.dv"},
      {"riff /nonexistent/kelvane.avi", 1, "/nonexistent/kelvane.avi"},
      {"frames /", 1, "folder"},
      {"frames /proc/self/cmdline", 1, "neither a raw DV stream nor an AVI file"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Cli(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status) << c.arguments;
    // The expected text is looked for in both outputs joined, since the stream it appears on
    // differs from case to case.
    EXPECT_NE((result.standardOutput + result.standardError).find(c.inOutput), std::string::npos)
        << c.arguments << "\n" << result.standardOutput << result.standardError;
  }
}

TEST(Cli, FramesOfBuiltPalStream) {
  ScratchFolder folder;
  // The date, time and timecode packs give the first row's "2005-06-12 14:05:33" and
  // "01:02:03:04". The second frame is built with no packs at all.
  auto first = DvFrameBuilder(12, 0xFF)
                   .subcode(0, 1, 0, DatePack(5, 6, 12))
                   .subcode(0, 1, 1, TimePack(14, 5, 33))
                   .subcode(0, 1, 2, TimecodePack(1, 2, 3, 4))
                   .vaux(0, 5, 10, {0x61, 0x03, 0xFA, 0xFC, 0xFF})
                   .aaux(0, 0, {0x50, 0xD0, 0x00, 0xC0, 0x00})
                   .build();
  auto second = DvFrameBuilder(12, 0xFF).build();
  Bytes file = first;
  file.insert(file.end(), second.begin(), second.end());
  file.insert(file.end(), 1000, 0xFF);  // a cut-short third frame
  WriteWholeFile(folder / "built.dv", file);

  const CommandResult result = Cli("frames " + ShellQuote((folder / "built.dv").string()));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // The columns are frame index, date and time, timecode, aspect, system and audio; "N/A" stands
  // where a frame has no such pack.
  EXPECT_EQ(result.standardOutput,
            "0\t2005-06-12 14:05:33\t01:02:03:04\t16:9\tPAL\t48000Hz/16bit/2ch\n"
            // A frame without an aspect pack keeps the aspect of the frame before it.
            "1\tN/A\tN/A\t16:9\tPAL\tN/A\n");
  // The partial third frame gets no row, and the exit status stays 0; it is only reported on
  // standard error.
  EXPECT_NE(result.standardError.find("frame 2 is cut short"), std::string::npos) << result.standardError;
}

TEST(Cli, FramesOfRealCamcorderStreams) {
  struct Case {
    const char* file;
    std::string output;
  };
  // A truncated sample may list only some frames or none: the last case expects an empty table
  // with status 0.
  const Case cases[] = {
      {"camcorder/sony_good_quality.dv",
       "0\t2024-07-08 19:55:58\t00:00:02:17\t4:3\tNTSC\t32000Hz/12bit/4ch\n"
       "1\t2024-07-08 19:55:58\t00:00:02:18\t4:3\tNTSC\t32000Hz/12bit/4ch\n"
       "2\t2024-07-08 19:55:58\t00:00:02:19\t4:3\tNTSC\t32000Hz/12bit/4ch\n"
       "3\t2024-07-08 19:55:58\t00:00:02:20\t4:3\tNTSC\t32000Hz/12bit/4ch\n"
       "4\t2024-07-08 19:55:58\t00:00:02:21\t4:3\tNTSC\t32000Hz/12bit/4ch\n"},
      {"camcorder/sony_drop_frame.dv", "0\tN/A\tN/A\t4:3\tNTSC\tN/A\n"},
      {"synthetic/ffmpeg_pal_169_truncated.dv", "0\t1970-01-01 00:00:00\t00:00:00:00\t16:9\tPAL\tN/A\n"},
      {"camcorder/exiftool_pal_169_truncated.dv", ""},
  };
  for (const Case& c : cases) {
    KELVANE_REQUIRE_SAMPLE(path, c.file);
    // Prepends the command to the quoted path.
    const CommandResult result = Cli(ShellQuote(path.string()).insert(0, "frames "));
    EXPECT_EQ(result.exitStatus, 0) << c.file << result.standardError;
    EXPECT_EQ(result.standardOutput, c.output) << c.file;
  }
}

TEST(Cli, FramesOfAviFilesMatchTheRawStream) {
  KELVANE_REQUIRE_SAMPLE(raw, "camcorder/sony_good_quality.dv");
  const CommandResult expected = Cli("frames " + ShellQuote(raw.string()));
  ASSERT_EQ(expected.exitStatus, 0);
  // The raw stream must give a five-row table, so the comparisons below are not made against an
  // empty one.
  ASSERT_EQ(std::count(expected.standardOutput.begin(), expected.standardOutput.end(), '\n'), 5);
  // The type 1 file and the two type 2 files, one from dvgrab and one from ffmpeg, must each give
  // exactly the raw stream's table.
  for (const char* file : {"containers/sony_good_quality_type1-001.avi", "containers/sony_good_quality_type2_dvgrab-001.avi",
                           "containers/sony_good_quality_type2_ffmpeg.avi"}) {
    KELVANE_REQUIRE_SAMPLE(path, file);
    const CommandResult result = Cli("frames " + ShellQuote(path.string()));
    EXPECT_EQ(result.exitStatus, 0) << file << result.standardError;
    EXPECT_EQ(result.standardOutput, expected.standardOutput) << file;
  }
  // An AVI without a DV stream is refused with a message naming it.
  ScratchFolder folder;
  // A RIFF with one "auds" stream header and format and a single "00wb" chunk in movi. It is an
  // AVI, yet it has no video stream.
  WriteWholeFile(folder / "audio.avi",
                 Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0)),
                                             List("strl", {Chunk("strh", StreamHeader("auds", "", 1, 8000)),
                                                           Chunk("strf", WaveFormat(1, 8000, 8))})}),
                               List("movi", {Chunk("00wb", Bytes(8, 0))})}));
  const CommandResult refused = Cli("frames " + ShellQuote((folder / "audio.avi").string()));
  // An AVI without DV is an error about the file, status 1, not a usage error.
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.standardError.find("audio.avi: no DV stream"), std::string::npos) << refused.standardError;
}

TEST(Cli, ProbePrintsEveryField) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type1-001.avi");
  const CommandResult result = Cli("probe " + ShellQuote(path.string()));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // ProbeDvInfo is matched without a line end, so only the start of its value is checked.
  for (const char* line : {"StreamCount: 1\n", "HasDvInfo: true\n", "DetectorConnected: true\n",
                           "FirstDatecode: 2024-07-08 19:55:58\n", "FirstTimecode: 00:00:02:17\n",
                           "FirstWideScreen: false\n", "VideoDuration: 1668335\n", "ProbeDvInfo: c000c0c0"})
    EXPECT_NE(result.standardOutput.find(line), std::string::npos) << line;
  // Fifteen lines in all, so no field is dropped or added beyond the eight checked by content.
  EXPECT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'), 15);
  const CommandResult missing = Cli("probe /nonexistent/kelvane.avi");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.standardError.find("/nonexistent/kelvane.avi"), std::string::npos);
}

TEST(Cli, RiffReportAsPlainText) {
  ScratchFolder folder;
  // Ten zero bytes follow the RIFF, and the report gives their count in hexadecimal, 0000000A.
  WriteWholeFile(folder / "small.avi", Concat({SmallType2Avi(), Bytes(10, 0)}));
  const CommandResult result = Cli("riff " + ShellQuote((folder / "small.avi").string()));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  for (const char* line : {"----------------Début du RIFF Avi----------------\n", "            biWidth = 720\n",
                           ">>> Il y a 0000000A octets de déchets à la fin du fichier\n"})
    EXPECT_NE(result.standardOutput.find(line), std::string::npos) << line;
  // The plain-text report must keep no tag, so any "<" fails it.
  EXPECT_EQ(result.standardOutput.find('<'), std::string::npos) << "markup left in the plain text";
}

}  // namespace
}  // namespace kelvane
