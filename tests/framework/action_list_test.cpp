// Action lists: lookup by internal id, list-level load and save, the script link, the switch link, owning components.
#include "framework/action_list.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>

#include "framework/action_component.h"
#include "framework/actions.h"
#include "framework/preferences.h"
#include "framework/switches.h"
#include "framework_test_helpers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::EventLog;
using test::RecordingScriptHost;
using test::ScratchFolder;
using test::ToQString;

// Lookup walks only the family actions, in list order, and compares case-sensitively. The plain
// QAction named x counts in ActionCount but is never returned, and y does not find Y. Deleting the
// first match, or moving the second with SetActionList, takes it out of this list's lookup.
TEST(ActionListTest, FindByInternalIdTakesTheFirstExactMatchOfTheFamily) {
  QObject form;
  TCustomMVActionList list(&form);
  QAction plain(&form);
  plain.setObjectName("x");
  list.AddAction(&plain);
  auto* first = new TNopeAction("x", &list);
  auto* second = new TIntegerAction("x", &list);
  auto* other = new TCheckAction("Y", &list);
  EXPECT_EQ(list.ActionCount(), 4);
  EXPECT_EQ(list.FamilyActions().size(), 3);
  EXPECT_EQ(list.FindByInternalId("x"), first);
  EXPECT_EQ(list.FindByInternalId("Y"), other);
  EXPECT_EQ(list.FindByInternalId("y"), nullptr);
  EXPECT_EQ(list.FindByInternalId("z"), nullptr);
  delete first;
  EXPECT_EQ(list.FindByInternalId("x"), second);
  TCustomMVActionList another(&form);
  second->SetActionList(&another);
  EXPECT_EQ(list.FindByInternalId("x"), nullptr);
  EXPECT_EQ(another.FindByInternalId("x"), second);
}

// A store-less preferences component: every action loads its default and every save fails.
class ListPrefsTest : public ::testing::Test {
 protected:
  QObject form;
  TCustomMVActionList list{&form};
  TMorvikPreferences gp;
  ScratchFolder scratch;
  // The program folder and key path are set before the portable mode, and the UIForm key is opened
  // last.
  void SetUp() override {
    gp.titre = "Kelvane";
    gp.SetProgramFolder(ToQString(scratch.path()));
    gp.SetRegistryKeyPath(ToQString(scratch / "Kelvane.conf"));
    gp.SetMode(TSavePreferences::spPortable);
    gp.OpenKey("UIForm");
  }
};

// Each action included in the preferences loads in list order, and the results are combined with
// and. The excluded action never runs. The throwing one makes the answer false, yet c still loads.
// The list's own event runs last, and its false answer makes the whole load false, while its true
// cannot undo an action's failure.
TEST_F(ListPrefsTest, LoadCombinesResultsAndTheListsOwnEvent) {
  EventLog log;
  auto* a = new TIntegerAction("a", &list);
  a->OnDefault = [&](int&) { log.Add("a"); return true; };
  auto* skipped = new TIntegerAction("skipped", &list);
  skipped->SetIncludePrefs(false);
  skipped->OnDefault = [&](int&) { log.Add("skipped"); return true; };
  auto* failing = new TIntegerAction("failing", &list);
  failing->OnDefault = [&](int&) -> bool { log.Add("failing"); throw std::runtime_error("x"); };
  auto* c = new TCheckAction("c", &list);
  c->OnDefault = [&](bool&) { log.Add("c"); return true; };
  struct Case {
    bool withFailingAction;
    int listEvent;  // -1 unset, 0 false, 1 true, 2 throws
    bool expected;
    const char* expectedLog;
  };
  const Case cases[] = {
      {false, -1, true, "a c"},
      {false, 1, true, "a c list"},
      {false, 0, false, "a c list"},
      {true, -1, false, "a failing c"},
      {true, 1, false, "a failing c list"},
      {false, 2, true, "a c list"},  // an exception stops the walk: the answer so far
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expectedLog);
    log.entries.clear();
    // Per case, the failing action joins only where asked, and the list event is cleared so the
    // unset cases run without one.
    failing->SetIncludePrefs(k.withFailingAction);
    list.OnLoadFromPrefs = nullptr;
    if (k.listEvent >= 0) {
      // The answer is captured by value, so each handler keeps its own case's code.
      list.OnLoadFromPrefs = [&, answer = k.listEvent](PreferenceValues&) -> bool {
        log.Add("list");
        if (answer == 2) throw std::runtime_error("list");
        return answer == 1;
      };
    }
    EXPECT_EQ(list.LoadFromPrefs(gp), k.expected);
    EXPECT_EQ(log.Joined(), k.expectedLog);
  }
}

