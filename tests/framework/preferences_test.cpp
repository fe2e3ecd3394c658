// The preferences component: store detection and switching, the compound layouts, round trips of every action kind, the choice dialog.
#include "framework/preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <memory>

#include "framework/action_list.h"
#include "framework/actions.h"
#include "framework/ini_store.h"
#include "framework/registry_store.h"
#include "framework_test_helpers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::EventLog;
using test::ScratchFolder;
using test::ToQString;

// A program folder and a per-user key location inside a scratch folder.
class PreferencesTest : public ::testing::Test {
 protected:
  // Each fixture gets its own scratch folder, so the INI file and the key file of one test never
  // meet those of another test or of the user.
  ScratchFolder scratch;
  // The INI file sits directly in the folder that MakePreferences gives as program folder, which
  // is where DetectMode and HandleOwnerShow look for it.
  QString IniPath() const { return ToQString(scratch / "Kelvane.ini"); }
  // The key file keeps the config/Morvik/<title>.conf layout, so the store-switch test can check
  // that removing the key also removes the Morvik folder once it is empty.
  QString KeyPath() const { return ToQString(scratch / "config" / "Morvik" / "Kelvane.conf"); }

  // Mode starts at spNone after construction. The version text comes back from the store as
  // "version", and the program path comes back as "ExeName". The owner is the run's form in
  // RunTest and null elsewhere.
  std::unique_ptr<TMorvikPreferences> MakePreferences(QObject* owner = nullptr) {
    auto gp = std::make_unique<TMorvikPreferences>(owner);
    gp->titre = "Kelvane";
    gp->version = "Kelvane 0.1 de Morvik";
    gp->SetProgramFolder(ToQString(scratch.path()));
    gp->SetProgramPath("/opt/kelvane/kelvane");
    gp->SetRegistryKeyPath(KeyPath());
    return gp;
  }
  // Leaves an INI file holding one value, for tests that only need the file to be present on disk.
  void MakeIniFile() {
    TIniPreferencesMan store(IniPath());
    store.WriteString("Version", "old");
  }
  // Leaves a key file holding one value, for tests that only need the key to be present on disk.
  void MakeKey() {
    TRegPreferencesMan store(KeyPath());
    store.WriteString("Version", "old");
  }
};

// One action of every kind in a list, with defaults, and values to give them.
struct EveryKind {
  // Declared before the list because the list is built with &form, and members are initialised in
  // declaration order.
  QObject form;
  // Every action below gets the list as parent, and this struct never deletes them.
  TCustomMVActionList list{&form};
  // Non-owning handles to the actions, kept so each value can be set and checked directly.
  TNopeAction* nope;
  TWidestringAction* text;
  TWStringsAction* strings;
  TFontAction* font;
  TIntegerAction* integer;
  TDoubleAction* number;
  TBooleanAction* boolean;
  TRectAction* rect;
  TCheckAction* check;

  // Each default differs from the matching value in GiveValues, so a load that silently fell back
  // to defaults fails ExpectGivenValues, and a load that kept given values fails ExpectDefaults.
  EveryKind() {
    MarkAsForm(&form);
    // The valueless action is in the list so that save and load must pass over a kind with nothing
    // to store.
    nope = new TNopeAction("nope", &list);
    nope->SetScriptName("Commande");
    text = new TWidestringAction("text", &list);
    text->SetScriptName("Dossier");
    text->SetDefaultValue("défaut");
    strings = new TWStringsAction("strings", &list);
    strings->SetScriptName("FileNames");
    strings->SetDefaultValue({"d1", "d2"});
    font = new TFontAction("font", &list);
    font->SetScriptName("IncrustFont");
    FontValue defaultFont;
    defaultFont.name = "Tahoma";
    defaultFont.size = 8;
    font->SetDefaultValue(defaultFont);
    integer = new TIntegerAction("integer", &list);
    integer->SetScriptName("Volume");
    integer->SetDefaultValue(50);
    number = new TDoubleAction("number", &list);
    number->SetScriptName("Decalage");
    number->SetDefaultValue(0.25);
    boolean = new TBooleanAction("boolean", &list);
    boolean->SetScriptName("OpenLast");
    boolean->SetDefaultValue(true);
    rect = new TRectAction("rect", &list);
    rect->SetScriptName("FormSave");
    rect->SetDefaultValue({300, 300, 1100, 860});
    check = new TCheckAction("check", &list);
    check->SetScriptName("Mute");
    check->SetDefaultValue(false);
  }

