// The RIFF structure report: layout, decoded headers and faults, on byte fixtures and on real files.
#include "formats/riff_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "formats/markup_text.h"
#include "formats/riff_chunk.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// Pins the report's clock to one fixed moment, so the analysis-time line compares equal on every
// run. The dereference requires TryEncodeDateTime to accept these fields.
RiffReportOptions FixedOptions() {
  RiffReportOptions options;
  options.now = *TryEncodeDateTime(2026, 12, 12, 9, 5, 7, 0);
  return options;
}

// Reads the fixture from memory under a made-up path. Its file name appears in the title line, and
// the full path appears in the closing lines.
RiffReport Report(const Bytes& bytes, const RiffReportOptions& options = FixedOptions()) {
  MemoryByteSource source(bytes);
  return BuildRiffReport(source, "/videos/fixture.avi", options);
}

// Removes the markup tags so that lines can be compared as a reader sees them; markup is checked
// separately through HasMarkupLineContaining.
std::vector<std::string> PlainLines(const RiffReport& report) {
  std::vector<std::string> lines;
  for (const auto& line : report.lines) lines.push_back(MarkupToPlainText(line));
  return lines;
}

// Matches a whole line exactly, including the indentation of four spaces per nesting level.
bool HasLine(const RiffReport& report, const std::string& plain) {
  const auto lines = PlainLines(report);
  return std::find(lines.begin(), lines.end(), plain) != lines.end();
}

// Searches the raw markup lines for a substring, which lets a test check colour and style tags
// without spelling out the whole line.
bool HasMarkupLineContaining(const RiffReport& report, const std::string& part) {
  return std::any_of(report.lines.begin(), report.lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A centred title line as it reads once the tags are gone.
std::string Title(int level, const std::string& text, char fill) {
  // Uses the same centring as the report: four spaces per level, then (50 - prefix - text width) /
  // 2 fill on each side, never below zero. For example, level 3 with "(Entrelacé)" gives a
  // 12-space prefix and (50 - 23) / 2 = 13 dashes on each side. The sum is signed so that text
  // wider than 50 gives zero fill instead of wrapping.
  const std::string prefix(static_cast<std::size_t>(level) * 4, ' ');
  const long long half = (50 - static_cast<long long>(prefix.size() + WideLength(text))) / 2;
  const std::string padding(static_cast<std::size_t>(std::max(half, 0LL)), fill);
  return prefix + padding + text + padding;
}

TEST(RiffReport, WholeReportOfASmallFile) {
  // The sizes in the expected lines follow from this layout. The hdrl LIST holds 4 + 8 + 56 = 0x44
  // bytes. The RIFF form holds 4 + (8 + 0x44) + (8 + 3 + 1 pad) = 0x5C bytes, so the pad byte of
  // the odd JUNK body counts in the form's size.
  const Bytes file = Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0))}), Chunk("JUNK", Bytes(3, 0))});
  // The program's name and version are not fixed, so this line's centring is computed here instead
  // of written out.
  const std::string avec = "avec " + ProgramNameAndVersion();
  const std::string avecPadding((50 - WideLength(avec)) / 2, ' ');
  const std::vector<std::string> expected = {
      "--------------------------------------------------",
      "",
      "********  En-tête du fichier fixture.avi  ********",
      "",
      "         analysée le 12/12/2026 à 9:05:07         ",
      avecPadding + avec + avecPadding,
      "",
      "----------------Début du RIFF Avi----------------",
      "",
      "RIFF  0000005C",
      "AVI ",
      "    LIST  00000044",
      "    hdrl",
      "        avih  00000038",
      "",
      "        -------- Début du AVI Main Header --------",
      "        MicroSecPerFrame = 0",
      "        MaxBytesPerSec = 0",
      "        PaddingGranularity = 0",
      "        Flags = 00000000",
      "        TotalFrames = 0",
      "        InitialFrames = 0",
      "        Streams = 0",
      "        SuggestedBufferSize = 0",
      "        Width = 0",
      "        Height = 0",
      "        Reserved0 = 00000000",
      "        Reserved1 = 00000000",
      "        Reserved2 = 00000000",
      "        Reserved3 = 00000000",
      "        --------- Fin du AVI Main Header ---------",
      "",
      "    JUNK  00000003",
      "",
      "---------------- Fin de l'en-tête ----------------",
      "               /videos/fixture.avi               ",
      "",
      "--------------------------------------------------",
  };
  // The whole report is compared line by line, so any change to layout, spacing or wording in the
  // builder fails here.
  const RiffReport report = Report(file);
  EXPECT_EQ(PlainLines(report), expected);
  EXPECT_FALSE(report.cancelled);
  EXPECT_FALSE(report.unexpectedEnd);
  // Titles are bold blue.
  EXPECT_EQ(report.lines[7], "<B><COLOR Blue>----------------Début du RIFF Avi----------------</COLOR></B>");
}