// B's line break makes the save false, yet the list event still runs. The list event's own false
// answer also makes the save false.
TEST_F(ListPrefsTest, SaveCombinesResultsAndTheListsOwnEvent) {
  auto* a = new TIntegerAction("a", &list);
  a->SetScriptName("A");
  auto* b = new TWidestringAction("b", &list);
  b->SetScriptName("B");
  b->AssignValue("line\r\nbreak");  // cannot be an ini line: this write fails
  bool listCalled = false;
  list.OnSaveToPrefs = [&](PreferenceValues&) {
    listCalled = true;
    return true;
  };
  EXPECT_FALSE(list.SaveToPrefs(gp));
  EXPECT_TRUE(listCalled);
  EXPECT_EQ(gp.ReadInteger("A", -1), 0);  // the other actions were written all the same
  b->AssignValue("ok");
  EXPECT_TRUE(list.SaveToPrefs(gp));
  list.OnSaveToPrefs = [](PreferenceValues&) { return false; };
  EXPECT_FALSE(list.SaveToPrefs(gp));
}

// Each user event runs before its internal one, and a false answer does not stop the chain. On
// load, OnDefault gets the default 3 and sets 10, and InternalDefault adds 1, so 11 becomes both
// default and value and is applied. On save, 11 becomes 20 and then 22, which is stored and kept.
TEST_F(ListPrefsTest, ValuedLoadAndSaveFireTheirEventsInOrder) {
  EventLog log;
  auto* action = new TIntegerAction("v", &list);
  action->SetScriptName("V");
  action->SetDefaultValue(3);
  action->SetApplyWhenLoad(true);
  action->OnDefault = [&](int& value) { log.Add(QStringLiteral("OnDefault:%1").arg(value)); value = 10; return false; };
  action->InternalDefault = [&](int& value) { log.Add(QStringLiteral("InternalDefault:%1").arg(value)); value += 1; return true; };
  action->OnAfterApply = [&](const int& value) { log.Add(QStringLiteral("apply:%1").arg(value)); };
  action->BeforeSave = [&](int& value) { log.Add(QStringLiteral("BeforeSave:%1").arg(value)); value = 20; return false; };
  action->InternalBeforeSave = [&](int& value) { log.Add(QStringLiteral("InternalBeforeSave:%1").arg(value)); value += 2; return true; };
  EXPECT_TRUE(action->LoadFromPrefs(gp));
  EXPECT_EQ(action->DefaultValue(), 11);
  EXPECT_EQ(action->Value(), 11);
  EXPECT_TRUE(action->SaveToPrefs(gp));
  EXPECT_EQ(action->Value(), 22);
  EXPECT_EQ(gp.ReadInteger("V", 0), 22);
  EXPECT_EQ(log.Joined(), "OnDefault:3 InternalDefault:10 apply:11 BeforeSave:11 InternalBeforeSave:20");
}

// Loading a stored true checks the action and takes the caption, hint and image set for true, but
// the apply events run only with ApplyWhenLoad. The save event flips a copy: false is stored while
// the action stays checked.
TEST_F(ListPrefsTest, CheckActionLoadShowsItsStateWithoutApplyingAndSavesACopy) {
  EventLog log;
  auto* check = new TCheckAction("c", &list);
  check->SetScriptName("C");
  check->SetTrueCaption("Oui");
  check->SetFalseCaption("Non");
  check->SetTrueHint("h-oui");
  check->SetTrueImageIndex(8);
  check->OnAfterTrueApply = [&] { log.Add("true-apply"); };
  check->OnAfterFalseApply = [&] { log.Add("false-apply"); };
  ASSERT_TRUE(gp.WriteBool("C", true));
  EXPECT_TRUE(check->LoadFromPrefs(gp));
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(check->Caption(), "Oui");
  EXPECT_EQ(check->Hint(), "h-oui");
  EXPECT_EQ(check->ImageIndex(), 8);
  EXPECT_TRUE(log.entries.isEmpty());
  check->SetApplyWhenLoad(true);
  EXPECT_TRUE(check->LoadFromPrefs(gp));
  EXPECT_EQ(log.Joined(), "true-apply");

  check->BeforeSave = [](bool& value) { value = !value; return true; };
  EXPECT_TRUE(check->SaveToPrefs(gp));
  EXPECT_TRUE(check->Checked());
  EXPECT_FALSE(gp.ReadBool("C", true));
}

