// The command engine on the real video list: collection, walk, and every list update with real files.
#include "app/catalogue_list_adapter.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "framework/command_engine.h"
#include "framework/command_hosts.h"
#include "framework/commands.h"
#include "list/fichier_listbox.h"
#include "list/video_record.h"
#include "support/qt_printers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

// A real list over real one-byte files. The engine reads its sources from the same
// ListCommandFiles adapter it writes its results to. Members are built in declaration order: dir
// needs folder, files holds a reference to list, and engine needs host.
struct RealList {
  ScratchFolder folder;
  QString dir = QString::fromStdString(folder.path().string());
  TFichierListbox2 list;
  ListCommandFiles files{list};
  QtCommandHost host;
  TCommandEngine engine{host};

  explicit RealList(const std::vector<std::string>& names) {
    QStringList paths;
    for (const std::string& name : names) {
      WriteWholeFile(folder / name, {'x'});
      paths << dir + "/" + QString::fromStdString(name);
    }
    // OpenPaths is followed by WaitForOpening so that every record exists before a test reads the
    // list.
    list.OpenPaths(paths);
    list.WaitForOpening();
    engine.SourceFichierListbox = &files;
    engine.DestFichierListbox = &files;
    engine.ItemClass = [](const QString& path) -> std::unique_ptr<CommandFile> { return std::make_unique<TAfficherFichier>(path); };
  }
  QString Path(const char* name) const { return dir + "/" + name; }
  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < list.count(); ++i) names << list.record(i)->fileName();
    return names;
  }
  // The ASSERT only returns from Run, not from the calling test. WaitForEnd makes the command's
  // list updates visible before the test checks them.
  void Run(tAbstractCmd& command) {
    ASSERT_TRUE(engine.ExecuteCommand(&command));
    engine.WaitForEnd();
  }
};

TEST(CatalogueListAdapter, SelectedFilesRunInListOrderAndAreLeftUnselected) {
  RealList real({"b.avi", "a.avi", "c.avi"});
  real.list.SelectAll(true);
  tCustomCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  QStringList seen;
  // Seen records the order in which the engine hands out the files. The engine is given b, a, c,
  // but the list itself is sorted by name.
  command.OnExecution = [&](CommandFile* file, const QStringList&, TCommandEngine&, int) { seen << file->FileName(); };
  real.Run(command);
  EXPECT_EQ(seen, (QStringList{"a.avi", "b.avi", "c.avi"}));  // the list sorts by name
  EXPECT_EQ(real.list.selectedCount(), 0);
  // After the run nothing is selected, and the current item is index 2, the last file processed.
  EXPECT_EQ(real.list.currentIndex(), 2);
}

TEST(CatalogueListAdapter, NewFilesJoinTheListAndRemovedOnesLeaveIt) {
  RealList real({"a.avi", "b.avi"});
  real.list.SelectAll(true);
  Tcmd add;
  add.Nombre = TcmdNombre::fnSelect;
  add.UpdateFile = TUpdateFile::ufAdd;
  // Each destination is the source path with "_new" before ".avi", and OnExecution writes that
  // file. Because of ufAdd the new paths join the list in name order.
  add.OnDestination = [](CommandFile* file, const QStringList&, int) { return file->FullPath().replace(".avi", "_new.avi"); };
  add.OnExecution = [](CommandFile*, const QString& destination, const QStringList&, TCommandEngine&, int) {
    WriteWholeFile(destination.toStdString(), {'n'});
  };
  real.Run(add);
  EXPECT_EQ(real.Names(), (QStringList{"a.avi", "a_new.avi", "b.avi", "b_new.avi"}));

  // FnSingle runs on the active item only, so a_new.avi is made active first; IndexOfPath looks it
  // up by full path.
  real.list.SetActiveIndex(real.list.IndexOfPath(real.Path("a_new.avi")));
  TFastcmd remove;
  remove.Nombre = TcmdNombre::fnSingle;
  remove.UpdateFile = TUpdateFile::ufRemove;
  real.Run(remove);
  EXPECT_EQ(real.Names(), (QStringList{"a.avi", "b.avi", "b_new.avi"}));
  EXPECT_TRUE(QFileInfo::exists(real.Path("a_new.avi")));  // leaving the list touches no file
}

TEST(CatalogueListAdapter, ReloadReplaceAndRenameKeepTheListInStep) {
  RealList real({"a.avi", "b.avi", "c.avi"});
  // Reload: the record is made again for the same file and stays current.
  real.list.SetActiveIndex(1);
  // The old record's pointer is kept only to compare addresses, and is never dereferenced after
  // the reload.
  const TAbstractListFichier* before = real.list.record(1);
  TFastcmd reload;
  reload.Nombre = TcmdNombre::fnSingle;
  reload.UpdateFile = TUpdateFile::ufReload;
  real.Run(reload);
  EXPECT_EQ(real.Names(), (QStringList{"a.avi", "b.avi", "c.avi"}));
  EXPECT_EQ(real.list.currentIndex(), 1);
  EXPECT_EQ(real.list.record(1)->fullPath(), real.Path("b.avi"));
  EXPECT_NE(real.list.record(1), before);  // made while the old one still lived: another object

  // Replace: the old file goes, the new one takes its place.
  real.list.SetActiveIndex(0);
  Tcmd replace;
  replace.Nombre = TcmdNombre::fnSingle;
  replace.UpdateFile = TUpdateFile::ufReplace;
  // With ufReplace the file under the active item, a.avi, is deleted. Its entry then gives way to
  // the destination that OnExecution writes.
  replace.OnDestination = [&](CommandFile*, const QStringList&, int) { return real.Path("a_fixed.avi"); };
  replace.OnExecution = [](CommandFile*, const QString& destination, const QStringList&, TCommandEngine&, int) {
    WriteWholeFile(destination.toStdString(), {'f'});
  };
  real.Run(replace);
  EXPECT_FALSE(QFileInfo::exists(real.Path("a.avi")));
  EXPECT_EQ(real.Names(), (QStringList{"a_fixed.avi", "b.avi", "c.avi"}));

  // Rename: the file and its item take the new name.
  real.list.SetActiveIndex(real.list.IndexOfPath(real.Path("c.avi")));
  // No OnExecution is set: the rename on disk and in the list comes from TRenameCmd itself, with
  // the path given by OnDestination.
  TRenameCmd rename;
  rename.Nombre = TcmdNombre::fnSingle;
  rename.OnDestination = [&](CommandFile*, const QStringList&, int) { return real.Path("2005.avi"); };
  real.Run(rename);
  EXPECT_TRUE(QFileInfo::exists(real.Path("2005.avi")));
  EXPECT_FALSE(QFileInfo::exists(real.Path("c.avi")));
  // IndexOfPath gives -1 for a path that is not in the list, so the old name must be gone and the
  // new one found.
  EXPECT_GE(real.list.IndexOfPath(real.Path("2005.avi")), 0);
  EXPECT_EQ(real.list.IndexOfPath(real.Path("c.avi")), -1);
  EXPECT_EQ(real.list.currentRecord()->fullPath(), real.Path("2005.avi"));
}

}  // namespace
}  // namespace kelvane