  // Every field differs from a default FontValue, so a store that dropped any one of them would
  // fail the equality check.
  static FontValue SetFont() {
    FontValue font;
    font.name = "Courier New";
    font.size = 17;
    // The masked number is also the Color value that the INI layout test expects to find.
    font.color = 0x00C0FFEE & 0xFFFFFF;
    font.italic = true;
    font.underline = true;
    font.charset = 0;
    // Written as "Pitch=2" in the INI layout test.
    font.pitch = static_cast<int>(FontPitch::Fixed);
    font.pixelsPerInch = 120;
    return font;
  }

  // The values stress encoding and range: a path with non-ASCII letters, a comma and quotes; a
  // list with an empty item and an item holding a space and a comma; a negative integer; a double
  // with no short decimal form; and a rectangle with a negative coordinate.
  void GiveValues() {
    text->AssignValue("C:/vidéos, \"été\"");
    strings->AssignValue({"a.avi", "", "d e,f.avi"});
    font->AssignValue(SetFont());
    integer->AssignValue(-40);
    number->AssignValue(1.0 / 3.0);
    boolean->AssignValue(false);
    rect->AssignValue({-5, 6, 70, 80});
    // The check action takes its value through SetCheckedState, not AssignValue.
    check->SetCheckedState(true);
  }

  void ExpectGivenValues() const {
    EXPECT_EQ(text->Value(), "C:/vidéos, \"été\"");
    EXPECT_EQ(strings->Value(), QStringList({"a.avi", "", "d e,f.avi"}));
    EXPECT_EQ(font->Value(), SetFont());
    EXPECT_EQ(integer->Value(), -40);
    // Exact equality: a store must keep every bit of 1/3, not a rounded decimal.
    EXPECT_EQ(number->Value(), 1.0 / 3.0);
    EXPECT_FALSE(boolean->Value());
    EXPECT_EQ(rect->Value(), (RectValue{-5, 6, 70, 80}));
    EXPECT_TRUE(check->Checked());
  }

  void ExpectDefaults() const {
    EXPECT_EQ(text->Value(), "défaut");
    EXPECT_EQ(strings->Value(), QStringList({"d1", "d2"}));
    // Only the font name is compared, since the default font sets only name and size.
    EXPECT_EQ(font->Value().name, "Tahoma");
    EXPECT_EQ(integer->Value(), 50);
    EXPECT_EQ(number->Value(), 0.25);
    EXPECT_TRUE(boolean->Value());
    EXPECT_EQ(rect->Value(), (RectValue{300, 300, 1100, 860}));
    EXPECT_FALSE(check->Checked());
  }
};

// --- Round trips ---

class RoundTripTest : public PreferencesTest, public ::testing::WithParamInterface<TSavePreferences> {};

// The save happens inside a block, so the writing preferences object is gone before the files are
// checked and the load can read only what reached disk.
TEST_P(RoundTripTest, EveryActionKindGivesBackItsValue) {
  const TSavePreferences mode = GetParam();
  {
    EveryKind saved;
    saved.GiveValues();
    auto gp = MakePreferences();
    gp->SetMode(mode);
    ASSERT_TRUE(gp->OpenKey("UIForm"));
    EXPECT_TRUE(saved.list.SaveToPrefs(*gp));
    ASSERT_TRUE(gp->CloseKey());
  }
  // Only the store of the chosen mode may exist after saving.
  EXPECT_EQ(QFile::exists(IniPath()), mode == TSavePreferences::spPortable);
  EXPECT_EQ(QFile::exists(KeyPath()), mode == TSavePreferences::spRegistre);
  // The load goes through HandleOwnerShow, which must detect the mode from disk by itself; no
  // SetMode is called here.
  EveryKind loaded;
  auto gp = MakePreferences();
  bool result = false;
  gp->OnLoadPrefs = [&](TMorvikPreferences& prefs) {
    ASSERT_TRUE(prefs.OpenKey("UIForm"));
    result = loaded.list.LoadFromPrefs(prefs);
    prefs.CloseKey();
  };
  gp->HandleOwnerShow();
  EXPECT_EQ(gp->Mode(), mode);
  EXPECT_TRUE(result);
  loaded.ExpectGivenValues();
}