// The 100 zero bytes after the form are reported as 0x64 bytes of junk, in red, and do not count
// as an unexpected end.
TEST(RiffReport, JunkAfterTheLastFormIsCounted) {
  const Bytes file = Concat({SmallType2Avi(), Bytes(100, 0)});
  const RiffReport report = Report(file);
  EXPECT_TRUE(HasLine(report, ">>> Il y a 00000064 octets de déchets à la fin du fichier"));
  EXPECT_TRUE(HasMarkupLineContaining(report, "<COLOR Red>>>> Il y a 00000064"));
  EXPECT_FALSE(report.unexpectedEnd);
}

TEST(RiffReport, OverlongListIsFlaggedThenReadToTheEnd) {
  Bytes file = Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0))}), List("INFO", {Chunk("ISFT", Bytes{'K', 0})})});
  // Offset 16 is the hdrl LIST's size field: the RIFF header takes offsets 0 to 11, and the LIST
  // identifier sits at 12.
  PutLE32(file, 16, 0x1000);  // the hdrl list claims 4096 bytes
  const RiffReport report = Report(file);
  EXPECT_TRUE(HasLine(report, "    >>> Mauvaise longueur du chunk:"));
  // Declared 0x1000, and from its body to the end of the RIFF form: 0x58 - 12 - 8 = 0x4C... as the file holds it.
  const std::uint64_t left = file.size() - 20;
  // %.8llX gives eight upper-case hex digits, the same format the report uses for chunk sizes.
  char expected[64];
  std::snprintf(expected, sizeof expected, "    >>> 00001000 au lieu de %.8llX", static_cast<unsigned long long>(left));
  EXPECT_TRUE(HasLine(report, expected)) << expected;
  // The walk went on inside the list up to the end of the file.
  EXPECT_TRUE(HasLine(report, "        avih  00000038"));
  // The INFO list is 4 + 8 + 2 = 0x0E bytes. It appears at the second level because hdrl's
  // overlong claim swallows it.
  EXPECT_TRUE(HasLine(report, "        LIST  0000000E"));  // the INFO list, now inside hdrl
}

TEST(RiffReport, DeepNestingIsReportedNotFollowed) {
  const std::string tooDeep =
      ">>> Listes imbriquées sur plus de " + std::to_string(kMaxRiffNesting) + " niveaux: la suite de cette liste n'est pas lue";
  struct Case {
    int depth;
    bool innermostShown;
  };
  // Twenty thousand levels in a quarter of a megabyte once took gigabytes and the stack.
  for (const Case c : {Case{kMaxRiffNesting - 2, true}, Case{kMaxRiffNesting, false}, Case{20000, false}}) {
    SCOPED_TRACE(c.depth);
    const RiffReport report = Report(NestedLists(c.depth, Chunk("JUNK", Bytes(2, 0))));
    const auto lines = PlainLines(report);
    // The line count stays small at every depth, so the walk stops at the limit instead of
    // emitting one line per level.
    EXPECT_LT(lines.size(), 200u);
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with("JUNK  00000002"); }),
              c.innermostShown);
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(tooDeep); }),
              !c.innermostShown);
    EXPECT_FALSE(report.unexpectedEnd);
    // Even when the walk gives up on nesting, the closing rule of 50 dashes is still written.
    EXPECT_EQ(lines.back(), std::string(50, '-'));
  }
}

