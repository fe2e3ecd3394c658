// The command engine walking fake lists: collection, passes, questions, skips, errors, list work and graph runs.
#include "framework/command_engine.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "framework/command_action_state.h"
#include "framework/command_hosts.h"
#include "framework/commands.h"
#include "support/qt_printers.h"
#include "support/test_filters.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;

// A file is only its path: the name is the last component taken by QFileInfo, and SetPath lets
// FakeList::Renamed move it in place.
class FakeFile final : public CommandFile {
 public:
  explicit FakeFile(QString path) : path_(std::move(path)) {}
  QString FullPath() const override { return path_; }
  QString FileName() const override { return QFileInfo(path_).fileName(); }
  void SetPath(const QString& path) { path_ = path; }

 private:
  QString path_;
};

// A list of fake files that records what the engine does to it.
class FakeList final : public CommandFileList {
 public:
  // items and selected are parallel vectors of equal length; every item added starts unselected.
  explicit FakeList(const QStringList& paths = {}) {
    for (const QString& path : paths) Add(path);
  }
  CommandFile* Add(const QString& path) {
    items.push_back(std::make_unique<FakeFile>(path));
    selected.push_back(false);
    return items.back().get();
  }
  QStringList Paths() const {
    QStringList paths;
    for (const auto& item : items) paths << item->FullPath();
    return paths;
  }

  int CurrentIndex() const override { return current; }
  int Count() const override { return static_cast<int>(items.size()); }
  int SelectedCount() const override { return static_cast<int>(std::count(selected.begin(), selected.end(), true)); }
  // No bounds check: the engine must pass an index below Count().
  bool IsSelected(int index) const override { return selected[static_cast<std::size_t>(index)]; }
  void SetSelected(int index, bool value) override { selected[static_cast<std::size_t>(index)] = value; }
  CommandFile* Item(int index) const override { return items[static_cast<std::size_t>(index)].get(); }
  int IndexOf(const CommandFile* item) const override {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  // Returns the existing item with the same full path, so showing a path twice never duplicates
  // it; otherwise the engine's factory, or a FakeFile when it is empty, makes a new unselected
  // item at the end.
  CommandFile* ShowPath(const QString& path, const CommandFileFactory& make) override {
    for (const auto& item : items)
      if (item->FullPath() == path) return item.get();
    items.push_back(make ? make(path) : std::make_unique<FakeFile>(path));
    selected.push_back(false);
    return items.back().get();
  }
  // After the erase, current is clamped to the new last index, so it becomes -1 when the list
  // empties.
  void Remove(CommandFile* item) override {
    const int index = IndexOf(item);
    items.erase(items.begin() + index);
    selected.erase(selected.begin() + index);
    if (current >= Count()) current = Count() - 1;
  }
  // The replacement takes the old item's index, the old item being destroyed by the unique_ptr
  // assignment, and becomes current; selection is only ever added, never cleared.
  CommandFile* Replace(CommandFile* item, std::unique_ptr<CommandFile> replacement, bool select) override {
    const int index = IndexOf(item);
    items[static_cast<std::size_t>(index)] = std::move(replacement);
    current = index;
    if (select) SetSelected(index, true);
    return items[static_cast<std::size_t>(index)].get();
  }
  // The path changes in place and the new path is recorded, so a test can tell which renames
  // reached the list.
  void Renamed(CommandFile* item, const QString& newPath) override {
    static_cast<FakeFile*>(item)->SetPath(newPath);
    repositioned << newPath;
  }
  void MakeCurrent(CommandFile* item) override { current = IndexOf(item); }
  void RefreshActive() override { ++refreshes; }
  void UpdateCounts() override { ++countUpdates; }
  void SetEnabled(bool value) override { enabledStates.push_back(value); }

  // The state is public so that tests set selection and current directly and read back what the
  // engine did.
  std::vector<std::unique_ptr<CommandFile>> items;
  std::vector<bool> selected;
  int current = -1;
  int refreshes = 0;
  int countUpdates = 0;
  std::vector<bool> enabledStates;
  QStringList repositioned;
};

// An engine on a direct host whose questions are answered from a script, with a log of its events.
struct Bench {
  // The host's question callback records each question and its button count, then pops the front
  // scripted answer; once the script runs out every question is answered mrNone.
  explicit Bench(const QStringList& paths = {}) : source(paths), host([this](const QString& question, auto buttons) {
    questions << question;
    buttonCounts.push_back(buttons.size());
    if (answers.empty()) return TModalAnswer::mrNone;
    const TModalAnswer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }), engine(host) {
    // The same list is source and destination, so any item the engine adds lands in the list the
    // test reads.
    engine.SourceFichierListbox = &source;
    engine.DestFichierListbox = &source;
    engine.ItemClass = [](const QString& path) { return std::make_unique<FakeFile>(path); };
    engine.OnStartCommand = [this] { log << "start"; };
    engine.OnEndCommand = [this] { log << "end"; };
    // File events are logged as "start <name> <pass>", with "-" when the engine passes no file.
    engine.OnStartFichier = [this](CommandFile* file, const QStringList&, int pass) {
      log << QStringLiteral("start %1 %2").arg(file ? file->FileName() : QStringLiteral("-")).arg(pass);
    };
    engine.OnEndFichier = [this](CommandFile* file, const QStringList&, int pass) {
      log << QStringLiteral("end %1 %2").arg(file ? file->FileName() : QStringLiteral("-")).arg(pass);
    };
    engine.OnMessageCommand = [this](const QString& text) { messages << text; };
    engine.OnErrorCommand = [this](const QString& text, TErrorType type) {
      errors << text;
      errorTypes.push_back(type);
    };
  }
  // Starts the command, waits for it to end and returns whether ExecuteCommand accepted it.
  bool Run(tAbstractCmd& command, const QStringList* params = nullptr) {
    const bool started = engine.ExecuteCommand(&command, params);
    engine.WaitForEnd();
    return started;
  }
  void SelectAll() { std::fill(source.selected.begin(), source.selected.end(), true); }

