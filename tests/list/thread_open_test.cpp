// The opener thread: folder trees, links, playlists, drops, pastes, unreadable files and aborts.
#include "list/thread_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <set>

#include "formats/byte_source.h"
#include "list/fichier_listbox.h"
#include "list/playlist.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;

// Decodes the path's bytes with QFile::decodeName, the way Qt itself turns local file names into
// text, so names with non-ASCII bytes reach the list as the opener would see them.
QString Q(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

// The parent folders are made first, so one call can make a nested name such as
// "sub/deeper/e.avi"; the single zero byte keeps the file from being empty.
void Touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  test::WriteWholeFile(path, {0});
}

// A record whose making fails for names starting with "bad", as for a file that cannot be read.
class FailingRecord : public TSRFichier {
 public:
  // Both constructors run check only after the base record is built, because check reads
  // fileName() and fullPath(); the throw leaves the opener with no record for that file.
  explicit FailingRecord(const QString& fullPath) : TSRFichier(fullPath) { check(); }
  FailingRecord(const QString& folder, const TSearchEntry& entry) : TSRFichier(folder, entry) { check(); }

 private:
  void check() const {
    if (fileName().startsWith(QStringLiteral("bad"))) throw FileOpenError(fullPath().toStdString(), "Permission denied");
  }
};

// A list that records its opener events as texts and accepts ".avi" files only.
class OpenerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every record the opener makes in these tests goes through FailingRecord, so any file whose
    // name starts with "bad" fails the way an unreadable file would.
    list_.setFichierClass(FichierClassOf<FailingRecord>());
    // Only ".avi" passes, yet "B.AVI" and "D.Avi" are expected in the list below, so the extension
    // offered to this hook arrives in lower case.
    list_.OnOpenTestExtension = [](const QString& extension) { return extension == QStringLiteral(".avi"); };
    list_.OnOpenStart = [this] { events_.push_back("start"); };
    // The end event carries the count of files found, which can exceed the count listed: in the
    // playlist test a file found twice gives "end 4" for three entries.
    list_.OnOpenEnd = [this](int found) { events_.push_back("end " + std::to_string(found)); };
    // A set, so the order in which the walk reports folders does not matter; folders come with a
    // trailing "/", which is why in() adds one.
    list_.OnOpenFolderFound = [this](const QString& folder) { folders_.insert(folder.toStdString()); };
    list_.OnOpenFileFound = [this](const QString&, TAbstractListFichier*) { ++filesFound_; };
    list_.OnOpenError = [this](const QString& path, const QString& reason) {
      errors_.push_back(path.toStdString() + ": " + reason.toStdString());
    };
  }

  // Only file names are kept, so files with the same name in different folders would count once;
  // the tests give every file its own name.
  std::set<std::string> listedNames() const {
    std::set<std::string> names;
    for (int i = 0; i < list_.count(); ++i) names.insert(list_.record(i)->fileName().toStdString());
    return names;
  }

  // Gives a folder in the form the opener reports it, the path followed by "/", for comparison
  // with folders_.
  std::string in(const std::filesystem::path& path) const { return (path.string() + "/"); }

  TFichierListbox2 list_;
  // Kept in order, because the tests check that each start comes before its end and that a stopped
  // job's end comes before the next start.
  std::vector<std::string> events_;
  std::set<std::string> folders_;
  std::vector<std::string> errors_;
  // Counts OnOpenFileFound calls; the abort tests poll it to act while a job is still running.
  int filesFound_ = 0;
};