// A nope action has no value. Loading succeeds and calls OnAfterApply only with ApplyWhenLoad.
// Saving runs both save events even after the first answers false, reports success, and leaves the
// store with no value name.
TEST_F(ListPrefsTest, NopeActionAppliesAtLoadOnlyWhenAskedAndWritesNothing) {
  int applied = 0;
  int saveEvents = 0;
  auto* nope = new TNopeAction("n", &list);
  nope->SetScriptName("N");
  nope->OnAfterApply = [&] { ++applied; };
  nope->BeforeSave = [&] { ++saveEvents; return false; };
  nope->InternalBeforeSave = [&] { ++saveEvents; return false; };
  EXPECT_TRUE(nope->LoadFromPrefs(gp));
  EXPECT_EQ(applied, 0);
  nope->SetApplyWhenLoad(true);
  EXPECT_TRUE(nope->LoadFromPrefs(gp));
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(nope->SaveToPrefs(gp));
  EXPECT_EQ(saveEvents, 2);
  QStringList names;
  gp.Store().GetValueNames(names);
  EXPECT_TRUE(names.isEmpty());
}

// --- Script link ---

TEST(ScriptLinkTest, ChainedListsRegisterInLinkOrderAndUnlinkingGivesTheHandlerBack) {
  QObject form;
  RecordingScriptHost host;
  int ownHandler = 0;
  // The handler comes paired with its installer; the host's own handler has none.
  host.SetOnCompile({[&](ScriptHost&) { ++ownHandler; }, nullptr});
  TMVActionList first(&form);
  (new TNopeAction("a", &first))->SetScriptName("A");
  (new TNopeAction("b", &first))->SetScriptName("B");
  TMVActionList second(&form);
  (new TCheckAction("c", &second))->SetScriptName("C");
  first.SetPascalScript(&host);
  second.SetPascalScript(&host);
  EXPECT_EQ(second.PascalScript(), &host);
  host.Compile();
  EXPECT_EQ(ownHandler, 1);
  EXPECT_EQ(host.declarations, QStringList({"procedure A;", "procedure B;", "procedure setC(const aBoolean:Boolean);",
                                            "procedure C;"}));
  second.SetPascalScript(nullptr);
  EXPECT_EQ(host.OnCompile().installer, &first);
  host.Compile();
  EXPECT_EQ(host.declarations, QStringList({"procedure A;", "procedure B;"}));
  first.SetPascalScript(nullptr);
  host.Compile();
  EXPECT_TRUE(host.declarations.isEmpty());
  EXPECT_EQ(ownHandler, 3);
  EXPECT_EQ(host.OnCompile().installer, nullptr);
}

// Unlinking from the middle of the chain must not cut off the lists linked after it.
TEST(ScriptLinkTest, UnlinkingAnEarlierListKeepsTheLaterOnesWorking) {
  QObject form;
  RecordingScriptHost host;
  TMVActionList first(&form);
  (new TNopeAction("a", &first))->SetScriptName("A");
  TMVActionList second(&form);
  (new TNopeAction("b", &second))->SetScriptName("B");
  first.SetPascalScript(&host);
  second.SetPascalScript(&host);
  first.SetPascalScript(nullptr);
  host.Compile();
  EXPECT_EQ(host.declarations, QStringList({"procedure B;"}));
}

// Destroying either side undoes the link: the list forgets a destroyed host, and a destroyed list
// adds no declarations.
TEST(ScriptLinkTest, ADestroyedHostOrListIsForgotten) {
  QObject form;
  TMVActionList list(&form);
  (new TNopeAction("a", &list))->SetScriptName("A");
  {
    RecordingScriptHost host;
    list.SetPascalScript(&host);
  }
  EXPECT_EQ(list.PascalScript(), nullptr);
  RecordingScriptHost host;
  {
    TMVActionList temporary(&form);
    (new TNopeAction("t", &temporary))->SetScriptName("T");
    temporary.SetPascalScript(&host);
  }
  host.Compile();  // must not reach the destroyed list
  EXPECT_TRUE(host.declarations.isEmpty());
}

// --- Switch link ---

