// The help window's model: pages per group, the three sort orders, the texts of an entry, selection and execution.
#include "framework/help_model.h"

#include <gtest/gtest.h>

#include "framework/action_list.h"
#include "framework/actions.h"
#include "framework_test_helpers.h"

namespace kelvane {
namespace {

// Three action lists share one form so the tests can put two of them on the same group page. shown
// gathers every text set the model passes to OnShowEntry, so a test can count how often an entry
// was shown.
class HelpModelTest : public ::testing::Test {
 protected:
  QObject form;
  TCustomMVActionList commands{&form};
  TCustomMVActionList manager{&form};
  TCustomMVActionList files{&form};
  QList<HelpEntryTexts> shown;
  THelpModel model;

  // The shortcut text is parsed by QKeySequence, and an empty text leaves the action without a
  // shortcut. The action is returned so a call can wrap the new expression directly.
  TCustomAbstractAction* Add(TCustomAbstractAction* action, const QString& scriptName, const QString& shortcut,
                             const QString& switchText) {
    action->SetScriptName(scriptName);
    action->SetShortCut(QKeySequence(shortcut));
    action->SetSwitch(switchText);
    return action;
  }

  // commands gets three actions of the family and one plain QAction, which the first test shows is
  // left out of the entry names. The OnShowEntry hook is set here, before any AddList, so the
  // first fill of a page is already recorded.
  void SetUp() override {
    Add(new TNopeAction("1", &commands), "Ouvrir", "Ctrl+O", "");
    Add(new TIntegerAction("2", &commands), "volume", "", "vol");
    Add(new TCheckAction("3", &commands), "Mute", "F9", "mute");
    Add(new TNopeAction("4", &manager), "Aide", "F1", "");
    QAction* plain = new QAction(&form);
    commands.AddAction(plain);  // not of the family: not listed
    Add(new TWStringsAction("5", &files), "OpenFiles", "", "open");
    model.OnShowEntry = [this](const HelpEntryTexts& texts) { shown.append(texts); };
  }
};

// In the default alphabetical order, commands alone has Mute first, and that is the one entry
// shown. Adding manager under the same group name merges it into page 0, where Aide now leads and
// current entry 0 points at it.
TEST_F(HelpModelTest, OnePagePerGroupAndTheFirstEntryIsShownWhenFilled) {
  model.AddList("Commandes", commands);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].title.startsWith("Mute"));
  model.AddList("Commandes", manager);
  model.AddList("Fichiers", files);
  ASSERT_EQ(model.PageCount(), 2);
  EXPECT_EQ(model.PageAt(0).group, "Commandes");
  EXPECT_EQ(model.EntryNames(0), QStringList({"Aide", "Mute", "Ouvrir", "volume"}));
  EXPECT_EQ(model.EntryNames(1), QStringList({"OpenFiles"}));
  EXPECT_EQ(model.PageAt(1).currentEntry, 0);
  EXPECT_EQ(model.CurrentPage(), 0);
  EXPECT_EQ(model.CurrentAction()->ScriptName(), "Aide");
}

// ByShortcut compares the shortcut texts: Ctrl+O < F1 < F9, and volume, which has no shortcut,
// goes last. BySwitch puts mute before vol, then Aide and Ouvrir, which both have no switch and so
// fall back to "zzz", with the name breaking the tie.
TEST_F(HelpModelTest, SortOrdersApplyToEveryPage) {
  model.AddList("Commandes", commands);
  model.AddList("Commandes", manager);
  model.AddList("Fichiers", files);
  struct Case {
    HelpSortOrder order;
    const char* caption;
    QStringList names;
  };
  const Case cases[] = {
      {HelpSortOrder::ByShortcut, "Trier par Raccourcis", {"Ouvrir", "Aide", "Mute", "volume"}},
      {HelpSortOrder::BySwitch, "Trier par Switch", {"Mute", "volume", "Aide", "Ouvrir"}},
      {HelpSortOrder::Alphabetical, "Ordre alphabétique", {"Aide", "Mute", "Ouvrir", "volume"}},
  };
  for (const Case& c : cases) {
    model.SetSortOrder(c.order);
    EXPECT_EQ(THelpModel::SortMenuCaption(c.order), c.caption);
    EXPECT_EQ(model.EntryNames(0), c.names) << c.caption;
    EXPECT_EQ(model.EntryNames(1), QStringList({"OpenFiles"}));
  }
}