// The walk goes down every level and keeps hidden files. It matches the extension whatever its
// case, and only the last extension counts, so "clip.avi.txt" is refused. A link to a file is
// listed, but a linked folder is not entered. Seven names pass: a, B, c, D, e, .hidden and
// filelink.
TEST_F(OpenerTest, FolderTreeAddsEveryAviWhateverTheCaseAndNotTheLinkedFolder) {
  const ScratchFolder tree;
  const ScratchFolder elsewhere;
  for (const char* name : {"a.avi", "B.AVI", "sub/c.avi", "sub/D.Avi", "sub/deeper/e.avi", "clip.avi.txt", "notes.txt",
                           "sub/.hidden.avi"})
    Touch(tree / name);
  Touch(elsewhere / "x.avi");
  Touch(elsewhere / "target.avi");
  // The linked folder holds x.avi; neither x.avi nor the "linked" folder may show up in the
  // results below.
  std::filesystem::create_directory_symlink(elsewhere.path(), tree / "linked");
  std::filesystem::create_symlink(elsewhere / "target.avi", tree / "filelink.avi");
  // A named pipe with an accepted extension; the expected names and the count of 7 leave it out.
  ASSERT_EQ(mkfifo((tree / "pipe.avi").c_str(), 0600), 0);

  list_.OpenFolder(Q(tree.path()));
  // The checks below rely on this returning only after the job's end event has been handled.
  list_.WaitForOpening();
  EXPECT_EQ(listedNames(), (std::set<std::string>{"a.avi", "B.AVI", "c.avi", "D.Avi", "e.avi", ".hidden.avi",
                                                  "filelink.avi"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "end 7"}));
  EXPECT_EQ(filesFound_, 7);
  EXPECT_EQ(folders_, (std::set<std::string>{in(tree.path()), in(tree / "sub"), in(tree / "sub/deeper")}));
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(list_.busy());
}

// A record that throws while being made stops only that file. The other two are listed, the end
// count is 2, and one error is reported.
TEST_F(OpenerTest, AFileWhoseRecordCannotBeMadeIsReportedAndTheJobGoesOn) {
  const ScratchFolder tree;
  for (const char* name : {"a.avi", "bad.avi", "c.avi"}) Touch(tree / name);
  list_.OpenFolder(Q(tree.path()));
  list_.WaitForOpening();
  EXPECT_EQ(listedNames(), (std::set<std::string>{"a.avi", "c.avi"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "end 2"}));
  ASSERT_EQ(errors_.size(), 1u);
  // The reason text given to OnOpenError already begins with the path from the FileOpenError, so
  // the path shows twice: once as the hook's first argument and once inside the reason.
  EXPECT_EQ(errors_[0], (tree / "bad.avi").string() + ": " + (tree / "bad.avi").string() + ": Permission denied");
  // The opener stays usable.
  Touch(tree / "d.avi");
  // A second job after one that had an error still adds its file, so the error left no state
  // behind.
  list_.OpenPaths({Q(tree / "d.avi")});
  list_.WaitForOpening();
  EXPECT_EQ(listedNames().count("d.avi"), 1u);
}

TEST_F(OpenerTest, PathsJobIsNotRecursiveAndTakesPatterns) {
  const ScratchFolder tree;
  for (const char* name : {"a.avi", "b.AVI", "c.mov", "sub/d.avi"}) Touch(tree / name);
  const struct {
    std::vector<std::string> paths;
    std::set<std::string> listed;
  } cases[] = {
      {{"a.avi"}, {"a.avi"}},
      {{"*.avi"}, {"a.avi", "b.AVI"}},
      {{"?.AVI", "c.mov"}, {"a.avi", "b.AVI"}},
      {{"sub"}, {}},
      {{"missing.avi", "sub/*.*"}, {"d.avi"}},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, so names from earlier cases do not pile up; it shares only the
    // ".avi" filter with the fixture and uses plain TSRFichier records.
    TFichierListbox2 list;
    list.setFichierClass(FichierClassOf<TSRFichier>());
    list.OnOpenTestExtension = list_.OnOpenTestExtension;
    QStringList paths;
    for (const auto& path : c.paths) paths.append(Q(tree / path));
    list.OpenPaths(paths);
    list.WaitForOpening();
    std::set<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.insert(list.record(i)->fileName().toStdString());
    // The first path of the case is printed on failure to tell the cases apart.
    EXPECT_EQ(names, c.listed) << c.paths.front();
  }
}