// The three-item list is saved first and the one-item list second. The second write must remove
// String1 and String2 of the first, not just overwrite String0.
TEST_P(RoundTripTest, AStringListShrinkingToOneItemLeavesOneValue) {
  const TSavePreferences mode = GetParam();
  for (const QStringList& items : {QStringList{"a", "b", "c"}, QStringList{"z"}}) {
    auto gp = MakePreferences();
    gp->SetMode(mode);
    ASSERT_TRUE(gp->OpenKey("UIForm"));
    ASSERT_TRUE(gp->WriteStrings("FileNames", items));
    gp->CloseKey();
  }
  auto gp = MakePreferences();
  gp->SetMode(mode);
  ASSERT_TRUE(gp->OpenKey("UIForm"));
  // "stale" must be replaced, not appended to.
  QStringList list{"stale"};
  gp->ReadStrings("FileNames", list, {"default"});
  EXPECT_EQ(list, QStringList({"z"}));
  // A list is stored as a sub-key named after it, holding one value per item named String<n>.
  ASSERT_TRUE(gp->Store().OpenKey("FileNames", false));
  QStringList names;
  ASSERT_TRUE(gp->Store().GetValueNames(names));
  EXPECT_EQ(names, QStringList({"String0"}));
}

// Rectangles, fonts and lists are each stored as a sub-key of several values. A read that finds
// any part missing must return the whole default, not a mix. For example, a rectangle without
// Bottom reads back as {9,9,9,9}.
TEST_P(RoundTripTest, CompoundValuesNeverWrittenOrIncompleteGiveTheirDefaults) {
  auto gp = MakePreferences();
  gp->SetMode(GetParam());
  ASSERT_TRUE(gp->OpenKey("UIForm"));
  // A rectangle and a font missing one value each; a list never written.
  ASSERT_TRUE(gp->Store().OpenKey("R", true));
  ASSERT_TRUE(gp->Store().WriteInteger("Left", 1));
  ASSERT_TRUE(gp->Store().WriteInteger("Top", 2));
  ASSERT_TRUE(gp->Store().WriteInteger("Right", 3));
  ASSERT_TRUE(gp->Store().CloseKey());
  FontValue font;
  font.name = "Verdana";
  ASSERT_TRUE(gp->WriteFont("F", font));
  ASSERT_TRUE(gp->Store().OpenKey("F", false));
  // Removes one of the font values that WriteFont has just written.
  ASSERT_TRUE(gp->Store().DeleteValue("Underline"));
  ASSERT_TRUE(gp->Store().CloseKey());
  // WriteFont must come back to UIForm after writing its sub-key.
  EXPECT_EQ(gp->Store().CurrentPath(), "UIForm");

  EXPECT_EQ(gp->ReadRect("R", {9, 9, 9, 9}), (RectValue{9, 9, 9, 9}));
  FontValue defaultFont;
  defaultFont.name = "Tahoma";
  FontValue read;
  gp->ReadFont("F", read, defaultFont);
  EXPECT_EQ(read, defaultFont);
  gp->ReadFont("Never", read, defaultFont);
  EXPECT_EQ(read, defaultFont);
  QStringList list{"stale"};
  gp->ReadStrings("NeverList", list, {"d"});
  EXPECT_EQ(list, QStringList({"d"}));
  EXPECT_EQ(gp->Store().CurrentPath(), "UIForm");  // every compound read closed its sub-key
  // A list saved empty reads back empty, not as its default.
  ASSERT_TRUE(gp->WriteStrings("Empty", {}));
  gp->ReadStrings("Empty", list, {"d"});
  EXPECT_TRUE(list.isEmpty());
}