// The key is the shortcut or switch text followed by the script name. A missing shortcut or switch
// becomes "zzz" so that such actions sort after the ones that have one.
TEST_F(HelpModelTest, SortKeys) {
  TNopeAction action(&form);
  action.SetScriptName("Nom");
  EXPECT_EQ(HelpSortKey(action, HelpSortOrder::Alphabetical), QStringList({"Nom"}));
  EXPECT_EQ(HelpSortKey(action, HelpSortOrder::ByShortcut), QStringList({"zzz", "Nom"}));
  EXPECT_EQ(HelpSortKey(action, HelpSortOrder::BySwitch), QStringList({"zzz", "Nom"}));
  action.SetShortCut(QKeySequence("Shift+F7"));
  action.SetSwitch("nom");
  EXPECT_EQ(HelpSortKey(action, HelpSortOrder::ByShortcut), QStringList({"Shift+F7", "Nom"}));
  EXPECT_EQ(HelpSortKey(action, HelpSortOrder::BySwitch), QStringList({"nom", "Nom"}));
}

// The title is the name, four spaces, then the shortcut in size and colour markup, which stays
// present but empty when there is no shortcut. The switch line reads N/A until a switch is set,
// and then shows /switch=aInteger for an integer action. Comment lines are joined with CR LF.
TEST_F(HelpModelTest, EntryTextsUseTheLabelMarkup) {
  TIntegerAction action(&form);
  action.SetScriptName("Volume");
  action.SetShortCut(QKeySequence("Ctrl+U"));
  action.SetHint("Règle le volume");
  action.SetComments({"ligne 1", "ligne 2"});
  HelpEntryTexts texts = HelpTextsFor(action);
  EXPECT_EQ(texts.title, "Volume    <size 12><color Black>Ctrl+U</color></size>");
  EXPECT_EQ(texts.hint, "Règle le volume");
  EXPECT_EQ(texts.declaration, "procedure Volume(const aInteger:integer);");
  EXPECT_EQ(texts.switchLine, "<i>Switch:    </i><B><color Navy><size 10>N/A</size></color></B>");
  EXPECT_EQ(texts.comments, "ligne 1\r\nligne 2");
  action.SetSwitch("vol");
  texts = HelpTextsFor(action);
  EXPECT_EQ(texts.switchLine, "<i>Switch:    </i><B><color Navy><size 10>/vol=aInteger</size></color></B>");
  TNopeAction bare(&form);
  bare.SetScriptName("Go");
  EXPECT_EQ(HelpTextsFor(bare).title, "Go    <size 12><color Black></color></size>");
}

// Each SelectEntry shows one entry, and each page keeps its own selection: coming back to page 0
// shows Ouvrir again. Activate shows the current entry once more. Page or entry indexes out of
// range show nothing.
TEST_F(HelpModelTest, SelectionPagesActivationAndDoubleClick) {
  model.AddList("Commandes", commands);
  model.AddList("Fichiers", files);
  shown.clear();
  model.SelectEntry(0, model.EntryNames(0).indexOf("Ouvrir"));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown.last().title.startsWith("Ouvrir"));
  model.SetCurrentPage(1);
  EXPECT_TRUE(shown.last().title.startsWith("OpenFiles"));
  model.SetCurrentPage(0);
  EXPECT_TRUE(shown.last().title.startsWith("Ouvrir"));
  model.SetSortOrder(HelpSortOrder::BySwitch);  // the selected action stays selected
  EXPECT_EQ(model.CurrentAction()->ScriptName(), "Ouvrir");
  const qsizetype before = shown.size();
  model.Activate();
  EXPECT_EQ(shown.size(), before + 1);
  model.SelectEntry(5, 0);
  model.SelectEntry(0, 99);
  EXPECT_EQ(shown.size(), before + 1);

  // Executing the check action flips it and returns true. Once the action is disabled, the call
  // returns false and the state stays unchanged. An entry index out of range also returns false.
  auto* check = dynamic_cast<TCheckAction*>(commands.FindByInternalId("3"));
  ASSERT_NE(check, nullptr);
  const qsizetype muteIndex = model.EntryNames(0).indexOf("Mute");
  EXPECT_TRUE(model.ExecuteEntry(0, muteIndex));
  EXPECT_TRUE(check->Checked());
  check->setEnabled(false);
  EXPECT_FALSE(model.ExecuteEntry(0, muteIndex));
  EXPECT_TRUE(check->Checked());
  EXPECT_FALSE(model.ExecuteEntry(0, 42));
}

// Both captions are static and need no model instance.
TEST(HelpModelTexts, FixedCaptions) {
  EXPECT_EQ(THelpModel::Caption(), "Aide pour Raccourcis, Script et Macros");
  EXPECT_EQ(THelpModel::ListHint(), "Cliquez avec le bouton droit pour trier");
}

}  // namespace
}  // namespace kelvane