// The playlist is UTF-16 with CRLF line ends. A "#" line is a comment, even when it names a file,
// so sub/e.avi stays out. A blank line is skipped, and spaces around the pattern line are trimmed.
// a.avi is named directly and matched again by "*.avi", yet the list holds it once. d.mov is
// refused by the filter.
TEST_F(OpenerTest, PlayListWithCommentsBlankLinesAndAPattern) {
  const ScratchFolder tree;
  for (const char* name : {"a.avi", "b.avi", "C.AVI", "d.mov", "sub/e.avi"}) Touch(tree / name);
  const QString text = QStringLiteral("# my clips\r\n\r\n") + Q(tree / "a.avi") + QStringLiteral("\r\n   ") +
                       Q(tree / "*.avi") + QStringLiteral("   \r\n#") + Q(tree / "sub/e.avi") + QStringLiteral("\r\n");
  // The FF FE byte-order mark, then each UTF-16 code unit low byte first, i.e. little-endian.
  QByteArray bytes("\xFF\xFE", 2);
  for (QChar character : text) {
    bytes.append(static_cast<char>(character.unicode() & 0xFF));
    bytes.append(static_cast<char>(character.unicode() >> 8));
  }
  test::WriteWholeFile(tree / "list.txt", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  // With this set, every file the job adds ends up selected, which the selectedCount check of 3
  // confirms.
  list_.SelectionnerOuverts = true;
  list_.OpenPlayList(Q(tree / "list.txt"));
  list_.WaitForOpening();
  EXPECT_EQ(listedNames(), (std::set<std::string>{"a.avi", "b.avi", "C.AVI"}));
  EXPECT_EQ(list_.count(), 3);
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "end 4"}));  // a.avi was found twice
  EXPECT_EQ(list_.selectedCount(), 3);
  EXPECT_TRUE(folders_.empty());  // a playlist's entries are not walked recursively
}

TEST_F(OpenerTest, SavedPlayListReadBackGivesTheSameFiles) {
  const ScratchFolder tree;
  // An accented name and a name with a space check that writing the playlist and reading it back
  // keep such names whole.
  for (const char* name : {"z.avi", "été.avi", "sub/a b.avi"}) Touch(tree / name);
  list_.OpenFolder(Q(tree.path()));
  list_.WaitForOpening();
  ASSERT_EQ(list_.count(), 3);
  ASSERT_TRUE(list_.SavePlayList(Q(tree / "saved.lst"), QStringLiteral("Titre"), QStringLiteral("Slogan")));
  QStringList saved;
  // The first list's own paths, in its order, are the reference for the list read back.
  list_.AppendPaths(saved);

  TFichierListbox2 other;
  other.setFichierClass(FichierClassOf<TSRFichier>());
  other.PreferredPlayList = Q(tree / "saved.txt");
  other.OpenPreferredPlayList();
  other.WaitForOpening();
  QStringList readBack;
  other.AppendPaths(readBack);
  // QStringList equality compares in order, so the files must come back in the same order as well
  // as the same set.
  EXPECT_EQ(readBack, saved);
}

// A dropped folder is walked down every level. A dropped "list.txt" is read as a playlist without
// being offered to the filter. "LIST.TXT" is offered as ".txt", refused, and not read, so
// other.avi stays out.
TEST_F(OpenerTest, DroppedFolderIsWalkedLowerCaseTxtIsAPlayListUpperCaseTxtIsAFile) {
  const ScratchFolder tree;
  for (const char* name : {"drop/a.avi", "drop/sub/b.avi", "listed.avi", "other.avi"}) Touch(tree / name);
  const QByteArray playlist = (Q(tree / "listed.avi") + QStringLiteral("\n")).toUtf8();
  test::WriteWholeFile(tree / "list.txt", std::vector<std::uint8_t>(playlist.begin(), playlist.end()));
  const QByteArray upper = (Q(tree / "other.avi") + QStringLiteral("\n")).toUtf8();
  test::WriteWholeFile(tree / "LIST.TXT", std::vector<std::uint8_t>(upper.begin(), upper.end()));
  std::vector<std::string> tested;
  list_.OnOpenTestExtension = [&tested](const QString& extension) {
    tested.push_back(extension.toStdString());
    return extension == QStringLiteral(".avi");
  };
  list_.FilesDropped({Q(tree / "drop"), Q(tree / "list.txt"), Q(tree / "LIST.TXT")});
  list_.WaitForOpening();
  EXPECT_EQ(listedNames(), (std::set<std::string>{"a.avi", "b.avi", "listed.avi"}));
  EXPECT_EQ(std::count(tested.begin(), tested.end(), ".txt"), 1);  // LIST.TXT, offered and refused
  // A list that does not accept files ignores drops.
  list_.AcceptFiles = false;
  // The list is emptied first, so a count of 0 afterwards shows that the refused drop added
  // nothing.
  list_.Clear();
  list_.FilesDropped({Q(tree / "drop")});
  list_.WaitForOpening();
  EXPECT_EQ(list_.count(), 0);
  // Still only the start and end of the first drop: with AcceptFiles off, a drop starts no job at
  // all.
  EXPECT_EQ(events_.size(), 2u);
}