// The third argument names the instances Registry and Ini in the test output.
INSTANTIATE_TEST_SUITE_P(Stores, RoundTripTest,
                         ::testing::Values(TSavePreferences::spRegistre, TSavePreferences::spPortable),
                         [](const ::testing::TestParamInfo<TSavePreferences>& param) {
                           return std::string(param.param == TSavePreferences::spRegistre ? "Registry" : "Ini");
                         });

// ReadFont on a font never written still creates its section in INI mode, and the file is written
// out when the block ends.
TEST_F(PreferencesTest, ReadingAFontNeverWrittenLeavesAnEmptySectionInTheIniFile) {
  {
    auto gp = MakePreferences();
    gp->SetMode(TSavePreferences::spPortable);
    ASSERT_TRUE(gp->OpenKey("UIForm"));
    FontValue font;
    gp->ReadFont("IncrustFont", font, FontValue{});
  }
  TIniPreferencesMan store(IniPath());
  // The file holds a root section, UIForm and the font's sub-section, separated by blank lines,
  // with no values.
  EXPECT_EQ(store.Lines(), QStringList({"[]", "", "[UIForm]", "", "[UIForm\\IncrustFont]"}));
}

// Values are written in a fixed order. Font: Charset, Color, Name, Pitch, PixelsperInch, Size,
// then Bold, Italic, StrikeOut and Underline as True/False. Rectangle: Left, Top, Right, Bottom.
TEST_F(PreferencesTest, FontAndRectangleLayouts) {
  auto gp = MakePreferences();
  gp->SetMode(TSavePreferences::spPortable);
  ASSERT_TRUE(gp->OpenKey("UIForm"));
  ASSERT_TRUE(gp->WriteFont("F", EveryKind::SetFont()));
  ASSERT_TRUE(gp->WriteRect("R", {1, 2, 3, 4}));
  // The reference dynamic_cast throws std::bad_cast if the mode did not give an INI store.
  const auto& store = dynamic_cast<const TIniPreferencesMan&>(gp->Store());
  const QStringList lines = store.Lines();
  const qsizetype font = lines.indexOf("[UIForm\\F]");
  ASSERT_GE(font, 0);
  EXPECT_EQ(lines.mid(font + 1, 10),
            QStringList({"Charset=0", QStringLiteral("Color=%1").arg(0x00C0FFEE & 0xFFFFFF), "Name=Courier New",
                         "Pitch=2", "PixelsperInch=120", "Size=17", "Bold=False", "Italic=True", "StrikeOut=False",
                         "Underline=True"}));
  const qsizetype rect = lines.indexOf("[UIForm\\R]");
  ASSERT_GE(rect, 0);
  EXPECT_EQ(lines.mid(rect + 1, 4), QStringList({"Left=1", "Top=2", "Right=3", "Bottom=4"}));
}

// --- The none store ---

TEST_F(PreferencesTest, WithoutAStoreReadsGiveDefaultsAndWritesFail) {
  // Given values are set first, so the later ExpectDefaults proves that loading from no store
  // resets each action to its default.
  EveryKind kinds;
  kinds.GiveValues();
  auto gp = MakePreferences();
  EXPECT_EQ(gp->Mode(), TSavePreferences::spNone);
  EXPECT_FALSE(gp->OpenKey("UIForm"));
  EXPECT_FALSE(gp->CloseKey());
  // Saving fails, but loading reports success because defaults are a valid result.
  EXPECT_FALSE(kinds.list.SaveToPrefs(*gp));
  EXPECT_TRUE(kinds.list.LoadFromPrefs(*gp));
  kinds.ExpectDefaults();
  // The save stamp cannot be written either.
  EXPECT_FALSE(gp->WriteStamp("v"));
  QStringList names;
  EXPECT_FALSE(gp->Store().GetValueNames(names));
  EXPECT_FALSE(gp->Store().GetKeyNames(names));
  // With no store, OpenKey and WriteString report success although nothing is kept, while reads
  // and listings fail.
  EXPECT_TRUE(gp->Store().OpenKey("x", false));
  QString text;
  EXPECT_FALSE(gp->Store().ReadString("x", text));
  EXPECT_TRUE(gp->Store().WriteString("x", "y"));
}

