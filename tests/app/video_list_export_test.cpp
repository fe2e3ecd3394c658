// The video list export: column values, the CSV file byte for byte, the spreadsheet's cells and shading.
#include "app/video_list_export.h"
#include "app/video_list_export_actions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <fstream>

#include "framework/action_naming.h"
#include "framework/value_actions.h"
#include "list/video_record.h"
#include "support/ffmpeg_fixtures.h"
#include "support/qt_printers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// The fixtures are two records in a scratch folder. The first is a one-second DV clip made with
// ffmpeg, with a creation time and a timecode, copied into an AVI. The second is a 100-byte file
// of 'x' that only has the .avi suffix.
struct Videos {
  ScratchFolder folder;
  std::unique_ptr<TaviFichier> dated;    // DV type 2, 12/06/2005 14:05:33, timecode 01:02:03:04
  std::unique_ptr<TaviFichier> notDv;    // a file that is not an AVI at all
  Videos() {
    DvFixtureOptions options;
    options.seconds = 1;
    options.creationTime = "2005-06-12T14:05:33Z";
    options.timecode = "01:02:03:04";
    CopyIntoAvi(MakeDvFixture(options), folder / "vacances.avi");
    WriteWholeFile(folder / "notes.avi", std::vector<std::uint8_t>(100, 'x'));
    dated = std::make_unique<TaviFichier>(QString::fromStdString((folder / "vacances.avi").string()));
    notDv = std::make_unique<TaviFichier>(QString::fromStdString((folder / "notes.avi").string()));
  }
};

TEST(VideoListExport, ColumnKeysAndSelection) {
  // ColumnIndex is 1-based and matches the key exactly; an unknown or empty key gives 0.
  EXPECT_EQ(ColumnIndex("ShortName"), 1);
  EXPECT_EQ(ColumnIndex("Timecode"), 17);
  EXPECT_EQ(ColumnIndex("shortname"), 0);  // exact spelling only
  EXPECT_EQ(ColumnIndex(""), 0);
  // The mode keeps the known keys in the order given and drops the rest. ShortName, Timecode and
  // Fps become columns 1, 17 and 11. With columns starting at B, three columns end at D, and the
  // full set ending at R means 17 columns.
  TCSVExportMode mode("/dev/null", {"ShortName", "shortname", "Nope", "Timecode", "Fps"});
  EXPECT_EQ(mode.columns(), (std::vector<int>{1, 17, 11}));
  EXPECT_EQ(mode.lastColumnLetter(), u'D');
  TCSVExportMode all("/dev/null", DefaultSelectedColumns() + DefaultAvailableColumns());
  EXPECT_EQ(all.lastColumnLetter(), u'R');
}

TEST(VideoListExport, ColumnValuesOfDvAndOtherFiles) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  // The values are indexed from zero, so column n is value n-1. ShortName (1) is dv[0], and
  // Timecode (17) is dv[16].
  const auto dv = VideoColumnValues(*videos.dated, QLocale(QLocale::English));
  EXPECT_EQ(dv[0], "vacances");
  EXPECT_EQ(dv[1], QString::fromStdString((videos.folder / "vacances.avi").string()));
  EXPECT_EQ(dv[5], "12/06/2005");
  EXPECT_EQ(dv[6], "14:05:33");
  EXPECT_EQ(dv[7], "dvsd (type 2)");
  EXPECT_EQ(dv[10], "25");
  EXPECT_EQ(dv[13], "");  // no shift
  EXPECT_EQ(dv[14], "");
  EXPECT_EQ(dv[16], "01.02.03.04");
  const auto other = VideoColumnValues(*videos.notDv, QLocale(QLocale::English));
  // A file with no DV date shows " - " for both the capture date and the time. Its size, value 4,
  // is the 100 bytes written.
  EXPECT_EQ(other[5], " - ");
  EXPECT_EQ(other[6], " - ");
  EXPECT_EQ(other[4], "100");

  struct Shift {
    double days;
    const char* text;
    const char* shown;
  };
  // A positive date shift is shown with a "+" in front of the record's shift text. A negative one
  // is shown as it is, and a zero shift shows nothing.
  for (const Shift& shift : {Shift{2, "2 jours 00h 00m 00s", "+2 jours 00h 00m 00s"}, Shift{-0.25, "-6 heures", "-6 heures"},
                             Shift{0, "0 heures", ""}}) {
    videos.dated->setDateShift(shift.days, shift.text);
    EXPECT_EQ(VideoColumnValues(*videos.dated)[13], QString::fromUtf8(shift.shown)) << shift.days;
  }
}

