// Command-line switches: parameter parsing, lookup, the queue, the start-up run and the quit flag.
#include "framework/switches.h"

#include <gtest/gtest.h>

#include "framework/action_list.h"
#include "framework/actions.h"
#include "framework_test_helpers.h"

namespace kelvane {
namespace {

using test::EventLog;

// The cases show the rules: a leading +, - or / sets the sign; the name is lower-cased and ends at
// the first =; everything after that = is the value; with no sign the whole parameter, even "=x",
// is the value.
TEST(SwitchParsingTest, SignNameAndValue) {
  struct Case {
    const char* parameter;
    SwitchSign sign;
    const char* name;
    const char* value;
  };
  // "/Vol=A=B" splits at the first = only, and "/" alone gives an empty name and an empty value.
  const Case cases[] = {
      {"+Mute", SwitchSign::Plus, "mute", ""},
      {"-MUTE", SwitchSign::Minus, "mute", ""},
      {"/vol=40", SwitchSign::Slash, "vol", "40"},
      {"/Vol=A=B", SwitchSign::Slash, "vol", "A=B"},
      {"/=abc", SwitchSign::Slash, "", "abc"},
      {"/", SwitchSign::Slash, "", ""},
      {"/x=", SwitchSign::Slash, "x", ""},
      {"C:/Vidéos/a.avi", SwitchSign::None, "", "C:/Vidéos/a.avi"},
      {"", SwitchSign::None, "", ""},
      {"=x", SwitchSign::None, "", "=x"},
  };
  for (const Case& c : cases) {
    const ParsedParameter parsed = ParseSwitchParameter(c.parameter);
    EXPECT_EQ(parsed.sign, c.sign) << c.parameter;
    EXPECT_EQ(parsed.name, c.name) << c.parameter;
    EXPECT_EQ(parsed.value, c.value) << c.parameter;
  }
}

// Each test gets a fresh form, list and processor; the list is attached to the processor only
// where a test calls SetSwitch.
class SwitchRunTest : public ::testing::Test {
 protected:
  QObject form;
  TMVActionList list{&form};
  TMVSwitch processor{&form};
  TCheckAction* mute = nullptr;
  TIntegerAction* volume = nullptr;
  TWidestringAction* fallback = nullptr;
  EventLog log;
  int closes = 0;
  int noCommandLine = 0;

  void SetUp() override {
    // Built with an internal id and the list, so the list holds it and the processor can find it
    // by its switch, whatever the case of the parameter.
    mute = new TCheckAction("mute", &list);
    mute->SetSwitch("Mute");
    mute->OnAfterTrueApply = [this] { log.Add("mute:on"); };
    mute->OnAfterFalseApply = [this] { log.Add("mute:off"); };
    volume = new TIntegerAction("vol", &list);
    volume->SetSwitch("vol");
    volume->OnAfterApply = [this](const int& value) { log.Add(QStringLiteral("vol:%1").arg(value)); };
    // Parented to the form alone, so no switch reaches it; it only runs as the processor's
    // DefaultAction.
    fallback = new TWidestringAction(&form);  // not in the list
    fallback->OnAfterApply = [this](const QString& value) { log.Add("default:" + value); };
    processor.CloseMainWindow = [this] { ++closes; };
    processor.OnNoCommandLine = [this] { ++noCommandLine; };
  }