// --- Modes and the store switch ---

TEST_F(PreferencesTest, DetectModePrefersTheIniFile) {
  // With neither store present the mode is spNone; with only the key it is spRegistre; with both
  // present the INI file wins.
  auto gp = MakePreferences();
  EXPECT_EQ(gp->DetectMode(), TSavePreferences::spNone);
  MakeKey();
  EXPECT_EQ(gp->DetectMode(), TSavePreferences::spRegistre);
  MakeIniFile();
  EXPECT_EQ(gp->DetectMode(), TSavePreferences::spPortable);
}

// Each case starts with both stores on disk, switches to one mode, and checks which files remain
// once the preferences object is destroyed.
TEST_F(PreferencesTest, EveryStoreSwitchLeavesAtMostOneStoreOnDisk) {
  struct Case {
    TSavePreferences mode;
    bool iniAfter;
    bool keyAfter;
  };
  for (const Case& c : {Case{TSavePreferences::spRegistre, false, true}, Case{TSavePreferences::spPortable, true, false},
                        Case{TSavePreferences::spNone, false, false}}) {
    // Labels any failure with the case's mode as a number.
    SCOPED_TRACE(static_cast<int>(c.mode));
    MakeIniFile();
    MakeKey();
    auto gp = MakePreferences();
    QList<TSavePreferences> changes;
    gp->OnChangeMode = [&](TSavePreferences mode) { changes.append(mode); };
    // spNone is the mode after construction: the switch to it is forced through the dialog's path.
    if (c.mode == TSavePreferences::spNone) gp->SetMode(TSavePreferences::spRegistre);
    gp->SetMode(c.mode);
    // OnChangeMode is given the new mode.
    EXPECT_EQ(changes.last(), c.mode);
    // Destroyed before the disk is checked, so that anything written on destruction is counted.
    gp.reset();
    EXPECT_EQ(QFile::exists(IniPath()), c.iniAfter);
    EXPECT_EQ(QFile::exists(KeyPath()), c.keyAfter);
    if (!c.keyAfter) {
      // Removing the key also removes the Morvik folder once it is left empty.
      EXPECT_FALSE(QDir(ToQString(scratch / "config" / "Morvik")).exists());
    }
    // The loop reuses one scratch folder, so the next case must start from nothing on disk.
    QFile::remove(IniPath());
    DeleteRegistryKey(KeyPath());
  }
}

// Setting spNone right after construction fires no event. Setting spPortable twice fires one
// event.
TEST_F(PreferencesTest, SetModeToTheCurrentModeDoesNothing) {
  auto gp = MakePreferences();
  int changes = 0;
  gp->OnChangeMode = [&](TSavePreferences) { ++changes; };
  gp->SetMode(TSavePreferences::spNone);
  EXPECT_EQ(changes, 0);
  gp->SetMode(TSavePreferences::spPortable);
  gp->SetMode(TSavePreferences::spPortable);
  EXPECT_EQ(changes, 1);
}

// The key made first must be erased during the show, not at close, as soon as the INI file decides
// the mode. The INI file's ExeName is then available through StoredExeName.
TEST_F(PreferencesTest, AnIniFileAtStartErasesTheKeyAtOnceAndItsExeNameIsRead) {
  MakeKey();
  {
    TIniPreferencesMan store(IniPath());
    store.WriteString("ExeName", "D:/kelvane.exe");
  }
  auto gp = MakePreferences();
  QList<TSavePreferences> changes;
  gp->OnChangeMode = [&](TSavePreferences mode) { changes.append(mode); };
  gp->HandleOwnerShow();
  EXPECT_EQ(changes, QList<TSavePreferences>({TSavePreferences::spPortable}));
  EXPECT_FALSE(QFile::exists(KeyPath()));
  EXPECT_EQ(gp->StoredExeName(), "D:/kelvane.exe");
}