TEST(VideoListExport, SizesAboveFourGigabytesAreExactWithSeparators) {
  ScratchFolder folder;
  const fs::path big = folder / "big.avi";
  { std::ofstream(big) << ""; }
  // 6 GiB is 6 × 1024³ = 6,442,450,944 bytes, beyond 32 bits. The English locale groups the digits
  // with commas.
  fs::resize_file(big, 6ull * 1024 * 1024 * 1024);  // sparse: nothing is written
  const TaviFichier record(QString::fromStdString(big.string()));
  EXPECT_EQ(VideoColumnValues(record, QLocale(QLocale::English))[4], "6,442,450,944");
}

TEST(VideoListExport, CsvFileByteForByte) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  const fs::path csv = videos.folder / "liste.csv";
  TCSVExportMode mode(QString::fromStdString(csv.string()), DefaultSelectedColumns());
  ASSERT_TRUE(ExportVideoList(mode, {videos.dated.get(), videos.notDv.get()}));
  const std::vector<std::uint8_t> bytes = ReadWholeFile(csv);
  // The CSV has a header of column keys, then one line per video. Values are joined by commas with
  // no quoting, and every line ends with CRLF. The durations and the second timecode are taken
  // from the records' own texts.
  const std::string expected =
      "ShortName,CaptureDate,CaptureTime,Duration,Timecode\r\n"
      "vacances,12/06/2005,14:05:33," + videos.dated->durationText().toStdString() + ",01.02.03.04\r\n"
      "notes, - , - ," + videos.notDv->durationText().toStdString() + "," + videos.notDv->timecodeText().toStdString() + "\r\n";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(videos.dated->durationText(), "1s 00fr");

  // No column chosen: an empty file.
  TCSVExportMode none(QString::fromStdString(csv.string()), {"Unknown"});
  ASSERT_TRUE(ExportVideoList(none, {videos.dated.get()}));
  EXPECT_TRUE(ReadWholeFile(csv).empty());
  // A file that cannot be written ends the export without a crash and leaves nothing.
  TCSVExportMode refused(QString::fromStdString((videos.folder / "none" / "x.csv").string()), DefaultSelectedColumns());
  ExportVideoList(refused, {videos.dated.get()});
  EXPECT_FALSE(fs::exists(videos.folder / "none"));
}

TEST(VideoListExport, SpreadsheetRowsStartAtNineAndAlternateTheirShading) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  const fs::path xls = videos.folder / "liste.xls";
  OfficeExportOptions options;
  options.excelFormat = 0;  // today's format: the workbook itself is kept
  TExcelExportMode mode(QString::fromStdString(xls.string()), {"ShortName", "Timecode"}, options);
  ASSERT_TRUE(ExportVideoList(mode, {videos.dated.get(), videos.notDv.get(), videos.dated.get()}));
  // The destination says .xls, but with format 0 the workbook is kept, so the written path takes
  // the .xlsx suffix.
  EXPECT_EQ(mode.writtenPath(), QString::fromStdString((videos.folder / "liste.xlsx").string()));
  // The sheet as a list of "cell=text|style" lines, read with Python's zip and XML modules.
  const std::string script =
      "import sys, zipfile, xml.etree.ElementTree as E\n"
      "z = zipfile.ZipFile(sys.argv[1]); ns = {'s': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}\n"
      "shared = [t.text for t in E.fromstring(z.read('xl/sharedStrings.xml')).iter('{%s}t' % ns['s'])]\n"
      "for c in E.fromstring(z.read('xl/worksheets/sheet1.xml')).iter('{%s}c' % ns['s']):\n"
      "    v = c.find('s:v', ns)\n"
      "    print(c.get('r') + '=' + (shared[int(v.text)] if v is not None else '') + '|' + c.get('s', '0'))\n";
  WriteWholeFile(videos.folder / "read.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const CommandResult cells = RunCommand("python3 " + ShellQuote((videos.folder / "read.py").string()) + " " +
                                         ShellQuote((videos.folder / "liste.xlsx").string()));
  ASSERT_EQ(cells.exitStatus, 0) << cells.standardError;
  const std::string& out = cells.standardOutput;
  // StyleOf finds a cell's line and returns the text between its "|" and the end of the line, or
  // "absent" when the cell is missing.
  const auto styleOf = [&](const std::string& cell) {
    const std::size_t at = out.find(cell + "=");
    return at == std::string::npos ? std::string("absent") : out.substr(out.find('|', at) + 1, out.find('\n', at) - out.find('|', at) - 1);
  };
  EXPECT_NE(out.find("B7=ShortName|"), std::string::npos) << out;
  EXPECT_NE(out.find("C7=Timecode|"), std::string::npos) << out;
  EXPECT_EQ(out.find("B8="), std::string::npos) << out;  // row 8 stays empty
  // The header is on row 7 (kHeaderRow), and the first video lands on row 9.
  EXPECT_NE(out.find("B9=vacances|"), std::string::npos) << out;
  EXPECT_NE(out.find("C9=01.02.03.04|"), std::string::npos) << out;
  EXPECT_NE(out.find("B10=notes|"), std::string::npos) << out;
  EXPECT_NE(out.find("B11=vacances|"), std::string::npos) << out;
  // The first and third videos are shaded alike, the second is not.
  EXPECT_EQ(styleOf("B9"), styleOf("B11"));
  EXPECT_NE(styleOf("B9"), styleOf("B10"));
  EXPECT_NE(styleOf("B7"), styleOf("B9"));
}