  // HandleActivation parses the parameters, queues them and runs the queue, and the tests below
  // rely on that.
  void Run(const QStringList& parameters) {
    processor.SetParameters(parameters);
    processor.HandleActivation();
  }
};

// With no list attached, even /quit and the default action are ignored, and the run counts as
// having no command line.
TEST_F(SwitchRunTest, WithoutAnAttachedListNothingIsQueuedNotEvenQuit) {
  processor.DefaultAction = fallback;
  Run({"+mute", "/vol=3", "plain", "/quit"});
  EXPECT_TRUE(log.entries.isEmpty());
  EXPECT_FALSE(processor.QuitRequested());
  EXPECT_EQ(noCommandLine, 1);
  EXPECT_EQ(closes, 0);
}

// Trace: +mute checks, -MUTE unchecks, /mute toggles to on, and /mute=1 toggles back off and
// ignores its 1; plain "mute" finds no default action, so the action ends unchecked.
TEST_F(SwitchRunTest, CheckActionsFollowTheSignAndIgnoreTheValue) {
  list.SetSwitch(&processor);
  Run({"+mute", "-MUTE", "/mute", "/mute=1", "mute"});
  EXPECT_EQ(log.Joined(), "mute:on mute:off mute:on mute:off");
  EXPECT_FALSE(mute->Checked());
  EXPECT_EQ(noCommandLine, 0);
}

// The sign is ignored for this kind; an empty value or "x" fails the integer parse and gives -1.
TEST_F(SwitchRunTest, OtherKindsApplyTheValueText) {
  list.SetSwitch(&processor);
  Run({"/vol=40", "/vol", "+vol=7", "-VOL=x"});
  EXPECT_EQ(log.Joined(), "vol:40 vol:-1 vol:7 vol:-1");
}

// The default action gets the value part: "abc" for the empty name, the whole plain parameter, "9"
// for the unknown switch and an empty text for "+other".
TEST_F(SwitchRunTest, PlainParametersEmptyNamesAndUnknownSwitchesGoToTheDefaultAction) {
  list.SetSwitch(&processor);
  processor.DefaultAction = fallback;
  Run({"/=abc", "C:/a.avi", "/unknown=9", "+other"});
  EXPECT_EQ(log.Joined(), "default:abc default:C:/a.avi default:9 default:");
}

// Dropped parameters leave nothing run, so OnNoCommandLine still fires.
TEST_F(SwitchRunTest, UnknownSwitchesWithoutADefaultActionAreDropped) {
  list.SetSwitch(&processor);
  Run({"/unknown=9", "file.avi"});
  EXPECT_TRUE(log.entries.isEmpty());
  EXPECT_EQ(noCommandLine, 1);
}

TEST_F(SwitchRunTest, DisabledActionsAreSkipped) {
  list.SetSwitch(&processor);
  volume->setEnabled(false);
  Run({"/vol=1", "+mute"});
  EXPECT_EQ(log.Joined(), "mute:on");
}

// /quit alone only raises the flag; on the second processor, which has no OnNoCommandLine handler,
// the queued work runs first and then the window closes once.
TEST_F(SwitchRunTest, QuitAloneLeavesTheProgramOpenAndQuitAfterWorkCloses) {
  list.SetSwitch(&processor);
  Run({"/QUIT"});
  EXPECT_TRUE(processor.QuitRequested());
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(noCommandLine, 1);

  TMVSwitch second(&form);
  second.CloseMainWindow = [this] { ++closes; };
  list.SetSwitch(&second);
  second.SetParameters({"/quit", "/vol=5"});
  second.HandleActivation();
  EXPECT_EQ(log.Joined(), "vol:5");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(second.Executing());
}

// Executing is true while the queue runs and false after; a second activation fires OnActivate
// again but does not replay the emptied queue.
TEST_F(SwitchRunTest, TheRunHappensOnceAndOnActivateAlwaysComesFirst) {
  list.SetSwitch(&processor);
  bool executingDuringRun = false;
  volume->OnBeforeApply = [&](const int&) { executingDuringRun = processor.Executing(); };
  processor.OnActivate = [this] { log.Add("activate"); };
  Run({"/vol=2"});
  EXPECT_TRUE(executingDuringRun);
  EXPECT_FALSE(processor.Executing());
  EXPECT_TRUE(processor.Queue().empty());
  processor.HandleActivation();
  EXPECT_EQ(log.Joined(), "activate vol:2 activate");
}

// ParseParameter only queues; RunQueue must pass over the action deleted in between and still run
// the rest.
TEST_F(SwitchRunTest, ActionsDestroyedAfterParsingAreSkipped) {
  list.SetSwitch(&processor);
  processor.ParseParameter("/vol=1");
  processor.ParseParameter("+mute");
  ASSERT_EQ(processor.Queue().size(), 2u);
  delete volume;
  processor.RunQueue();
  EXPECT_EQ(log.Joined(), "mute:on");
}

}  // namespace
}  // namespace kelvane