// After the user picks "no store" in the options, both stores are gone at once, and the next close
// shows the choice dialog again.
TEST_F(PreferencesTest, ChoosingNoStoreInTheOptionsErasesBothAndAsksAgainAtTheNextClose) {
  MakeIniFile();
  auto gp = MakePreferences();
  gp->HandleOwnerShow();
  ASSERT_EQ(gp->Mode(), TSavePreferences::spPortable);
  gp->SetMode(TSavePreferences::spNone);
  EXPECT_FALSE(QFile::exists(IniPath()));
  EXPECT_FALSE(QFile::exists(KeyPath()));
  int shown = 0;
  gp->ChoiceDialog().OnShowModal = [&](TSavePrefsForm& dialog) {
    ++shown;
    dialog.Press(TSavePreferences::spNone);
  };
  // Answering spNone lets the window close.
  EXPECT_TRUE(gp->HandleOwnerCloseQuery());
  EXPECT_EQ(shown, 1);
  gp.reset();
  EXPECT_FALSE(QFile::exists(IniPath()));
  EXPECT_FALSE(QFile::exists(KeyPath()));
}

// --- Load, save and the choice dialog ---

class RunTest : public PreferencesTest {
 protected:
  // One run of the program: the window is shown, then closed (maybe more than once).
  struct Run {
    EveryKind kinds;
    std::unique_ptr<TMorvikPreferences> gp;  // after the form that owns it, so that it goes first
    // Records each hook call in order, so tests can check the sequence of show, load, close,
    // dialog and save.
    EventLog log;
    // Counts dialog showings in this run.
    int dialogShown = 0;
    // Empty means the dialog closes unanswered; otherwise OnShowModal presses this answer.
    std::optional<TSavePreferences> answer;
  };

  // Builds one run: the preferences object is owned by the run's form, every hook logs its call,
  // load and save move the action list through UIForm, and the run ends by showing the window,
  // which logs "owner-show" then "load".
  std::unique_ptr<Run> StartRun() {
    auto run = std::make_unique<Run>();
    run->gp = MakePreferences(&run->kinds.form);
    // The Run is on the heap, so this raw pointer captured by the hooks stays valid when the
    // unique_ptr is returned and moved.
    Run* r = run.get();
    r->gp->OwnerShow = [r] { r->log.Add("owner-show"); };
    r->gp->OwnerCloseQuery = [r](bool&) { r->log.Add("owner-close"); };
    r->gp->OnLoadPrefs = [r](TMorvikPreferences& gp) {
      r->log.Add("load");
      gp.OpenKey("UIForm");
      r->kinds.list.LoadFromPrefs(gp);
      gp.CloseKey();
    };
    r->gp->OnSavePrefs = [r](TMorvikPreferences& gp) {
      r->log.Add("save");
      gp.OpenKey("UIForm");
      r->kinds.list.SaveToPrefs(gp);
      gp.CloseKey();
    };
    r->gp->ChoiceDialog().OnShowModal = [r](TSavePrefsForm& dialog) {
      ++r->dialogShown;
      r->log.Add("dialog:" + dialog.Caption());
      if (r->answer) dialog.Press(*r->answer);
    };
    r->gp->HandleOwnerShow();
    return run;
  }
};