// Where the spreadsheet goes: the suffix follows the format written, an older format needs the
// office suite, another file of the written name is never replaced, and nothing half-written stays.
TEST(VideoListExport, SpreadsheetNamesFollowTheFormatWritten) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  const std::string folder = videos.folder.path().string();
  struct Case {
    const char* destination;
    int excelFormat;
    const char* program;
    const char* existing;  // a file already there, or ""
    const char* written;   // "" when nothing may be written
    bool notice;
  };
  // An .xls destination with format 0 is written as .xlsx. A destination that is itself the
  // written name is replaced. A taken .xlsx name gives the _001 variant. A non-zero format with a
  // program that is not found keeps the .xlsx and gives one notice. A missing folder writes
  // nothing.
  const Case cases[] = {
      {"a.xls", 0, "soffice", "", "a.xlsx", false},
      {"b.xlsx", 0, "soffice", "b.xlsx", "b.xlsx", false},  // the destination itself is replaced
      {"c.xls", 0, "soffice", "c.xlsx", "c_001.xlsx", false},
      {"d.xls", 43, "kelvane-no-such-suite", "", "d.xlsx", true},
      {"missing/e.xls", 0, "soffice", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    if (*c.existing) WriteWholeFile(videos.folder / c.existing, {1, 2, 3});
    OfficeExportOptions options;
    options.excelFormat = c.excelFormat;
    options.officeProgram = QString::fromLatin1(c.program);
    QStringList notices;
    options.notice = [&](const QString& text) { notices << text; };
    // The folder's entries are counted before each case, to check afterwards that at most one file
    // appeared.
    const auto before = fs::directory_iterator(videos.folder.path());
    const std::size_t filesBefore = std::distance(before, fs::directory_iterator());
    {
      TExcelExportMode mode(QString::fromStdString(folder + "/" + c.destination), DefaultSelectedColumns(), options);
      EXPECT_EQ(ExportVideoList(mode, {videos.dated.get()}), *c.written != 0);
      EXPECT_EQ(mode.writtenPath(), *c.written ? QString::fromStdString(folder + "/" + c.written) : QString());
      if (!*c.written) {
        EXPECT_FALSE(mode.errorText().isEmpty());
      }
    }
    EXPECT_EQ(notices.size(), c.notice ? 1 : 0) << notices.join(u'\n').toStdString();
    if (c.notice && !notices.isEmpty()) {
      EXPECT_TRUE(notices.front().contains(QStringLiteral("kelvane-no-such-suite"))) << notices.front().toStdString();
    }
    if (*c.written) {
      const std::vector<std::uint8_t> bytes = ReadWholeFile(videos.folder / c.written);
      ASSERT_GE(bytes.size(), 4u);
      // "PK" starts a zip archive, so the file is a whole workbook and not the three placeholder
      // bytes.
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "PK");  // a whole workbook
    }
    // A file that was already there and is not the written name must keep its three bytes.
    if (*c.existing && std::string(c.existing) != c.written) {
      EXPECT_EQ(ReadWholeFile(videos.folder / c.existing), (std::vector<std::uint8_t>{1, 2, 3}));
    }
    // One new file at most, and no hidden staging file left.
    const auto after = fs::directory_iterator(videos.folder.path());
    const std::size_t filesAfter = std::distance(after, fs::directory_iterator());
    EXPECT_EQ(filesAfter, filesBefore + (*c.written && std::string(c.existing) != c.written ? 1 : 0));
  }
}

