// kelvane-cli info end to end: folders, playlists and files through the opener, sorted by datecode.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Quotes the built program's path because RunCommand takes one shell string, so a path with spaces
// or shell characters still reaches the program as one word.
std::string Cli() { return ShellQuote(test::CliPath().string()); }

// A 0.2 s DV clip whose creation time becomes its datecode, the value the listing sorts by.
test::DvFixtureOptions Dated(const char* when) {
  test::DvFixtureOptions options;
  options.seconds = 0.2;
  options.creationTime = when;
  return options;
}

// B_2005.AVI sits in a subfolder with an upper-case extension and an upper-case name, yet its
// earlier datecode puts it first; not_avi.avi holds a single byte, so it has no datecode and comes
// after both dated files; skipped.mov is left out because a folder walk keeps only .avi files.
TEST(InfoCommand, SortsByDatecodeAndReportsEveryFile) {
  KELVANE_REQUIRE_FFMPEG();
  if (!std::filesystem::exists(test::CliPath())) GTEST_SKIP() << "kelvane-cli is not built";
  const test::ScratchFolder folder;
  std::filesystem::create_directories(folder / "tree/sub");
  test::CopyIntoAvi(test::MakeDvFixture(Dated("2006-05-01T10:00:00Z")), folder / "tree/a_2006.avi");
  test::CopyIntoAvi(test::MakeDvFixture(Dated("2005-12-24T18:30:00Z")), folder / "tree/sub/B_2005.AVI");
  test::WriteWholeFile(folder / "tree/not_avi.avi", {'x'});
  test::WriteWholeFile(folder / "tree/skipped.mov", {'x'});
  const test::CommandResult text = RunCommand(Cli() + " info " + ShellQuote((folder / "tree").string()));
  ASSERT_EQ(text.exitStatus, 0) << text.standardError;
  // Each block opens with "File: <name>", so the positions of these lines in the output give the
  // order of the records.
  const auto first = text.standardOutput.find("File: B_2005.AVI");
  const auto second = text.standardOutput.find("File: a_2006.avi");
  const auto third = text.standardOutput.find("File: not_avi.avi");
  ASSERT_NE(first, std::string::npos) << text.standardOutput;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(text.standardOutput.find("skipped.mov"), std::string::npos);
  // Codec and Image lines are adjacent in a block; the copied fixture reports DV type 2 in PAL.
  EXPECT_NE(text.standardOutput.find("Codec: dvsd (type 2)\nImage: 720 x 576 (Pal 4x3)\n"), std::string::npos);
  // With Qt's own event dispatcher instead of GLib's, the wait for the opening still ends with it.
  const test::CommandResult withoutGlib =
      RunCommand("QT_NO_GLIB=1 timeout -k 5 60 " + Cli() + " info " + ShellQuote((folder / "tree").string()));
  // The timeout kills the program after 60 s, then forcibly 5 s later, so a wait that never ends
  // gives a non-zero status instead of hanging; the output must match the GLib run exactly.
  EXPECT_EQ(withoutGlib.exitStatus, 0);
  EXPECT_EQ(withoutGlib.standardOutput, text.standardOutput);

  const test::CommandResult json = RunCommand(Cli() + " info --json " + ShellQuote((folder / "tree/a_2006.avi").string()) +
                                              " " + ShellQuote((folder / "tree/skipped.mov").string()));
  ASSERT_EQ(json.exitStatus, 0) << json.standardError;
  const QJsonArray records = QJsonDocument::fromJson(QByteArray::fromStdString(json.standardOutput)).array();
  ASSERT_EQ(records.size(), 2);  // a file named on the command line is listed whatever its extension
  // The datecode key is the creation time as fourteen digits, year first, so a plain string
  // compare sorts by date.
  EXPECT_EQ(records[0].toObject()[QStringLiteral("datecodeKey")].toString(), QStringLiteral("20060501100000"));
  EXPECT_EQ(records[1].toObject()[QStringLiteral("fileName")].toString(), QStringLiteral("skipped.mov"));
}

// A missing file exits with status 1 and names its path on standard error; no argument or an
// unknown option exits with status 2.
TEST(InfoCommand, MissingPathsAndBadOptions) {
  if (!std::filesystem::exists(test::CliPath())) GTEST_SKIP() << "kelvane-cli is not built";
  const test::CommandResult missing = RunCommand(Cli() + " info /nonexistent/clip.avi");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.standardError.find("/nonexistent/clip.avi"), std::string::npos);
  EXPECT_EQ(RunCommand(Cli() + " info").exitStatus, 2);
  EXPECT_EQ(RunCommand(Cli() + " info --bogus x").exitStatus, 2);
}

TEST(InfoCommand, RealSamplesThroughAPlayList) {
  KELVANE_REQUIRE_SAMPLE(sample, "containers/sony_good_quality_type1-001.avi");
  if (!std::filesystem::exists(test::CliPath())) GTEST_SKIP() << "kelvane-cli is not built";
  const test::ScratchFolder folder;
  // The list mixes a comment, a blank line and a wildcard entry with leading and trailing spaces;
  // the entry must be trimmed and expanded into every .avi file beside the sample.
  const std::string list = "# samples\n\n   " + sample.parent_path().string() + "/*.avi  \n";
  test::WriteWholeFile(folder / "samples.txt", std::vector<std::uint8_t>(list.begin(), list.end()));
  const test::CommandResult result = RunCommand(Cli() + " info " + ShellQuote((folder / "samples.txt").string()));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  std::size_t blocks = 0;
  // Each search restarts one character past the previous hit, counting every block that carries
  // this timecode.
  for (std::size_t at = result.standardOutput.find("Timecode: 00.00.02.17"); at != std::string::npos;
       at = result.standardOutput.find("Timecode: 00.00.02.17", at + 1))
    ++blocks;
  // Three files in the sample folder are expected to carry this timecode.
  EXPECT_EQ(blocks, 3u);
  EXPECT_NE(result.standardOutput.find("Image: 720 x 480 (NTSC 4x3)"), std::string::npos);
}

}  // namespace
}  // namespace kelvane