// With no store on disk, the first show loads defaults. Answering spNone closes the window, saves
// nothing and unhooks, so the next run finds nothing and asks again.
TEST_F(RunTest, FirstRunAnsweredNoneWritesNothingAndTheNextRunAsksAgain) {
  {
    auto run = StartRun();
    EXPECT_EQ(run->log.Joined(), "owner-show load");
    run->kinds.ExpectDefaults();
    run->kinds.GiveValues();
    run->answer = TSavePreferences::spNone;
    EXPECT_TRUE(run->gp->HandleOwnerCloseQuery());
    // mid(2) skips "owner-show" and "load"; no "save" entry may follow the dialog.
    EXPECT_EQ(run->log.entries.mid(2), QStringList({"owner-close", "dialog:Enregistrement des préférences de Kelvane"}));
    EXPECT_FALSE(run->gp->Hooked());
  }
  EXPECT_FALSE(QFile::exists(IniPath()));
  EXPECT_FALSE(QFile::exists(KeyPath()));
  auto next = StartRun();
  next->kinds.ExpectDefaults();
  next->answer = TSavePreferences::spNone;
  EXPECT_TRUE(next->gp->HandleOwnerCloseQuery());
  EXPECT_EQ(next->dialogShown, 1);
}

// An unanswered dialog refuses the close and keeps the hooks, so every later close asks again. The
// key appears only after spRegistre is answered.
TEST_F(RunTest, ClosingTheDialogWithoutAnswerKeepsTheWindowOpenAndAsksAgain) {
  auto run = StartRun();
  EXPECT_FALSE(run->gp->HandleOwnerCloseQuery());
  EXPECT_TRUE(run->gp->Hooked());
  EXPECT_FALSE(run->gp->HandleOwnerCloseQuery());
  EXPECT_EQ(run->dialogShown, 2);
  EXPECT_FALSE(QFile::exists(KeyPath()));
  run->answer = TSavePreferences::spRegistre;
  EXPECT_TRUE(run->gp->HandleOwnerCloseQuery());
  EXPECT_EQ(run->dialogShown, 3);
  EXPECT_TRUE(QFile::exists(KeyPath()));
}

// Answering a store saves right after the dialog. The next run comes up in that mode with the
// given values, and finds the program version, a save stamp of the form dd/mm/yyyy hh:mm:ss and
// the program path as ExeName. It closes without asking.
TEST_F(RunTest, TheChosenStoreKeepsTheValuesAndTheStampAndIsNotAskedForAgain) {
  for (const TSavePreferences chosen : {TSavePreferences::spRegistre, TSavePreferences::spPortable}) {
    SCOPED_TRACE(static_cast<int>(chosen));
    {
      auto run = StartRun();
      run->kinds.GiveValues();
      run->answer = chosen;
      EXPECT_TRUE(run->gp->HandleOwnerCloseQuery());
      EXPECT_EQ(run->log.entries.last(), "save");
      // Unhooked: a later close neither asks nor saves again.
      run->log.entries.clear();
      EXPECT_TRUE(run->gp->HandleOwnerCloseQuery());
      EXPECT_EQ(run->log.Joined(), "owner-close");
    }
    {
      auto run = StartRun();
      EXPECT_EQ(run->gp->Mode(), chosen);
      run->kinds.ExpectGivenValues();
      QString version;
      QString stamp;
      QString exeName;
      ASSERT_TRUE(run->gp->Store().ReadString("version", version));
      ASSERT_TRUE(run->gp->Store().ReadString("Dernière Sauvegarde", stamp));
      ASSERT_TRUE(run->gp->Store().ReadString("ExeName", exeName));
      EXPECT_EQ(version, "Kelvane 0.1 de Morvik");
      EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$").match(stamp).hasMatch()) << stamp.toStdString();
      EXPECT_EQ(exeName, "/opt/kelvane/kelvane");
      EXPECT_TRUE(run->gp->HandleOwnerCloseQuery());
      EXPECT_EQ(run->dialogShown, 0);
    }
    // The loop reuses one scratch folder, so both stores are cleared before the next choice.
    QFile::remove(IniPath());
    DeleteRegistryKey(KeyPath());
  }
}