// The process's locale made French for the time of a test (numbers printed "0,7"), then put back.
class FrenchLocale {
 public:
  // The current locale name is copied into a std::string. This is needed because the pointer
  // setlocale returns may be overwritten by the next setlocale call.
  FrenchLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    // Active_ stays false when fr_FR.UTF-8 is not installed; the test then skips.
    active_ = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
  }
  ~FrenchLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  FrenchLocale(const FrenchLocale&) = delete;
  FrenchLocale& operator=(const FrenchLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

TEST(VideoListExport, SpreadsheetNumbersUseADotWhateverTheLocale) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  const fs::path xlsx = videos.folder / "liste.xlsx";
  {
    const FrenchLocale french;
    if (!french.active())
      GTEST_SKIP() << "the fr_FR.UTF-8 locale is not installed (locale-gen fr_FR.UTF-8): the decimal commas it "
                      "would print cannot be tried";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    // This check proves the locale change reached the C library's number printing before the
    // workbook is written.
    ASSERT_STREQ(printed, "0,5");  // the C library itself prints French numbers now
    OfficeExportOptions options;
    options.excelFormat = 0;
    TExcelExportMode mode(QString::fromStdString(xlsx.string()), DefaultSelectedColumns(), options);
    ASSERT_TRUE(ExportVideoList(mode, {videos.dated.get(), videos.notDv.get()})) << mode.errorText().toStdString();
  }
  // Every attribute value and element text of every part that is a number with a decimal comma.
  const std::string script =
      "import sys, re, zipfile, xml.etree.ElementTree as E\n"
      "z = zipfile.ZipFile(sys.argv[1]); dots = 0; bad = []\n"
      "comma = re.compile(r'^-?[0-9]+,[0-9]+[a-z%]*$'); dot = re.compile(r'^-?[0-9]+[.][0-9]+[a-z%]*$')\n"
      "for name in z.namelist():\n"
      "    if not (name.endswith('.xml') or name.endswith('.rels')): continue\n"
      "    for element in E.fromstring(z.read(name)).iter():\n"
      "        for value in list(element.attrib.values()) + [(element.text or '').strip()]:\n"
      "            if comma.match(value): bad.append(name + ': ' + element.tag + ' ' + value)\n"
      "            if dot.match(value): dots += 1\n"
      "print('decimals with a dot: %d' % dots)\n"
      "for line in bad: print(line)\n";
  WriteWholeFile(videos.folder / "numbers.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const CommandResult numbers =
      RunCommand("python3 " + ShellQuote((videos.folder / "numbers.py").string()) + " " + ShellQuote(xlsx.string()));
  ASSERT_EQ(numbers.exitStatus, 0) << numbers.standardError;
  const std::string& out = numbers.standardOutput;
  ASSERT_EQ(out.rfind("decimals with a dot: ", 0), 0u) << out;
  // At least one dot decimal must be found, so that the comma check below cannot pass on a
  // workbook with no decimals at all.
  EXPECT_NE(out.substr(0, out.find('\n')), "decimals with a dot: 0") << out;  // margins and widths
  // The only newline is the one ending the count line, so no comma decimal was listed.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;                          // and no comma
}

// Runs `body` in a child process where no file may grow beyond `sizeLimit` bytes (the signal of that
// limit ignored), as on a full disk; gives its exit status, or -1 when it did not exit.
template <typename Body>
int InChildWithSizeLimit(rlim_t sizeLimit, Body body) {
  // The body runs in a forked child, so the size limit only affects that process.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{sizeLimit, sizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A list that cannot be written whole leaves the one the user had, and says why.
TEST(VideoListExport, AListThatCannotBeWrittenLeavesTheOldOne) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  struct Case {
    const char* destination;
    bool spreadsheet;
  } cases[] = {{"liste.csv", false}, {"liste.xlsx", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    const fs::path destination = videos.folder / c.destination;
    // The old list is written by the parent, which has no limit. The 20-byte limit only applies in
    // the child, where it is too small for either export.
    WriteWholeFile(destination, {'o', 'l', 'd'});
    const auto before = std::distance(fs::directory_iterator(videos.folder.path()), fs::directory_iterator());
    const QString path = QString::fromStdString(destination.string());
    // The child returns 0 only when the export fails and its error text is the path followed by "
    // : Fichier trop gros". It returns 1 if the export claims success, and 2 for any other error
    // text.
    const int status = InChildWithSizeLimit(20, [&] {
      OfficeExportOptions options;
      options.excelFormat = 0;
      std::unique_ptr<TExportMode> mode;
      if (c.spreadsheet) {
        mode = std::make_unique<TExcelExportMode>(path, QStringList{"FileName", "ShortName"}, options);
      } else {
        mode = std::make_unique<TCSVExportMode>(path, QStringList{"FileName", "ShortName"});
      }
      if (ExportVideoList(*mode, {videos.dated.get(), videos.notDv.get()})) return 1;
      return mode->errorText() == path + QStringLiteral(" : Fichier trop gros") ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    // The old three bytes must still be there, and the folder must hold no extra staging file.
    EXPECT_EQ(ReadWholeFile(destination), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(videos.folder.path()), fs::directory_iterator()), before);
  }
}

// Applying an export action's value runs the export: the status around it, the written file shown in
// its folder, the spreadsheet opened only with KeepOpen, and nothing shown when nothing was written.
TEST(VideoListExport, ActionsRunTheExportWhenTheirValueIsApplied) {
  KELVANE_REQUIRE_FFMPEG();
  Videos videos;
  const QString folder = QString::fromStdString(videos.folder.path().string());
  struct Case {
    const char* scriptName;
    const char* destination;
    bool keepOpen;
    const char* shown;   // "" when nothing may be written
    bool opened;
  };
  // "exportexcel" in lower case still finds the spreadsheet action. Only KeepOpen opens the
  // spreadsheet, and never the CSV. A missing folder shows nothing.
  const Case cases[] = {
      {"ExportCSV", "/l.csv", true, "/l.csv", false},
      {"exportexcel", "/l.xlsx", false, "/l.xlsx", false},
      {"ExportExcel", "/k.xlsx", true, "/k.xlsx", true},
      {"ExportCSV", "/none/l.csv", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    CatalogueSettings settings;
    settings.ExcelFormat = 0;
    settings.KeepOpen = c.keepOpen;
    QStringList statuses, shown, opened;
    VideoListExportHooks hooks;
    hooks.status = [&](const QString& text) { statuses << text; };
    hooks.showInFolder = [&](const QString& path) { shown << path; };
    hooks.openDocument = [&](const QString& path) { opened << path; };
    QObject form;
    MarkAsForm(&form);
    VideoListExportActions actions(
        &form, [&] { return std::vector<const TaviFichier*>{videos.dated.get()}; }, [&] { return settings; }, hooks);
    TWidestringAction* action = actions.OfScriptName(QString::fromLatin1(c.scriptName));
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->IncludePrefs());
    // Applying the text runs the export with that text as the destination path.
    action->ApplyText(folder + QString::fromLatin1(c.destination));
    EXPECT_EQ(statuses, QStringList({"En train d'exporter la liste des vidéos", "Prêt"}));
    const QStringList expectedShown = *c.shown ? QStringList{folder + QString::fromLatin1(c.shown)} : QStringList{};
    EXPECT_EQ(shown, expectedShown);
    EXPECT_EQ(opened, c.opened ? expectedShown : QStringList{});
    // The error text is empty exactly when a file was written and shown.
    EXPECT_EQ(actions.LastResult().errorText.isEmpty(), *c.shown != 0);
  }
  // The l.csv written by the first case is still there after the later cases.
  EXPECT_FALSE(ReadWholeFile(videos.folder / "l.csv").empty());
}

}  // namespace
}  // namespace kelvane
