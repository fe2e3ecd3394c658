// Renames with companions, the trash and file dates, on real files in a scratch folder.
#include "app/catalogue_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "support/qt_printers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;

struct Folder {
  ScratchFolder scratch;
  QString dir = QString::fromStdString(scratch.path().string());
  QString operator()(const char* name) const { return dir + "/" + name; }
  void Make(const char* name, std::uint8_t content) const { test::WriteWholeFile(scratch / name, {content}); }
  std::uint8_t Content(const char* name) const { return test::ReadWholeFile(scratch / name).at(0); }
  QStringList Names() const { return QDir(dir).entryList(QDir::Files, QDir::Name); }
};

// A.avi is renamed onto b.avi while b.avi, b.scn and b.srt already exist. The old b files all move
// to b_001 with the same suffixes, and the a files take the b names. Each file holds one byte, 'a'
// or 'b', so the content shows where each file came from.
TEST(CatalogueFiles, RenameMovesAnExistingDestinationAsideWithItsCompanions) {
  Folder f;
  for (const char* name : {"a.avi", "a.scn", "a.srt"}) f.Make(name, 'a');
  for (const char* name : {"b.avi", "b.scn", "b.srt"}) f.Make(name, 'b');
  ASSERT_TRUE(RenameMovingAsideExisting(f("a.avi"), f("b.avi")));
  EXPECT_EQ(f.Names(), (QStringList{"b.avi", "b.scn", "b.srt", "b_001.avi", "b_001.scn", "b_001.srt"}));
  EXPECT_EQ(f.Content("b.avi"), 'a');
  EXPECT_EQ(f.Content("b.scn"), 'a');
  EXPECT_EQ(f.Content("b_001.avi"), 'b');
  EXPECT_EQ(f.Content("b_001.srt"), 'b');
}

// Only the companions the source really has follow it. An orphan c.srt already at the destination
// is neither replaced nor joined by a.srt. Renaming a file onto its own path succeeds, and a
// missing source fails.
TEST(CatalogueFiles, RenameTakesOnlyTheCompanionsThatExistAndNeverReplacesOne) {
  Folder f;
  f.Make("a.avi", 'a');
  f.Make("a.srt", 'a');
  f.Make("c.srt", 'c');  // an orphan subtitle already named like the destination
  ASSERT_TRUE(RenameWithCompanions(f("a.avi"), f("c.avi")));
  EXPECT_EQ(f.Content("c.avi"), 'a');
  EXPECT_EQ(f.Content("c.srt"), 'c');  // kept, and a.srt stays where it was
  EXPECT_EQ(f.Content("a.srt"), 'a');
  EXPECT_TRUE(RenameWithCompanions(f("c.avi"), f("c.avi")));
  EXPECT_FALSE(RenameWithCompanions(f("missing.avi"), f("d.avi")));
}

TEST(CatalogueFiles, TrashKeepsTheFileInTheUsersTrash) {
  Folder f;
  ScratchFolder home;
  // XDG_DATA_HOME points at a second scratch folder, so the trash is made in <home>/Trash/files.
  // It is unset before the ASSERT, so a failing assertion that returns early does not leave the
  // variable set for later tests.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.path().string()));
  f.Make("gone.srt", 's');
  QString error;
  const bool moved = MoveToTrash(f("gone.srt"), &error);
  qunsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(moved) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(f("gone.srt")));
  const QStringList trashed = QDir(QString::fromStdString((home.path() / "Trash" / "files").string())).entryList(QDir::Files);
  EXPECT_EQ(trashed, QStringList{"gone.srt"});
  // A file that does not exist cannot be moved to the trash, and the call reports failure.
  EXPECT_FALSE(MoveToTrash(f("never.srt"), &error));

  // No trash can be made (the data folder would be under a plain file): the file stays where it is
  // and nothing is left in the current folder.
  f.Make("kept.srt", 'k');
  f.Make("plain", 'p');
  qputenv("XDG_DATA_HOME", (f("plain") + "/data").toLocal8Bit());
  const QString before = QDir::currentPath();
  // The current folder is switched to the scratch folder so that a trash folder made on a relative
  // path would show up in the listing below. It is restored before any expectation can return
  // early.
  QDir::setCurrent(f.dir);
  const bool refused = !MoveToTrash(f("kept.srt"), &error);
  QDir::setCurrent(before);
  qunsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(refused);
  EXPECT_EQ(f.Content("kept.srt"), 'k');
  EXPECT_EQ(QDir(f.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), (QStringList{"kept.srt", "plain"}));
}

TEST(CatalogueFiles, WriteTimeIsTheLocalDatecodeAndTheAccessTimeStays) {
  Folder f;
  f.Make("a.avi", 'a');
  struct stat before {};
  ASSERT_EQ(stat(f("a.avi").toLocal8Bit().constData(), &before), 0);
  // The wanted date is 12/06/2005 14:05:33, with zero milliseconds.
  const TDateTime wanted = TryEncodeDateTime(2005, 6, 12, 14, 5, 33, 0).value();
  ASSERT_TRUE(SetFileWriteTime(f("a.avi"), wanted));
  struct stat after {};
  ASSERT_EQ(stat(f("a.avi").toLocal8Bit().constData(), &after), 0);
  std::tm local{};
  // The written time is converted back with localtime_r, so the test checks that the datecode was
  // taken as local time and not as UTC.
  localtime_r(&after.st_mtim.tv_sec, &local);
  EXPECT_EQ(local.tm_year + 1900, 2005);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 12);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 33);
  // Only the write time may change: the access time read before the call must still be the same.
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_FALSE(SetFileWriteTime(f("missing.avi"), wanted));
}

}  // namespace
}  // namespace kelvane