  FakeList source;
  DirectCommandHost host;
  TCommandEngine engine;
  std::vector<TModalAnswer> answers;
  QStringList questions;
  std::vector<std::size_t> buttonCounts;
  QStringList log;
  QStringList messages;
  QStringList errors;
  std::vector<TErrorType> errorTypes;
};

// A command that notes each file and pass it executes.
template <typename Command>
void NoteExecutions(Command& command, QStringList& executed) {
  // Commands derived from TCmd_np take an extra QString in OnExecution, the destination in the
  // Tcmd tests below; both forms record "name/pass", with "-" for a null file.
  if constexpr (std::is_base_of_v<TCmd_np, Command>) {
    command.OnExecution = [&executed](CommandFile* file, const QString&, const QStringList&, TCommandEngine&, int pass) {
      executed << QStringLiteral("%1/%2").arg(file ? file->FileName() : QStringLiteral("-")).arg(pass);
    };
  } else {
    command.OnExecution = [&executed](CommandFile* file, const QStringList&, TCommandEngine&, int pass) {
      executed << QStringLiteral("%1/%2").arg(file ? file->FileName() : QStringLiteral("-")).arg(pass);
    };
  }
}

TEST(CommandEngine, CollectsTheFilesEachKindOfCommandTakes) {
  struct Case {
    TcmdNombre nombre;
    int current;
    std::vector<bool> selected;
    bool starts;
    QStringList executed;
    int fileCount;
  };
  // fnSelect takes only the selected files and refuses to start with none; fnAll takes every file
  // whatever the selection; fnSingle takes the current item and refuses when current is -1; fnNone
  // runs once with a null file and counts zero files.
  const Case cases[] = {
      {TcmdNombre::fnSelect, 0, {false, true, true, false, true}, true, {"b/1", "c/1", "e/1"}, 3},
      {TcmdNombre::fnSelect, 0, {false, false, false, false, false}, false, {}, 0},
      {TcmdNombre::fnAll, -1, {true, false, false, false, true}, true, {"a/1", "b/1", "c/1", "d/1", "e/1"}, 5},
      {TcmdNombre::fnSingle, 3, {true, false, false, false, false}, true, {"d/1"}, 1},
      {TcmdNombre::fnSingle, -1, {true, true, true, true, true}, false, {}, 0},
      {TcmdNombre::fnNone, 2, {true, false, false, false, false}, true, {"-/1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nombre " << static_cast<int>(c.nombre) << " current " << c.current);
    Bench bench({"/v/a", "/v/b", "/v/c", "/v/d", "/v/e"});
    bench.source.selected = c.selected;
    bench.source.current = c.current;
    tCustomCmd command;
    command.Nombre = c.nombre;
    QStringList executed;
    NoteExecutions(command, executed);
    EXPECT_EQ(bench.Run(command), c.starts);
    EXPECT_EQ(executed, c.executed);
    if (!c.starts) {
      EXPECT_TRUE(bench.log.isEmpty());
      // The selection is compared as a whole to show that a refused start leaves it as it was.
      EXPECT_EQ(bench.source.selected, c.selected);  // a command that does not start changes nothing
      continue;
    }
    EXPECT_EQ(bench.engine.FileCount(), c.fileCount);
    // Collecting commands disable the list for the run and re-enable it at the end, recording
    // false then true; fnSingle and fnNone record only the final true.
    if (c.nombre == TcmdNombre::fnSelect || c.nombre == TcmdNombre::fnAll) {
      EXPECT_EQ(bench.source.SelectedCount(), 0);  // the collected files are deselected
      EXPECT_EQ(bench.source.enabledStates, (std::vector<bool>{false, true}));
    } else {
      EXPECT_EQ(bench.source.enabledStates, (std::vector<bool>{true}));
    }
    EXPECT_EQ(bench.log.front(), "start");
    EXPECT_EQ(bench.log.back(), "end");
  }
}

TEST(CommandEngine, FileEventsSurroundEachPassAndNoFileCommandsHaveNone) {
  Bench bench({"/v/a", "/v/b"});
  bench.SelectAll();
  tCustomCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  QStringList executed;
  NoteExecutions(command, executed);
  ASSERT_TRUE(bench.Run(command));
  // Each file's start and end events enclose its pass, and all file events sit between the
  // command's start and end.
  EXPECT_EQ(bench.log, (QStringList{"start", "start a 1", "end a 1", "start b 1", "end b 1", "end"}));
  // After the walk current is 1, the last file walked.
  EXPECT_EQ(bench.source.current, 1);  // the walk moves the list's current item along

  Bench none;
  tCustomCmd noFile;
  noFile.Nombre = TcmdNombre::fnNone;
  // With two passes and no file the execution runs twice, but no file event is logged at all.
  noFile.NbPasses = 2;
  QStringList noFileRuns;
  NoteExecutions(noFile, noFileRuns);
  ASSERT_TRUE(none.Run(noFile));
  EXPECT_EQ(noFileRuns, (QStringList{"-/1", "-/2"}));
  EXPECT_EQ(none.log, (QStringList{"start", "end"}));
}

TEST(CommandEngine, PassesFollowNbPassesReadAfterEveryPass) {
  struct Case {
    int nbPasses;
    int setDuringFirstPass;  // 0: left alone
    QStringList executed;
  };
  // NbPasses of 0 behaves as 1; every pass for a file runs before the next file starts.
  const Case cases[] = {
      {0, 0, {"a/1", "b/1"}},
      {1, 0, {"a/1", "b/1"}},
      {2, 0, {"a/1", "a/2", "b/1", "b/2"}},
      {0, 3, {"a/1", "a/2", "a/3", "b/1", "b/2", "b/3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nbPasses);
    Bench bench({"/v/a", "/v/b"});
    bench.SelectAll();
    tCustomCmd command;
    command.Nombre = TcmdNombre::fnSelect;
    command.NbPasses = c.nbPasses;
    QStringList executed;
    command.OnExecution = [&](CommandFile* file, const QStringList&, TCommandEngine&, int pass) {
      executed << QStringLiteral("%1/%2").arg(file->FileName()).arg(pass);
      // command is captured by reference, so the new count changes the very object the engine is
      // running.
      if (pass == 1 && c.setDuringFirstPass) command.NbPasses = c.setDuringFirstPass;
    };
    ASSERT_TRUE(bench.Run(command));
    EXPECT_EQ(executed, c.executed);
  }
}

TEST(CommandEngine, OverwriteQuestionsAndTheirAnswers) {
  ScratchFolder folder;
  // Writes a one-byte .out file so that the matching destination already exists and the engine
  // must ask before overwriting it.
  const auto existing = [&](const QString& name) {
    test::WriteWholeFile(folder / (name.toStdString() + ".out"), {1});
    return name;
  };
  existing("a");
  existing("b");
  existing("d");
  const QString dir = QString::fromStdString(folder.path().string());
  struct Case {
    const char* what;
    QStringList files;
    std::vector<TModalAnswer> answers;
    QStringList executed;
    int questions;
  };
  const Case cases[] = {
      // "Non à Tous" at the first existing destination: no more questions; c has no destination yet and runs.
      {"no to all", {"a", "b", "c", "d"}, {TModalAnswer::mrNoToAll}, {"c/1"}, 1},
      {"yes to all", {"a", "b", "c", "d"}, {TModalAnswer::mrYesToAll}, {"a/1", "b/1", "c/1", "d/1"}, 1},
      {"no then yes", {"a", "b", "d"}, {TModalAnswer::mrNo, TModalAnswer::mrYes, TModalAnswer::mrNo}, {"b/1"}, 3},
      // "Annuler" at the second file: only the first ran, and the command still ends properly.
      {"cancel", {"a", "b", "d"}, {TModalAnswer::mrYes, TModalAnswer::mrCancel}, {"a/1"}, 2},
      // A dialog closed without an answer cancels.
      {"closed", {"a", "b"}, {TModalAnswer::mrNone}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList paths;
    // The .avi sources live in the scratch folder, where only a, b and d have a .out file beside
    // them.
    for (const QString& name : c.files) paths << dir + "/" + name + ".avi";
    Bench bench(paths);
    bench.SelectAll();
    bench.answers = c.answers;
    Tcmd command;
    command.Nombre = TcmdNombre::fnSelect;
    // The destination is the source path with .avi replaced by .out.
    command.OnDestination = [](CommandFile* file, const QStringList&, int) {
      return file->FullPath().replace(".avi", ".out");
    };
    QStringList executed;
    command.OnExecution = [&](CommandFile* file, const QString& destination, const QStringList&, TCommandEngine&, int pass) {
      EXPECT_EQ(destination, QString(file->FullPath()).replace(".avi", ".out"));
      // chopped(4) drops ".avi" so the entries match the case table.
      executed << QStringLiteral("%1/%2").arg(file->FileName().chopped(4)).arg(pass);
    };
    ASSERT_TRUE(bench.Run(command));
    EXPECT_EQ(executed, c.executed);
    EXPECT_EQ(bench.questions.size(), c.questions);
    EXPECT_EQ(bench.log.back(), "end");
  }
}

TEST(CommandEngine, QuestionTextsAndButtonsDependOnTheClassAndTheFileCount) {
  ScratchFolder folder;
  test::WriteWholeFile(folder / "a.out", {1});
  test::WriteWholeFile(folder / "b.out", {1});
  const QString dir = QString::fromStdString(folder.path().string());
  for (const int files : {1, 2}) {
    SCOPED_TRACE(files);
    QStringList paths{dir + "/a.avi", dir + "/b.avi"};
    // mid(0, files) keeps the first one or two paths.
    paths = paths.mid(0, files);
    // With several files the question gets a second line after \r\n about the all-answer, and the
    // dialog has 5 buttons instead of 3.
    const QString several = files > 1 ? QStringLiteral("\r\n") : QString();
    const std::size_t buttons = files > 1 ? 5 : 3;

    Bench overwrite(paths);
    overwrite.SelectAll();
    overwrite.answers = {TModalAnswer::mrNo, TModalAnswer::mrNo};
    Tcmd copy;
    copy.Nombre = TcmdNombre::fnSelect;
    copy.OnDestination = [](CommandFile* file, const QStringList&, int) { return file->FullPath().replace(".avi", ".out"); };
    ASSERT_TRUE(overwrite.Run(copy));
    ASSERT_FALSE(overwrite.questions.isEmpty());
    EXPECT_EQ(overwrite.questions.front(),
              "Voulez-vous écraser le fichier existant " + dir + "/a.out ?" +
                  (files > 1 ? several + "Si vous répondez \"Tous\", alors plus aucune confirmation ne sera demandée"
                             : QString()));
    EXPECT_EQ(overwrite.buttonCounts.front(), buttons);

    Bench asked(paths);
    asked.SelectAll();
    asked.answers = {TModalAnswer::mrNo, TModalAnswer::mrNo};
    tCustomCmd custom;
    custom.Nombre = TcmdNombre::fnSelect;
    // A false verification makes the engine ask, and the text of the question comes from
    // OnFileConFirmation for the file.
    custom.OnFileVerification = [](CommandFile*, const QStringList&, TCommandEngine&, int) { return false; };
    custom.OnFileConFirmation = [](CommandFile* file, const QStringList&, TCommandEngine&, int) {
      return "Supprimer " + file->FileName() + " ?";
    };
    ASSERT_TRUE(asked.Run(custom));
    EXPECT_EQ(asked.questions.front(),
              "Supprimer a.avi ?" + (files > 1 ? several +
                                                     "Si vous répondez \"Oui à Tous\" ou \"Non à Tous\", alors plus "
                                                     "aucune confirmation ne sera demandée."
                                               : QString()));
    EXPECT_EQ(asked.buttonCounts.front(), buttons);

    Bench rename(paths);
    rename.SelectAll();
    rename.answers = {TModalAnswer::mrNo, TModalAnswer::mrNo};
    TRenameCmd renamer;
    renamer.Nombre = TcmdNombre::fnSelect;
    // The rename command's verification takes the destination as an extra first argument.
    renamer.OnFileVerification = [](const QString&, CommandFile*, const QStringList&, TCommandEngine&, int) { return false; };
    renamer.OnDestination = [](CommandFile*, const QStringList&, int) { return QStringLiteral("/v/2005-06-12.avi"); };
    ASSERT_TRUE(rename.Run(renamer));
    EXPECT_EQ(rename.questions.front(),
              "Voulez-vous renommer a.avi en /v/2005-06-12.avi ?" +
                  (files > 1 ? several + "Si vous répondez \"Tous\", alors plus aucune confirmation ne sera demandée."
                             : QString()));
    EXPECT_EQ(rename.buttonCounts.front(), buttons);
  }
  // Without a question handler a plain command does not ask: the answer is "Oui à Tous".
  Bench silent({"/v/a", "/v/b"});
  silent.SelectAll();
  tCustomCmd quiet;
  quiet.Nombre = TcmdNombre::fnSelect;
  quiet.OnFileVerification = [](CommandFile*, const QStringList&, TCommandEngine&, int) { return false; };
  QStringList executed;
  NoteExecutions(quiet, executed);
  ASSERT_TRUE(silent.Run(quiet));
  EXPECT_TRUE(silent.questions.isEmpty());
  EXPECT_EQ(executed, (QStringList{"a/1", "b/1"}));
}

TEST(CommandEngine, FailuresAreReportedWithTheErrorMessageAndTheWalkGoesOn) {
  Bench bench({"/v/a.avi", "/v/b.avi", "/v/c.avi"});
  bench.SelectAll();
  TFastcmd command;
  command.Nombre = TcmdNombre::fnSelect;
  // The start message is filled with the file name and the error message with the full path, each
  // followed by the pass number.
  command.StartMessage = QStringLiteral("Traitement de %s (passe %d)");
  command.ErrorMessage = QStringLiteral("Erreur sur %s, passe %d");
  QStringList executed;
  command.OnExecution = [&](CommandFile* file, const QStringList&, TCommandEngine&, int pass) {
    executed << file->FileName();
    // An exception from one file is reported as etError and the walk goes on to c.
    if (file->FileName() == "b.avi") throw std::runtime_error("disk full");
    (void)pass;
  };
  ASSERT_TRUE(bench.Run(command));
  EXPECT_EQ(executed, (QStringList{"a.avi", "b.avi", "c.avi"}));
  EXPECT_EQ(bench.messages, (QStringList{"Traitement de a.avi (passe 1)", "Traitement de b.avi (passe 1)",
                                         "Traitement de c.avi (passe 1)"}));
  EXPECT_EQ(bench.errors, (QStringList{"Erreur sur /v/b.avi, passe 1"}));
  EXPECT_EQ(bench.errorTypes, (std::vector<TErrorType>{TErrorType::etError}));

  // An error for the whole command ends it, as its message says.
  Bench all({"/v/a.avi", "/v/b.avi", "/v/c.avi"});
  all.SelectAll();
  tCustomCmd stopper;
  stopper.Nombre = TcmdNombre::fnSelect;
  QStringList stopped;
  // etAllError stops the command after b: b gets no end event and c never starts, yet the
  // command's end event is still sent.
  stopper.OnExecution = [&](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
    stopped << file->FileName();
    if (file->FileName() == "b.avi") engine.ReportError("plus de place", TErrorType::etAllError);
  };
  ASSERT_TRUE(all.Run(stopper));
  EXPECT_EQ(stopped, (QStringList{"a.avi", "b.avi"}));
  EXPECT_EQ(all.log, (QStringList{"start", "start a.avi 1", "end a.avi 1", "start b.avi 1", "end"}));
}

TEST(CommandEngine, DisabledFilesArePassedOverSilently) {
  Bench bench({"/v/a.avi", "/v/b.txt", "/v/c.avi"});
  bench.SelectAll();
  tCustomCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  // A file made disabled by OnFileCondition is skipped with no error and no message.
  command.OnFileCondition = [](CommandFile* file, bool&, bool& enabled) { enabled = file->FileName().endsWith(".avi"); };
  QStringList executed;
  NoteExecutions(command, executed);
  ASSERT_TRUE(bench.Run(command));
  EXPECT_EQ(executed, (QStringList{"a.avi/1", "c.avi/1"}));
  EXPECT_TRUE(bench.errors.isEmpty());
  EXPECT_TRUE(bench.messages.isEmpty());
}

TEST(CommandEngine, ListUpdatesAfterEachFile) {
  ScratchFolder folder;
  const QString dir = QString::fromStdString(folder.path().string());
  const auto make = [&](const std::string& name) {
    test::WriteWholeFile(folder / name, {7});
    return dir + "/" + QString::fromStdString(name);
  };

  {  // ufAdd: the destination joins the list only when the command wrote it
    Bench bench({make("a.avi"), make("b.avi")});
    bench.SelectAll();
    Tcmd command;
    command.Nombre = TcmdNombre::fnSelect;
    command.UpdateFile = TUpdateFile::ufAdd;
    command.OnDestination = [](CommandFile* file, const QStringList&, int) { return file->FullPath() + ".wav"; };
    command.OnExecution = [&](CommandFile* file, const QString& destination, const QStringList&, TCommandEngine&, int) {
      // Only a's destination is written, so only a.avi.wav is added to the end of the list; b's
      // missing destination adds nothing.
      if (file->FileName() == "a.avi") test::WriteWholeFile(destination.toStdString(), {1});
    };
    ASSERT_TRUE(bench.Run(command));
    EXPECT_EQ(bench.source.Paths(), (QStringList{dir + "/a.avi", dir + "/b.avi", dir + "/a.avi.wav"}));
  }
  {  // ufRemove: the item leaves the list and no further pass runs for it
    Bench bench({make("a.avi"), make("b.avi")});
    bench.SelectAll();
    TFastcmd command;
    command.Nombre = TcmdNombre::fnSelect;
    command.NbPasses = 2;
    command.UpdateFile = TUpdateFile::ufRemove;
    QStringList executed;
    NoteExecutions(command, executed);
    ASSERT_TRUE(bench.Run(command));
    EXPECT_EQ(executed, (QStringList{"a.avi/1", "b.avi/1"}));
    EXPECT_TRUE(bench.source.items.empty());
    // The item is removed before its end event, which therefore names "-", and no second pass runs
    // for the removed file.
    EXPECT_EQ(bench.log, (QStringList{"start", "start a.avi 1", "end - 1", "start b.avi 1", "end - 1", "end"}));
  }
  {  // ufReload: a fresh item in the old one's place, current
    Bench bench({make("a.avi"), make("b.avi")});
    // With nothing selected and current set to 1, b is the item reloaded; the check below requires
    // a new object at its index.
    bench.source.current = 1;
    TFastcmd command;
    command.UpdateFile = TUpdateFile::ufReload;
    const CommandFile* old = bench.source.Item(1);
    ASSERT_TRUE(bench.Run(command));
    EXPECT_NE(bench.source.Item(1), old);
    EXPECT_EQ(bench.source.Paths(), (QStringList{dir + "/a.avi", dir + "/b.avi"}));
    EXPECT_EQ(bench.source.current, 1);
  }
  {  // ufReplace: the old file is deleted, the new one takes its place, selected
    const QString replaced = make("c.avi");
    Bench bench({replaced});
    bench.source.current = 0;
    Tcmd command;
    command.UpdateFile = TUpdateFile::ufReplace;
    command.OnDestination = [&](CommandFile*, const QStringList&, int) { return dir + "/c_new.avi"; };
    command.OnExecution = [&](CommandFile*, const QString& destination, const QStringList&, TCommandEngine&, int) {
      // The destination is written so the replacement has a file to take the old one's place.
      test::WriteWholeFile(destination.toStdString(), {2});
    };
    ASSERT_TRUE(bench.Run(command));
    EXPECT_FALSE(QFileInfo::exists(replaced));
    EXPECT_EQ(bench.source.Paths(), (QStringList{dir + "/c_new.avi"}));
    EXPECT_TRUE(bench.source.IsSelected(0));
  }
  {  // ufReplace by something that cannot be put on the disk (a pipe): the old file stays
    const QString kept = make("e.avi");
    // A named pipe exists under the destination name, which raises the overwrite question, but it
    // is not a regular file the command could write.
    ASSERT_EQ(::mkfifo((folder / "e_new.avi").c_str(), 0600), 0);
    Bench bench({kept});
    bench.source.current = 0;
    Tcmd command;
    command.UpdateFile = TUpdateFile::ufReplace;
    command.ErrorMessage = QStringLiteral("Erreur sur %s");
    command.OnDestination = [&](CommandFile*, const QStringList&, int) { return dir + "/e_new.avi"; };
    bench.answers = {TModalAnswer::mrYes};  // to the overwrite question the pipe's name raises
    ASSERT_TRUE(bench.Run(command));
    // The original byte 7 is still there: the failed replacement did not delete the source.
    EXPECT_EQ(test::ReadWholeFile(folder / "e.avi"), (std::vector<std::uint8_t>{7}));
    EXPECT_EQ(bench.source.Paths(), (QStringList{kept}));
    EXPECT_EQ(bench.errors, (QStringList{"Erreur sur " + kept}));
  }
  {  // ufReplace by the same file: nothing is deleted
    const QString same = make("d.avi");
    Bench bench({same});
    bench.source.current = 0;
    Tcmd command;
    command.UpdateFile = TUpdateFile::ufReplace;
    // Source and destination are the same path, so the file stays and the list keeps its one item.
    command.OnDestination = [&](CommandFile*, const QStringList&, int) { return same; };
    bench.answers = {TModalAnswer::mrYes};
    ASSERT_TRUE(bench.Run(command));
    EXPECT_TRUE(QFileInfo::exists(same));
    EXPECT_EQ(bench.source.Paths(), (QStringList{same}));
  }
}

TEST(CommandEngine, RenameMovesTheFileAndNeverOverwritesAnother) {
  ScratchFolder folder;
  const QString dir = QString::fromStdString(folder.path().string());
  test::WriteWholeFile(folder / "a.avi", {1});
  test::WriteWholeFile(folder / "b.avi", {2});
  test::WriteWholeFile(folder / "taken.avi", {3});
  Bench bench({dir + "/a.avi", dir + "/b.avi"});
  bench.SelectAll();
  TRenameCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  command.ErrorMessage = QStringLiteral("Impossible de renommer %s");
  // a goes to a free name; b goes to taken.avi, which already exists and must stay untouched.
  command.OnDestination = [&](CommandFile* file, const QStringList&, int) {
    return file->FileName() == "a.avi" ? dir + "/2005-06-12.avi" : dir + "/taken.avi";
  };
  ASSERT_TRUE(bench.Run(command));
  EXPECT_EQ(bench.source.Paths(), (QStringList{dir + "/2005-06-12.avi", dir + "/b.avi"}));
  // Only the successful rename reaches Renamed; b keeps its old path and is reported through
  // ErrorMessage with its full path.
  EXPECT_EQ(bench.source.repositioned, (QStringList{dir + "/2005-06-12.avi"}));
  EXPECT_EQ(test::ReadWholeFile(folder / "2005-06-12.avi"), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(test::ReadWholeFile(folder / "b.avi"), (std::vector<std::uint8_t>{2}));
  EXPECT_EQ(test::ReadWholeFile(folder / "taken.avi"), (std::vector<std::uint8_t>{3}));
  EXPECT_EQ(bench.errors, (QStringList{"Impossible de renommer " + dir + "/b.avi"}));
}

TEST(CommandEngine, AStartWhileACommandRunsIsRefusedWithAMessage) {
  Bench bench({"/v/a", "/v/b"});
  bench.SelectAll();
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  tCustomCmd slow;
  slow.Nombre = TcmdNombre::fnSelect;
  // The execution spins until released, holding the engine busy; inside tells the test when the
  // worker has really entered it.
  slow.OnExecution = [&](CommandFile*, const QStringList&, TCommandEngine&, int) {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  tCustomCmd other;
  other.Nombre = TcmdNombre::fnNone;
  bool otherRan = false;
  other.OnExecution = [&](CommandFile*, const QStringList&, TCommandEngine&, int) { otherRan = true; };
  ASSERT_TRUE(bench.engine.ExecuteCommand(&slow));
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A second start while the first command runs is refused and leaves exactly one message.
  EXPECT_FALSE(bench.engine.ExecuteCommand(&other));
  EXPECT_EQ(bench.messages.size(), 1);
  release = true;
  bench.engine.WaitForEnd();
  EXPECT_FALSE(otherRan);
  // Once the first command has ended, the same command starts and runs normally.
  EXPECT_TRUE(bench.Run(other));
  EXPECT_TRUE(otherRan);
}

TEST(CommandEngine, ParamsAreCopiedAndAbortAllStopsBeforeTheNextFile) {
  Bench bench({"/v/a", "/v/b", "/v/c"});
  bench.SelectAll();
  tCustomCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  int aborts = 0;
  command.OnAbort = [&](TCommandEngine&) { ++aborts; };
  QStringList seen;
  command.OnExecution = [&](CommandFile* file, const QStringList& params, TCommandEngine& engine, int) {
    seen << file->FileName() + "=" + params.join(",");
    // AbortAll during a stops the walk before b: OnAbort is called once and the command still
    // ends.
    if (file->FileName() == "a") engine.AbortAll();
  };
  QStringList params{"1.5", "x"};
  const bool started = bench.engine.ExecuteCommand(&command, &params);
  // The local list is cleared right after the start, yet the execution still sees 1.5 and x.
  params.clear();  // the engine keeps its own copy
  bench.engine.WaitForEnd();
  ASSERT_TRUE(started);
  EXPECT_EQ(seen, (QStringList{"a=1.5,x"}));
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(bench.log.back(), "end");
}

// A renderer that takes a millisecond per sample, so that a graph runs long enough to be watched.
class SlowRenderer final : public dshow::RendererFilter {
 public:
  SlowRenderer() : RendererFilter("Slow Renderer") {}

 protected:
  dshow::HRESULT CheckInputType(const dshow::MediaType&) override { return dshow::S_OK; }
  // Sleeping a millisecond per sample makes a 100-frame run take about a tenth of a second, long
  // enough for progress and skip to be observed.
  dshow::HRESULT RenderSample(dshow::MediaSample&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++rendered;
    return dshow::S_OK;
  }

 public:
  std::atomic<int> rendered{0};
};

struct SlowGraph {
  // The counting source's output pin 0 is wired straight to the renderer's input pin 0; a failed
  // connection is reported but does not stop the construction.
  explicit SlowGraph(std::int64_t frames) {
    source = std::make_shared<test::CountingSource>(frames, false);
    renderer = std::make_shared<SlowRenderer>();
    graph.AddFilter(source, "source");
    graph.AddFilter(renderer, "renderer");
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *renderer->inputPin(0)), dshow::S_OK);
  }
  dshow::FilterGraph graph;
  std::shared_ptr<test::CountingSource> source;
  std::shared_ptr<SlowRenderer> renderer;
};

TEST(CommandEngine, GraphCommandsRunTheirGraphWithProgressAndSkip) {
  ScratchFolder folder;
  const QString dir = QString::fromStdString(folder.path().string());
  test::WriteWholeFile(folder / "a.avi.out", {1});  // "written" by the graph, for the list update
  Bench bench({dir + "/a.avi", dir + "/b.avi", dir + "/c.avi"});
  bench.SelectAll();
  std::vector<std::int64_t> maxima;
  std::vector<std::int64_t> positions;
  int ends = 0;
  bench.engine.OnStartProgress = [&](std::int64_t maximum) { maxima.push_back(maximum); };
  bench.engine.OnSetProgress = [&](std::int64_t position) {
    positions.push_back(position);
    // "Interrompre" during the second file's run.
    if (bench.engine.CurrentFile() && bench.engine.CurrentFile()->FileName() == "b.avi" && position > 0)
      bench.engine.SkipCurrent();
  };
  bench.engine.OnEndProgress = [&] { ++ends; };

  std::unique_ptr<SlowGraph> graph;
  int firstRendered = -1;
  TGraphCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  command.UpdateFile = TUpdateFile::ufAdd;
  command.OnDestination = [](CommandFile* file, const QStringList&, int) { return file->FullPath() + ".out"; };
  QStringList built;
  command.OnBuildGraph = [&](CommandFile* file, const QString&, const QStringList&, int) -> dshow::MediaSeeking* {
    built << file->FileName();
    // a: 100 frames; b: a very long graph that only a skip ends; c: no graph at all.
    if (file->FileName() == "c.avi") return nullptr;
    // When b's graph is built, a's graph still exists, so its rendered count is read before it is
    // replaced.
    if (graph) firstRendered = graph->renderer->rendered.load();
    graph = std::make_unique<SlowGraph>(file->FileName() == "a.avi" ? 100 : 100'000'000);
    // Filtergraph points into the SlowGraph owned here, which must outlive the run.
    command.Filtergraph = &graph->graph;
    return graph->source->seeking();
  };
  bench.answers = {TModalAnswer::mrYes};  // a.avi.out exists
  ASSERT_TRUE(bench.Run(command));
  EXPECT_EQ(built, (QStringList{"a.avi", "b.avi", "c.avi"}));
  ASSERT_EQ(maxima.size(), 2u);
  // For a, 100 * 400000 / 1024 is 40,000,000 / 1024 = 39062 after integer division; b's maximum
  // comes from its own frame count the same way.
  EXPECT_EQ(maxima[0], 100 * 400000 / 1024);               // each file its own duration
  EXPECT_EQ(maxima[1], 100'000'000LL * 400000 / 1024);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(firstRendered, 100);                            // a ran to its end
  // b had 100,000,000 frames at a millisecond each, so fewer than 100,000 rendered shows the skip
  // ended it early.
  EXPECT_LT(graph->renderer->rendered.load(), 100'000);     // the skip ended the long run
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);  // each gauge starts at 0
  // Every reported position stays between 0 and the larger maximum.
  EXPECT_TRUE(std::all_of(positions.begin(), positions.end(), [&](std::int64_t p) { return p >= 0 && p <= maxima[1]; }));
  // a's destination joined the list; c built no graph but still had its (empty) list update.
  EXPECT_EQ(bench.source.Paths(), (QStringList{dir + "/a.avi", dir + "/b.avi", dir + "/c.avi", dir + "/a.avi.out"}));
}

TEST(CommandEngine, AGraphOfNoDurationIsNotRun) {
  Bench bench({"/v/a.avi"});
  bench.source.current = 0;
  // A source of zero frames gives the graph no duration, so no progress gauge starts and nothing
  // is rendered.
  SlowGraph graph(0);
  TGraphCmd command;
  command.Filtergraph = &graph.graph;
  int progressStarts = 0;
  bench.engine.OnStartProgress = [&](std::int64_t) { ++progressStarts; };
  command.OnBuildGraph = [&](CommandFile*, const QString&, const QStringList&, int) { return graph.source->seeking(); };
  ASSERT_TRUE(bench.Run(command));
  EXPECT_EQ(progressStarts, 0);
  EXPECT_EQ(graph.renderer->rendered.load(), 0);
}

// A destination that is the file itself (here through a link) is refused before any question or
// graph; a graph run that ends without its destination in place is not a success.
TEST(CommandEngine, TheSourceIsNeverItsDestinationAndAFileNotWrittenIsSaid) {
  ScratchFolder folder;
  const QString dir = QString::fromStdString(folder.path().string());
  for (const char* name : {"a.avi", "b.avi", "c.avi"}) test::WriteWholeFile(folder / name, {1});
  // a_in.avi is a link to a.avi, so a's destination is the source itself under another name.
  std::filesystem::create_symlink("a.avi", folder / "a_in.avi");
  Bench bench({dir + "/a.avi", dir + "/b.avi", dir + "/c.avi"});
  bench.SelectAll();
  std::unique_ptr<SlowGraph> graph;
  TGraphCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  command.UpdateFile = TUpdateFile::ufAdd;
  command.ErrorMessage = QStringLiteral("Erreur pour %s");
  command.OnDestination = [](CommandFile* file, const QStringList&, int) {
    // Each destination is the source path with .avi replaced by _in.avi.
    return file->FullPath().chopped(4) + QStringLiteral("_in.avi");
  };
  QStringList built;
  command.OnBuildGraph = [&](CommandFile* file, const QString& destination, const QStringList&, int) -> dshow::MediaSeeking* {
    built << file->FileName();
    // b's graph writes its destination; c's runs to its end without writing anything.
    if (file->FileName() == "b.avi") test::WriteWholeFile(destination.toStdString(), {2});
    graph = std::make_unique<SlowGraph>(10);
    command.Filtergraph = &graph->graph;
    return graph->source->seeking();
  };
  ASSERT_TRUE(bench.Run(command));
  // a never reaches OnBuildGraph: its destination is refused first.
  EXPECT_EQ(built, (QStringList{"b.avi", "c.avi"}));
  // No question is asked: a is refused before the overwrite check, and b_in.avi and c_in.avi do
  // not exist beforehand.
  EXPECT_TRUE(bench.questions.isEmpty()) << bench.questions.join(u'|').toStdString();
  ASSERT_EQ(bench.errors.size(), 2);
  EXPECT_TRUE(bench.errors[0].startsWith(dir + "/a_in.avi est le fichier source lui-même")) << bench.errors[0].toStdString();
  // c's graph ran to its end without writing its destination, which is reported as not written;
  // only b's destination joins the list.
  EXPECT_EQ(bench.errors[1], "Le fichier " + dir + "/c_in.avi n'a pas été écrit.");
  // The source behind the link still holds its original byte.
  EXPECT_EQ(test::ReadWholeFile(folder / "a.avi"), std::vector<std::uint8_t>{1});
  EXPECT_EQ(bench.source.Paths(), (QStringList{dir + "/a.avi", dir + "/b.avi", dir + "/c.avi", dir + "/b_in.avi"}));
}

TEST(CommandEngine, TheQtHostRunsEveryEventOnTheMainThread) {
  FakeList source({"/v/a", "/v/b"});
  source.selected = {true, true};
  QtCommandHost host;
  TCommandEngine engine(host);
  engine.SourceFichierListbox = &source;
  engine.DestFichierListbox = &source;
  QThread* const mainThread = QCoreApplication::instance()->thread();
  int onMain = 0;
  int elsewhere = 0;
  // Each event counts as onMain or elsewhere, depending on the thread it runs on.
  const auto note = [&] { (QThread::currentThread() == mainThread ? onMain : elsewhere)++; };
  engine.OnStartCommand = note;
  engine.OnEndCommand = note;
  engine.OnStartFichier = [&](CommandFile*, const QStringList&, int) { note(); };
  engine.OnEndFichier = [&](CommandFile*, const QStringList&, int) { note(); };
  engine.OnMessageCommand = [&](const QString&) { note(); };
  tCustomCmd command;
  command.Nombre = TcmdNombre::fnSelect;
  bool workerRan = false;
  command.OnExecution = [&](CommandFile*, const QStringList&, TCommandEngine& ce, int) {
    // The execution itself runs on another thread; only the events reach the main thread.
    workerRan = QThread::currentThread() != mainThread;
    ce.ReportMessage("x");
  };
  ASSERT_TRUE(engine.ExecuteCommand(&command));
  engine.WaitForEnd();
  EXPECT_TRUE(workerRan);
  // Eight events: the command's start and end, plus start file, message and end file for each of
  // the two files.
  EXPECT_EQ(onMain, 8);
  EXPECT_EQ(elsewhere, 0);
}

TEST(CommandActionState, FollowsTheCommandConditionAndTheFilesItTakes) {
  FakeList list({"/v/a.avi", "/v/b.txt", "/v/c.txt"});
  DirectCommandHost host;
  TCommandEngine engine(host);
  // a.avi is enabled, b.txt is visible but disabled, and c.txt is neither.
  const auto aviOnly = [](CommandFile* file, bool& visible, bool& enabled) {
    enabled = file->FileName().endsWith(".avi");
    visible = !file->FileName().startsWith("c");
  };
  struct Case {
    TcmdNombre nombre;
    int current;
    std::vector<bool> selected;
    int condition;  // -1 none, 0 false, 1 true
    bool visible;
    bool enabled;
  };
  // fnSingle follows the current file's condition and is disabled with no current file; fnSelect
  // is enabled when a selected file is enabled, as a is in {true, true, false}; fnAll is enabled
  // with nothing selected; for fnNone a false command condition hides the action but leaves it
  // enabled.
  const Case cases[] = {
      {TcmdNombre::fnSingle, 0, {false, false, false}, -1, true, true},
      {TcmdNombre::fnSingle, 1, {false, false, false}, -1, true, false},
      {TcmdNombre::fnSingle, 2, {false, false, false}, -1, false, false},
      {TcmdNombre::fnSingle, -1, {false, false, false}, -1, true, false},
      {TcmdNombre::fnSelect, -1, {false, true, true}, -1, true, false},
      {TcmdNombre::fnSelect, -1, {true, true, false}, -1, true, true},
      {TcmdNombre::fnAll, -1, {false, false, false}, -1, true, true},
      {TcmdNombre::fnNone, -1, {false, false, false}, 0, false, true},
      {TcmdNombre::fnNone, -1, {false, false, false}, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.nombre) << " current " << c.current);
    list.current = c.current;
    list.selected = c.selected;
    tCustomCmd command;
    command.Nombre = c.nombre;
    command.OnFileCondition = aviOnly;
    // The condition captures c by reference, which stays valid for the ActionStateOf call below.
    if (c.condition >= 0) command.OnCommandCondition = [&](TCommandEngine&) { return c.condition == 1; };
    const CommandActionState state = ActionStateOf(command, list, engine);
    EXPECT_EQ(state.visible, c.visible);
    EXPECT_EQ(state.enabled, c.enabled);
  }
}

}  // namespace
}  // namespace kelvane