TEST(RiffReport, OddChunkPadByteIsSkipped) {
  // The second JUNK is reported at its own size only if the pad byte after the 5-byte body is
  // skipped.
  const Bytes file = Riff("AVI ", {Chunk("JUNK", Bytes(5, 0x20)), Chunk("JUNK", Bytes(2, 0))});
  const RiffReport report = Report(file);
  EXPECT_TRUE(HasLine(report, "    JUNK  00000005"));
  EXPECT_TRUE(HasLine(report, "    JUNK  00000002"));
  EXPECT_FALSE(report.unexpectedEnd);
}

TEST(RiffReport, StreamFormatsAreDecodedByStreamType) {
  // A type-1 file's iavs stream format is decoded as DV auxiliary fields, never as a bitmap
  // header.
  const RiffReport type1 = Report(SmallType1Avi());
  EXPECT_TRUE(HasLine(type1, Title(3, "(Entrelacé)", '-')));
  EXPECT_TRUE(HasLine(type1, "            FourccType = iavs"));
  EXPECT_TRUE(HasLine(type1, "            DVAAuxSrc = 00000000"));
  EXPECT_FALSE(HasLine(type1, "            biSize = 0"));

  // A type-2 file gives a bitmap header whose DVINFO follows the 72-byte format, plus an audio
  // stream format.
  const RiffReport type2 = Report(SmallType2Avi());
  EXPECT_TRUE(HasLine(type2, "            biWidth = 720"));
  EXPECT_TRUE(HasLine(type2, "            biCompression = dvsd"));
  EXPECT_TRUE(HasLine(type2, "            DVAAuxCtl = 22222222"));  // the DVINFO after a 72-byte format
  EXPECT_TRUE(HasLine(type2, "            SamplesPerSec = 48000"));
  EXPECT_TRUE(HasLine(type2, "            BlockAlign = 4"));

  // A bare bitmap header with no DVINFO: decoding must end at its last field and print no DV
  // auxiliary values.
  const Bytes noDvInfo = Riff("AVI ", {List("hdrl", {List("strl", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25)),
                                                                   Chunk("strf", BitmapInfoHeader(720, 576, "dvsd", false))})})});
  const RiffReport bare = Report(noDvInfo);
  EXPECT_TRUE(HasLine(bare, "            biClrImportant = 0"));
  EXPECT_FALSE(HasMarkupLineContaining(bare, "DVAAuxSrc"));
}

TEST(RiffReport, IndexHeadersAndInfoTexts) {
  // This builds an index chunk's body. wLongsPerEntry is at offset 0, the index type byte at 3,
  // nEntriesInUse at 4, dwChunkId at 8, and qwBaseOffset as two little-endian halves at 12 and 16.
  // The halves are expected to read back as 0123456789ABCDEF.
  Bytes indexHeader(24, 0);
  PutLE16(indexHeader, 0, 4);
  indexHeader[3] = 0;
  PutLE32(indexHeader, 4, 3);
  PutText(indexHeader, 8, "00dc");
  PutLE32(indexHeader, 12, 0x89ABCDEF);
  PutLE32(indexHeader, 16, 0x01234567);
  const Bytes file = Riff("AVI ", {List("INFO", {Chunk("ISFT", Bytes{'L', 'a', 'v', 'f', '5', '9', 0})}),
                                   Chunk("ix00", indexHeader), Chunk("idx1", Bytes(16 * 3, 0))});
  const RiffReport report = Report(file);
  EXPECT_TRUE(HasLine(report, "        Lavf59"));
  EXPECT_TRUE(HasMarkupLineContaining(report, "<i><COLOR Green>Lavf59</COLOR></i>"));
  EXPECT_TRUE(HasLine(report, "    wLongsPerEntry = 0004"));
  EXPECT_TRUE(HasLine(report, "    nEntriesInUse = 00000003"));
  EXPECT_TRUE(HasLine(report, "    dwChunkId = 00dc"));
  EXPECT_TRUE(HasLine(report, "    qwBaseOffset = 0123456789ABCDEF"));
  EXPECT_TRUE(HasLine(report, Title(1, "Début d'un OldIndex", '-')));
}