// Pasted URLs behave like a drop. The local folder is walked down to sub/b.avi, the local file is
// added, and the https URL is left out, giving "end 3".
TEST_F(OpenerTest, PastedUriListIsWalkedRecursively) {
  const ScratchFolder tree;
  for (const char* name : {"p/a.avi", "p/sub/b.avi", "single.avi"}) Touch(tree / name);
  QMimeData clipboard;
  clipboard.setUrls({QUrl::fromLocalFile(Q(tree / "p")), QUrl::fromLocalFile(Q(tree / "single.avi")),
                     QUrl(QStringLiteral("https://example.org/remote.avi"))});
  list_.PasteFiles(clipboard);
  list_.WaitForOpening();
  EXPECT_EQ(listedNames(), (std::set<std::string>{"a.avi", "b.avi", "single.avi"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "end 3"}));
}

// LocalPathsOfUriList keeps only local file URLs: the ftp URL and a 70001-character local path are
// dropped, leaving "/a/b.avi".
TEST(UriList, KeepsLocalPathsThatAreNotTooLong) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/a/b.avi")), QUrl(QStringLiteral("ftp://host/c.avi")),
                QUrl::fromLocalFile(QStringLiteral("/") + QString(70000, QLatin1Char('x')))});
  EXPECT_EQ(LocalPathsOfUriList(data), QStringList{QStringLiteral("/a/b.avi")});
  QMimeData text;
  text.setText(QStringLiteral("/a/b.avi"));
  // Plain text that holds a path is not treated as a URI list; only the data's URLs are read.
  EXPECT_TRUE(LocalPathsOfUriList(text).isEmpty());
}

// Jobs caught while they run. No pause is needed for that: every file found is handed over to the
// list's thread and the opener waits there, so it can never be more than one file ahead of the
// events the test has handled.
class AbortTest : public OpenerTest {
 protected:
  // 300 files make big_ take long enough for a test to act mid-job; small_ has two, so its job
  // always ends with "end 2".
  void SetUp() override {
    OpenerTest::SetUp();
    for (int i = 0; i < 300; ++i) Touch(big_ / ("clip" + std::to_string(i) + ".avi"));
    for (const char* name : {"x.avi", "y.avi"}) Touch(small_ / name);
  }
  ScratchFolder big_;
  ScratchFolder small_;
};

// Starting a second job while the first runs stops the first, whose end event must come before the
// second job's start.
TEST_F(AbortTest, NewJobStopsTheRunningOneWhoseEndComesFirst) {
  list_.OpenFolder(Q(big_.path()));
  while (filesFound_ < 5) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // Asked while big_ is still being walked: filesFound_ has just reached 5, well short of 300.
  list_.OpenFolder(Q(small_.path()));
  list_.WaitForOpening();
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[0], "start");
  // substr(4) skips the "end " prefix and leaves the first job's count.
  const int firstCount = std::stoi(events_[1].substr(4));
  // The stopped job reported at least the five files already seen and fewer than all 300.
  EXPECT_GE(firstCount, 5);
  EXPECT_LT(firstCount, 300);
  EXPECT_EQ(events_[2], "start");
  EXPECT_EQ(events_[3], "end 2");
  // The stopped job's files stay in the list, and the second job's two are added to them.
  EXPECT_EQ(list_.count(), firstCount + 2);
}