// The mode is set first, so the close goes straight to the owner's answer. While the owner
// refuses, nothing is saved and the hooks stay. Once it allows the close, one save happens.
TEST_F(RunTest, AWindowThatRefusesToCloseIsNotSavedYet) {
  auto run = StartRun();
  run->gp->SetMode(TSavePreferences::spPortable);
  bool refuse = true;
  run->gp->OwnerCloseQuery = [&](bool& canClose) { canClose = !refuse; };
  int saves = 0;
  // Replaces the logging save hook with a counter.
  run->gp->OnSavePrefs = [&](TMorvikPreferences&) { ++saves; };
  EXPECT_FALSE(run->gp->HandleOwnerCloseQuery());
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(run->gp->Hooked());
  refuse = false;
  EXPECT_TRUE(run->gp->HandleOwnerCloseQuery());
  EXPECT_EQ(saves, 1);
}

// A second show must not load again; otherwise 7 would be replaced by the stored or default value.
TEST_F(RunTest, OnlyTheFirstShowLoads) {
  auto run = StartRun();
  run->kinds.integer->AssignValue(7);
  run->gp->HandleOwnerShow();
  EXPECT_EQ(run->log.Joined(), "owner-show load owner-show");
  EXPECT_EQ(run->kinds.integer->Value(), 7);
}

// Without an explicit key path, the key path is built from the user-scope QSettings location,
// Morvik and the title at the time it is asked for, since the title here is set after
// construction.
TEST_F(PreferencesTest, DefaultKeyPathFollowsTheUserSettingsLocation) {
  ScratchFolder config;
  // QSettings::setPath changes a process-wide setting for the native format in user scope.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ToQString(config.path()));
  const QString path = DefaultRegistryKeyPath("Kelvane");
  EXPECT_EQ(path, ToQString(config / "Morvik" / "Kelvane.conf"));
  auto gp = std::make_unique<TMorvikPreferences>();
  gp->titre = "Kelvane";
  EXPECT_EQ(gp->RegistryKeyPath(), path);
  EXPECT_TRUE(gp->ProgramFolder().endsWith(u'/'));
  EXPECT_EQ(gp->IniFilePath(), gp->ProgramFolder() + "Kelvane.ini");
}

// --- The choice dialog's model ---

TEST(SavePrefsFormTest, ButtonsAnswersAndClosingWithoutAnswer) {
  // Three buttons in a fixed order, each mapped to one mode; the "Aucun" hint spans three
  // CRLF-separated lines.
  const auto& buttons = TSavePrefsForm::Buttons();
  EXPECT_EQ(buttons[0].caption, "Normal");
  EXPECT_EQ(buttons[0].result, TSavePreferences::spRegistre);
  EXPECT_EQ(buttons[1].caption, "Portable");
  EXPECT_EQ(buttons[1].result, TSavePreferences::spPortable);
  EXPECT_EQ(buttons[2].caption, "Aucun");
  EXPECT_EQ(buttons[2].result, TSavePreferences::spNone);
  EXPECT_EQ(buttons[2].hint.split("\r\n").size(), 3);
  TSavePrefsForm dialog;
  // With no OnShowModal hook nothing presses a button, so ShowModal returns no answer.
  EXPECT_EQ(dialog.ShowModal(), std::nullopt);  // no view: closed unanswered
  int closes = 0;
  // Set after the unanswered showing, so the count covers only the three answered ones.
  dialog.OnClose = [&] { ++closes; };
  for (const auto& button : buttons) {
    // The button is captured by reference; this is sound because the hook is replaced before the
    // loop variable changes.
    dialog.OnShowModal = [&](TSavePrefsForm& shown) { shown.Press(button.result); };
    EXPECT_EQ(dialog.ShowModal(), button.result);
  }
  EXPECT_EQ(closes, 3);
  // An answer from the previous showing must not carry over.
  dialog.OnShowModal = [](TSavePrefsForm& shown) { EXPECT_FALSE(shown.Answered()); };
  EXPECT_EQ(dialog.ShowModal(), std::nullopt);  // each showing starts unanswered
}

}  // namespace
}  // namespace kelvane