TEST(RiffReport, TruncatedFileEndsWithUnexpectedEnd) {
  // Three trailing bytes are too short for a chunk header. This is what must set unexpectedEnd and
  // produce the red end-of-file title.
  Bytes file = Concat({SmallType2Avi(), Bytes{'R', 'I', 'F'}});
  const RiffReport report = Report(file);
  EXPECT_TRUE(report.unexpectedEnd);
  EXPECT_TRUE(HasMarkupLineContaining(report, "<B><COLOR Red>"));
  EXPECT_TRUE(HasLine(report, Title(0, "Fin du fichier inattendue", ' ')));
  EXPECT_EQ(PlainLines(report).back(), std::string(50, '-'));

  // Cut anywhere: the report always gets its closing lines and never reads past the end.
  const Bytes whole = SmallType2Avi();
  // Cuts at every seventh byte, starting at zero. Each cut must still end with the 50-dash rule.
  for (std::size_t size = 0; size < whole.size(); size += 7) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const RiffReport partial = Report(cut);
    EXPECT_EQ(PlainLines(partial).back(), std::string(50, '-')) << size;
  }
}

TEST(RiffReport, CancelStopsTheWalk) {
  std::atomic<bool> cancel{false};
  int events = 0;
  RiffReportOptions options = FixedOptions();
  options.cancel = &cancel;
  // The walk calls pumpEvents repeatedly. On the third call the cancel flag is raised, so the
  // report stops before reaching the video stream format.
  options.pumpEvents = [&] {
    if (++events == 3) cancel = true;
  };
  const RiffReport report = Report(SmallType2Avi(), options);
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(HasLine(report, Title(0, "Annulé par l'utilisateur", '-')));
  EXPECT_FALSE(HasLine(report, "            biWidth = 720"));
}

TEST(RiffReport, MissingFileGivesAnEmptyReport) {
  // An unopenable file gives no lines at all, not even the framing rules that a truncated file
  // still gets.
  EXPECT_TRUE(BuildRiffReport("/nonexistent/kelvane.avi", FixedOptions()).lines.empty());
}

TEST(RiffReport, RealFilesReportEveryStream) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"containers/sony_good_quality_type1-001.avi",
       {"            FourccType = iavs", "            FourccHandler = dvsd", "            dwChunkId = 00__",
        "    LIST  0009A5EC", "    movi"}},
      {"containers/sony_good_quality_type2_dvgrab-001.avi",
       {"            biCompression = dvsd", "            SamplesPerSec = 32000", "            Rate = 30000"}},
      {"containers/sony_good_quality_type2_ffmpeg.avi",
       {"            biWidth = 720", "            biHeight = 480", "        Lavf59.27.100"}},
  };
  // Each sample must give a report with no unexpected end, no junk line, and each listed line.
  for (const Case& c : cases) {
    KELVANE_REQUIRE_SAMPLE(path, c.file);
    const RiffReport report = BuildRiffReport(path.string(), FixedOptions());
    EXPECT_FALSE(report.unexpectedEnd) << c.file;
    for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(report, line)) << c.file << ": " << line;
    EXPECT_FALSE(HasMarkupLineContaining(report, "déchets")) << c.file;
  }
}

}  // namespace
}  // namespace kelvane