// Asking for a new job from inside an opener event stops the running job at once, so its end
// reports exactly 3, and the new job runs only after that end.
TEST_F(AbortTest, NewJobAskedFromAnOpenerEventRunsAfterTheStoppedOne) {
  bool restarted = false;
  list_.OnOpenFileFound = [&](const QString&, TAbstractListFichier*) {
    // restarted makes sure only one new job is ever asked, even though the hook keeps running for
    // the second job's files.
    if (++filesFound_ == 3 && !restarted) {
      restarted = true;
      list_.OpenFolder(Q(small_.path()));
    }
  };
  list_.OpenFolder(Q(big_.path()));
  list_.WaitForOpening();
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[1], "end 3");
  EXPECT_EQ(events_[3], "end 2");
}

// AbortOpening returns with the list idle and the end event already delivered, counting every file
// kept so far.
TEST_F(AbortTest, AbortOpeningEndsTheJobWithTheFilesFoundSoFar) {
  list_.OpenFolder(Q(big_.path()));
  while (filesFound_ < 2) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  list_.AbortOpening();
  EXPECT_FALSE(list_.busy());
  ASSERT_EQ(events_.size(), 2u);
  // The end count equals the list's count, so every file found before the abort stays in the list.
  EXPECT_EQ(events_[1], "end " + std::to_string(list_.count()));
  EXPECT_LT(list_.count(), 300);
}

TEST_F(AbortTest, DestroyingTheListDuringAJobStopsIt) {
  auto list = std::make_unique<TFichierListbox2>();
  // This list has no extension filter hook set, unlike the fixture's list.
  list->setFichierClass(FichierClassOf<FailingRecord>());
  int found = 0;
  list->OnOpenFileFound = [&found](const QString&, TAbstractListFichier*) { ++found; };
  list->OpenFolder(Q(big_.path()));
  while (found < 2) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // The list is destroyed while its job still runs; the check below shows the job did not go on to
  // all 300 files.
  list.reset();
  EXPECT_LT(found, 300);
}

// Only the two block-device disks with ext4 and btrfs are scanned. The vfat volume, the only one
// with its last field true, is not. Network, kernel, memory, overlay, squashfs and iso9660 volumes
// are not either, and the overlay one is refused even at "/".
TEST(MountedVolumes, OnlyLocalFixedDisksAreWalked) {
  const struct {
    TMountedVolume volume;
    bool scanned;
  } cases[] = {
      {{QStringLiteral("/"), "ext4", "/dev/sda1", false}, true},
      {{QStringLiteral("/home"), "btrfs", "/dev/mapper/home", false}, true},
      {{QStringLiteral("/media/usb"), "vfat", "/dev/sdb1", true}, false},
      {{QStringLiteral("/mnt/nas"), "nfs4", "nas:/export", false}, false},
      {{QStringLiteral("/mnt/share"), "cifs", "//server/share", false}, false},
      {{QStringLiteral("/proc"), "proc", "proc", false}, false},
      {{QStringLiteral("/run"), "tmpfs", "tmpfs", false}, false},
      {{QStringLiteral("/"), "overlay", "overlay", false}, false},
      {{QStringLiteral("/snap/core/1"), "squashfs", "/dev/loop0", false}, false},
      {{QStringLiteral("/media/cdrom"), "iso9660", "/dev/sr0", false}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsScannedVolume(c.volume), c.scanned) << c.volume.rootPath.toStdString() << " " << c.volume.fileSystemType.constData();
}

// Reads the running system's mounts; it only needs "/" to be among them, whatever else is mounted.
TEST(MountedVolumes, TheSystemListsTheRootFileSystem) {
  bool root = false;
  for (const TMountedVolume& volume : MountedVolumes()) root = root || volume.rootPath == QStringLiteral("/");
  EXPECT_TRUE(root);
}

}  // namespace
}  // namespace kelvane