TEST(SwitchLinkTest, SettingTheSwitchMovesTheListsActionsBetweenProcessors) {
  QObject form;
  TMVActionList list(&form);
  auto* mute = new TCheckAction("mute", &list);
  mute->SetSwitch("mute");
  new TNopeAction("n", &list);  // an empty switch text is mapped too
  TMVSwitch one(&form);
  TMVSwitch two(&form);
  list.SetSwitch(&one);
  EXPECT_EQ(one.MapSize(), 2);
  EXPECT_EQ(one.FindSwitch("MUTE"), mute);
  list.SetSwitch(&two);
  EXPECT_EQ(one.MapSize(), 0);
  EXPECT_EQ(two.MapSize(), 2);
  list.SetSwitch(nullptr);
  EXPECT_EQ(two.MapSize(), 0);
  EXPECT_EQ(list.Switch(), nullptr);
}

// --- Owning components ---

class VolumeComponent : public TMVActionComponent {
 public:
  using TMVActionComponent::TMVActionComponent;
  // Records the order in which the initialisation steps run.
  EventLog log;
  // Null until CreateActions makes the actions or FindActions finds them. FindActions leaves a
  // pointer null when the description lacks that action, hence the checks in LinkActions.
  TIntegerAction* volume = nullptr;
  TCheckAction* mute = nullptr;
  // Set by the linked apply handlers: the volume's value, or 0 when mute is applied true.
  int level = 0;
  QList<int> messages;

 protected:
  void CreateActions() override {
    log.Add("create");
    volume = new TIntegerAction("iaVolume", this);
    mute = new TCheckAction("caMute", this);
  }
  void SetActionDefaults() override {
    log.Add("defaults");
    volume->SetName("iaVolume");
    volume->SetCaption("Volume");
    volume->SetDefaultValue(50);
    volume->SetApplyWhenLoad(true);
    mute->SetName("caMute");
  }
  void FindActions() override {
    log.Add("find");
    volume = dynamic_cast<TIntegerAction*>(FindByInternalId("iaVolume"));
    mute = dynamic_cast<TCheckAction*>(FindByInternalId("caMute"));
  }
  void LinkActions() override {
    log.Add("link");
    if (volume) volume->InternalApply = [this](const int& value) { level = value; };
    if (mute) mute->InternalTrueApply = [this] { level = 0; };
  }
  void WndProc(ComponentMessage& message) override { messages.append(message.Message()); }
};

// A fresh start runs create, defaults and link in that order. The created actions end up under the
// form, not the component, with category internal. A value set afterwards reaches level through
// the linked InternalApply.
TEST(ActionComponentTest, CreatedAfreshItCreatesDefaultsAndLinks) {
  QObject form;
  MarkAsForm(&form);
  VolumeComponent component(&form);
  component.InitialiseFresh();
  EXPECT_EQ(component.log.Joined(), "create defaults link");
  ASSERT_NE(component.volume, nullptr);
  EXPECT_EQ(component.volume->Category(), "internal");
  EXPECT_EQ(component.volume->parent(), &form);
  component.volume->SetValue(70);
  EXPECT_EQ(component.level, 70);
}

// Starting from a description skips create and defaults, so the stored action keeps its caption.
// Setting its value runs both the linked InternalApply and its own OnAfterApply, once each.
TEST(ActionComponentTest, FromADescriptionItFindsRestyledActionsAndSkipsMissingOnes) {
  QObject form;
  MarkAsForm(&form);
  VolumeComponent component(&form);
  // What a stored description holds: the volume action, restyled, and no mute action.
  auto* stored = new TIntegerAction(&form);
  stored->SetActionList(&component);
  stored->SetInternalId("iaVolume");
  stored->SetCaption("Niveau sonore");
  stored->SetShortCut(QKeySequence("Ctrl+V"));
  int published = 0;
  stored->OnAfterApply = [&](const int&) { ++published; };
  component.InitialiseFromDescription();
  EXPECT_EQ(component.log.Joined(), "find link");
  EXPECT_EQ(component.volume, stored);
  EXPECT_EQ(component.mute, nullptr);
  stored->SetValue(33);
  EXPECT_EQ(component.level, 33);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(stored->Caption(), "Niveau sonore");
}

// Posted messages are queued: WndProc sees none until the event loop runs, then receives them in
// posting order.
TEST(ActionComponentTest, PostedMessagesReachWndProcLater) {
  QObject form;
  VolumeComponent component(&form);
  component.PostMessageToSelf(3026);
  component.PostMessageToSelf(23425, 1, 2);
  EXPECT_TRUE(component.messages.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(component.messages, QList<int>({3026, 23425}));
}

}  // namespace
}  // namespace kelvane
