// Value actions: event order, SetValue and SetChecked, execution, text parsing, macro lines, declarations, scripts, naming.
#include <gtest/gtest.h>

#include <QObject>
#include <stdexcept>

#include "framework/action_list.h"
#include "framework/actions.h"
#include "framework_test_helpers.h"

namespace kelvane {
namespace {

using test::EventLog;
using test::MacroCapture;
using test::RecordingScriptHost;

// A value of each kind that differs from the kind's empty value.
template <typename Action>
typename Action::ValueType SampleValue();
// Each specialization returns a value that differs from ValueType{}, so tests can tell an applied
// value from an untouched one by comparing with the empty value.
template <>
QString SampleValue<TWidestringAction>() { return QStringLiteral("texte"); }
template <>
QStringList SampleValue<TWStringsAction>() { return {QStringLiteral("a"), QStringLiteral("b c")}; }
template <>
FontValue SampleValue<TFontAction>() {
  FontValue font;
  font.name = QStringLiteral("Courier New");
  font.size = 14;
  font.color = 0x0000FF;
  font.bold = true;
  return font;
}
template <>
int SampleValue<TIntegerAction>() { return 42; }
template <>
double SampleValue<TDoubleAction>() { return 2.5; }
template <>
bool SampleValue<TBooleanAction>() { return true; }
// Four different numbers, so swapping any two parts changes the value.
template <>
RectValue SampleValue<TRectAction>() { return {1, 2, 3, 4}; }

// Typed fixture: each test below runs once for every kind in ValuedKinds, with a fresh form and
// log.
template <typename Action>
class ValuedActionTest : public ::testing::Test {
 protected:
  QObject form;
  EventLog log;

  // Marks the form so that actions built on it take it as their owner.
  void SetUp() override { MarkAsForm(&form); }

  // Every published and internal event of `action` writes its name into the log.
  void Wire(Action& action) {
    using T = typename Action::ValueType;
    // The prepare, default and before-save handlers all answer true, so wiring alone never cancels
    // an execution.
    action.OnPrepare = [this](T&) { log.Add("OnPrepare"); return true; };
    action.InternalPrepare = [this](T&) { log.Add("InternalPrepare"); return true; };
    action.OnDefault = [this](T&) { log.Add("OnDefault"); return true; };
    action.InternalDefault = [this](T&) { log.Add("InternalDefault"); return true; };
    action.BeforeSave = [this](T&) { log.Add("BeforeSave"); return true; };
    action.InternalBeforeSave = [this](T&) { log.Add("InternalBeforeSave"); return true; };
    // The three apply handlers log in the order they fire.
    action.OnBeforeApply = [this](const T&) { log.Add("OnBeforeApply"); };
    action.InternalApply = [this](const T&) { log.Add("InternalApply"); };
    action.OnAfterApply = [this](const T&) { log.Add("OnAfterApply"); };
  }
};

using ValuedKinds = ::testing::Types<TWidestringAction, TWStringsAction, TFontAction, TIntegerAction, TDoubleAction,
                                     TBooleanAction, TRectAction>;
TYPED_TEST_SUITE(ValuedActionTest, ValuedKinds);

// The InternalApply handler sees the new value, so the value is stored before the apply events
// run, and the internal event fires between the two published ones.
TYPED_TEST(ValuedActionTest, SetValueStoresThenAppliesInternalBetweenPublished) {
  TypeParam action(&this->form);
  this->Wire(action);
  typename TypeParam::ValueType seen{};
  // Replaces the wired handler so that it both logs and records the value it received.
  action.InternalApply = [&](const auto& value) {
    seen = value;
    this->log.Add("InternalApply");
  };
  action.SetValue(SampleValue<TypeParam>());
  EXPECT_EQ(this->log.Joined(), "OnBeforeApply InternalApply OnAfterApply");
  EXPECT_EQ(action.Value(), SampleValue<TypeParam>());
  EXPECT_EQ(seen, SampleValue<TypeParam>());
}

// For valued kinds, an execution with neither prepare handler fills no value, so nothing is
// applied and the value stays empty; the nope action below behaves the other way.
TYPED_TEST(ValuedActionTest, ExecutingWithoutAnyPrepareEventDoesNothing) {
  TypeParam action(&this->form);
  this->Wire(action);
  action.OnPrepare = nullptr;
  action.InternalPrepare = nullptr;
  action.DoExecute();
  EXPECT_TRUE(this->log.entries.isEmpty());
  EXPECT_EQ(action.Value(), typename TypeParam::ValueType{});
}

TYPED_TEST(ValuedActionTest, PrepareEventsFillTheValueInOrderAndCanCancel) {
  using T = typename TypeParam::ValueType;
  struct Case {
    bool publishedSet, publishedAnswer, internalSet, internalAnswer;
    const char* expectedLog;
    bool applied;
  };
  // Rows: both answer true; the published handler refuses and the internal one never runs; the
  // internal handler refuses after the published one; only the internal handler is set; only the
  // published one is set.
  const Case cases[] = {
      {true, true, true, true, "OnPrepare InternalPrepare OnBeforeApply InternalApply OnAfterApply", true},
      {true, false, true, true, "OnPrepare", false},
      {true, true, true, false, "OnPrepare InternalPrepare", false},
      {false, false, true, true, "InternalPrepare OnBeforeApply InternalApply OnAfterApply", true},
      {true, true, false, false, "OnPrepare OnBeforeApply InternalApply OnAfterApply", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedLog);
    TypeParam action(&this->form);
    this->log.entries.clear();
    this->Wire(action);
    T handedToInternal{};
    if (c.publishedSet) {
      action.OnPrepare = [&](T& value) {
        this->log.Add("OnPrepare");
        EXPECT_EQ(value, T{});  // starts from the empty value
        value = SampleValue<TypeParam>();
        return c.publishedAnswer;
      };
    } else {
      action.OnPrepare = nullptr;
    }
    if (c.internalSet) {
      action.InternalPrepare = [&](T& value) {
        this->log.Add("InternalPrepare");
        // Keeps what the published handler left, proving that value is passed on to the internal
        // handler.
        handedToInternal = value;
        value = SampleValue<TypeParam>();
        return c.internalAnswer;
      };
    } else {
      action.InternalPrepare = nullptr;
    }
    action.DoExecute();
    EXPECT_EQ(this->log.Joined(), c.expectedLog);
    // Applied rows end with the sample value; a refusal stops before any apply, so the value stays
    // empty.
    EXPECT_EQ(action.Value() == SampleValue<TypeParam>(), c.applied);
    // Checked only in rows where both handlers ran after the published one answered true.
    if (c.publishedSet && c.internalSet && c.publishedAnswer) {
      EXPECT_EQ(handedToInternal, SampleValue<TypeParam>());
    }
  }
}

// Only the internal handlers are cleared: after ResetAction, SetValue logs the two published apply
// events and no InternalApply.
TYPED_TEST(ValuedActionTest, ResetActionClearsInternalEventsCategoryNameAndShortcuts) {
  TypeParam action(&this->form);
  this->Wire(action);
  action.SetCategory("permanent");
  action.SetScriptName("Nom");
  action.SetShortCut(QKeySequence("Ctrl+K"));
  action.SetSecondaryShortcuts({"Shift+Ctrl+1"});
  action.ResetAction();
  EXPECT_TRUE(action.Category().isEmpty());
  EXPECT_TRUE(action.ScriptName().isEmpty());
  EXPECT_TRUE(action.ShortCut().isEmpty());
  EXPECT_TRUE(action.SecondaryShortcuts().isEmpty());
  // shortcuts() is QAction's own list, and it is emptied along with the primary and secondary
  // shortcuts.
  EXPECT_TRUE(action.shortcuts().isEmpty());
  action.SetValue(SampleValue<TypeParam>());
  EXPECT_EQ(this->log.Joined(), "OnBeforeApply OnAfterApply");
}

// Trace: the boolean starts false, so SetValue(false) and the second SetValue(true) fire nothing,
// while each SetChecked fires even when the state is unchanged.
TEST(BooleanActionTest, SettingTheCurrentValueFiresNothingWhileACheckActionAlwaysApplies) {
  QObject form;
  EventLog log;
  TBooleanAction boolean(&form);
  boolean.OnAfterApply = [&](const bool& value) { log.Add(value ? "bool-true" : "bool-false"); };
  TCheckAction check(&form);
  check.OnAfterFalseApply = [&] { log.Add("check-false"); };
  check.OnAfterTrueApply = [&] { log.Add("check-true"); };
  boolean.SetValue(false);
  check.SetChecked(false);
  boolean.SetValue(true);
  boolean.SetValue(true);
  check.SetChecked(true);
  check.SetChecked(true);
  EXPECT_EQ(log.Joined(), "check-false bool-true check-true check-true");
}

// Unlike the valued kinds, a nope action with no prepare handler applies; any prepare handler that
// answers false stops it there.
TEST(NopeActionTest, ExecutionIsGatedByBothPrepareEventsThenAppliesInOrder) {
  struct Case {
    int published;  // -1 unset, 0 false, 1 true
    int internal;
    const char* expected;
  };
  const Case cases[] = {
      {-1, -1, "OnBeforeApply InternalApply OnAfterApply"},
      {1, 1, "OnPrepare InternalPrepare OnBeforeApply InternalApply OnAfterApply"},
      {0, 1, "OnPrepare"},
      {1, 0, "OnPrepare InternalPrepare"},
      {-1, 0, "InternalPrepare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    QObject form;
    EventLog log;
    TNopeAction action(&form);
    // The answer is captured by value when the handler is made, so it holds the row's choice.
    if (c.published >= 0) action.OnPrepare = [&, answer = c.published == 1] { log.Add("OnPrepare"); return answer; };
    if (c.internal >= 0) action.InternalPrepare = [&, answer = c.internal == 1] { log.Add("InternalPrepare"); return answer; };
    action.OnBeforeApply = [&] { log.Add("OnBeforeApply"); };
    action.InternalApply = [&] { log.Add("InternalApply"); };
    action.OnAfterApply = [&] { log.Add("OnAfterApply"); };
    action.DoExecute();
    EXPECT_EQ(log.Joined(), c.expected);
  }
}

// trigger runs DoExecute; Execute answers whether it ran, and a disabled action runs neither
// through Execute nor through trigger.
TEST(NopeActionTest, QtTriggerRunsDoExecuteAndDisabledActionsDoNotExecute) {
  QObject form;
  int applied = 0;
  TNopeAction action(&form);
  action.OnAfterApply = [&] { ++applied; };
  action.trigger();
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(action.Execute());
  EXPECT_EQ(applied, 2);
  action.setEnabled(false);
  EXPECT_FALSE(action.Execute());
  action.trigger();
  EXPECT_EQ(applied, 2);
}

// Wire gives each state its own caption, hint and image, so tests can see which state's texts are
// shown.
class CheckActionTest : public ::testing::Test {
 protected:
  QObject form;
  EventLog log;
  void Wire(TCheckAction& action) {
    action.OnBeforeTrueApply = [this] { log.Add("OnBeforeTrueApply"); };
    action.InternalTrueApply = [this] { log.Add("InternalTrueApply"); };
    action.OnAfterTrueApply = [this] { log.Add("OnAfterTrueApply"); };
    action.OnBeforeFalseApply = [this] { log.Add("OnBeforeFalseApply"); };
    action.InternalFalseApply = [this] { log.Add("InternalFalseApply"); };
    action.OnAfterFalseApply = [this] { log.Add("OnAfterFalseApply"); };
    action.SetTrueCaption("Vrai");
    action.SetFalseCaption("Faux");
    action.SetTrueHint("indice vrai");
    action.SetFalseHint("indice faux");
    action.SetTrueImageIndex(3);
    action.SetFalseImageIndex(4);
  }
};

// Images start at -1, and SetAutoCheck(true) does not take effect: AutoCheck stays false.
TEST_F(CheckActionTest, ConstructionForcesAutoCheckOffAndImagesToMinusOne) {
  TCheckAction action(&form);
  EXPECT_EQ(action.TrueImageIndex(), -1);
  EXPECT_EQ(action.FalseImageIndex(), -1);
  EXPECT_EQ(action.ImageIndex(), -1);
  EXPECT_TRUE(action.IncludePrefs());
  action.SetAutoCheck(true);
  EXPECT_FALSE(action.AutoCheck());
}

// Before any apply, the unchecked texts from Wire are shown; each apply fires its state's three
// events and then shows that state's caption, hint and image, and QAction's isChecked follows.
TEST_F(CheckActionTest, ApplyFiresTheTrioOfTheStateThenShowsItsTexts) {
  TCheckAction action(&form);
  Wire(action);
  EXPECT_EQ(action.Caption(), "Faux");
  EXPECT_EQ(action.Hint(), "indice faux");
  EXPECT_EQ(action.ImageIndex(), 4);
  action.SetChecked(true);
  EXPECT_EQ(log.Joined(), "OnBeforeTrueApply InternalTrueApply OnAfterTrueApply");
  EXPECT_EQ(action.Caption(), "Vrai");
  EXPECT_EQ(action.Hint(), "indice vrai");
  EXPECT_EQ(action.ImageIndex(), 3);
  EXPECT_TRUE(action.isChecked());
  log.entries.clear();
  action.Toggle();
  EXPECT_EQ(log.Joined(), "OnBeforeFalseApply InternalFalseApply OnAfterFalseApply");
  EXPECT_FALSE(action.Checked());
  EXPECT_EQ(action.Caption(), "Faux");
}

// A caption or hint set for the state not shown stays hidden until that state is reached;
// SetDefaultValue changes the state, and with it the shown texts, without firing apply events.
TEST_F(CheckActionTest, SettingATrioMemberShowsItOnlyInItsState) {
  TCheckAction action(&form);
  action.SetTrueCaption("Vrai");
  EXPECT_TRUE(action.Caption().isEmpty());
  action.SetFalseCaption("Faux");
  EXPECT_EQ(action.Caption(), "Faux");
  action.SetDefaultValue(true);  // sets Checked without applying
  EXPECT_TRUE(action.Checked());
  EXPECT_EQ(action.Caption(), "Vrai");
  action.SetTrueHint("h");
  EXPECT_EQ(action.Hint(), "h");
  action.SetFalseHint("x");
  EXPECT_EQ(action.Hint(), "h");
}

// A refusing InternalPrepare leaves the state as it was; once that handler is removed, trigger
// toggles from unchecked to checked and fires the true trio.
TEST_F(CheckActionTest, ExecutionTogglesUnlessAPrepareEventRefuses) {
  TCheckAction action(&form);
  Wire(action);
  action.OnPrepare = [this] { log.Add("OnPrepare"); return true; };
  action.InternalPrepare = [this] { log.Add("InternalPrepare"); return false; };
  action.trigger();
  EXPECT_EQ(log.Joined(), "OnPrepare InternalPrepare");
  EXPECT_FALSE(action.Checked());
  action.InternalPrepare = nullptr;
  log.entries.clear();
  action.trigger();
  EXPECT_EQ(log.Joined(), "OnPrepare OnBeforeTrueApply InternalTrueApply OnAfterTrueApply");
  EXPECT_TRUE(action.Checked());
  EXPECT_TRUE(action.isChecked());
}

// --- ApplyText ---

TEST(ApplyTextTest, IntegerDoubleAndBooleanTexts) {
  QObject form;
  TIntegerAction integer(&form);
  TDoubleAction number(&form);
  TBooleanAction boolean(&form);
  TCheckAction check(&form);
  struct IntCase {
    const char* text;
    int value;
  };
  // Spaces around the number are trimmed; letters, an empty text, a fraction and 99999999999,
  // which is above the 32-bit maximum of 2147483647, all give -1.
  for (const IntCase& c : {IntCase{"40", 40}, IntCase{"-7", -7}, IntCase{" 12 ", 12}, IntCase{"abc", -1},
                           IntCase{"", -1}, IntCase{"1.5", -1}, IntCase{"99999999999", -1}}) {
    // Reset to 1000 each time, so a -1 comes from the parse and not from an earlier case.
    integer.AssignValue(1000);
    integer.ApplyText(c.text);
    EXPECT_EQ(integer.Value(), c.value) << c.text;
  }
  struct DoubleCase {
    const char* text;
    double value;
  };
  // Exponent notation parses; unparsable or empty text gives -1.0.
  for (const DoubleCase& c : {DoubleCase{"2.5", 2.5}, DoubleCase{"-0.25", -0.25}, DoubleCase{"1e3", 1000.0},
                              DoubleCase{"x", -1.0}, DoubleCase{"", -1.0}}) {
    number.AssignValue(1000);
    number.ApplyText(c.text);
    EXPECT_DOUBLE_EQ(number.Value(), c.value) << c.text;
  }
  struct BoolCase {
    const char* text;
    bool value;
  };
  // True for nonzero integers such as -3 and for vrai, true, t and v in any case with spaces
  // around them; empty, 0, non, faux and yes are false.
  for (const BoolCase& c : {BoolCase{"VRAI ", true}, BoolCase{"1", true}, BoolCase{"-3", true}, BoolCase{"t", true},
                            BoolCase{" True", true}, BoolCase{"v", true}, BoolCase{"", false}, BoolCase{"0", false},
                            BoolCase{"non", false}, BoolCase{"faux", false}, BoolCase{"yes", false}}) {
    // Both actions start in the opposite state so that each case shows a change; the boolean and
    // the check action read the text the same way.
    boolean.AssignValue(!c.value);
    boolean.ApplyText(c.text);
    EXPECT_EQ(boolean.Value(), c.value) << c.text;
    check.SetCheckedState(!c.value);
    check.ApplyText(c.text);
    EXPECT_EQ(check.Checked(), c.value) << c.text;
  }
}

// The trimmed text must be in parentheses with exactly four comma parts; a part that is not a
// number, or is empty, becomes 0, and any other text applies nothing.
TEST(ApplyTextTest, RectangleNeedsParenthesesAndFourParts) {
  QObject form;
  TRectAction rect(&form);
  int applied = 0;
  rect.OnAfterApply = [&](const RectValue&) { ++applied; };
  struct Case {
    const char* text;
    bool applies;
    RectValue value;
  };
  const Case cases[] = {
      {"(10, 20 ,30,40)", true, {10, 20, 30, 40}},
      {"  (1,2,3,4)  ", true, {1, 2, 3, 4}},
      {"(a,2,,-4)", true, {0, 2, 0, -4}},
      {"10,20,30,40", false, {}},
      {"(1,2,3)", false, {}},
      {"(1,2,3,4", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Nines appear in no case, so an unchanged value is easy to spot.
    const RectValue before{9, 9, 9, 9};
    rect.AssignValue(before);
    applied = 0;
    rect.ApplyText(c.text);
    EXPECT_EQ(applied, c.applies ? 1 : 0);
    EXPECT_EQ(rect.Value(), c.applies ? c.value : before);
  }
}

// Unquoted spaces split items like commas do; double quotes keep spaces inside an item, and a
// doubled quote stands for one; empty items are kept, a trailing comma adds one, and empty text
// gives an empty list.
TEST(ApplyTextTest, StringListIsCommaTextWithQuotes) {
  QObject form;
  TWStringsAction list(&form);
  struct Case {
    const char* text;
    QStringList items;
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a b,c", {"a", "b", "c"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Reset to {"old"} each time, so the empty cases show that the list was replaced.
    list.AssignValue({"old"});
    list.ApplyText(c.text);
    EXPECT_EQ(list.Value(), c.items) << c.text;
  }
}

// Text is taken with its spaces and switch-like form unchanged; the font action ignores text,
// firing nothing and keeping its value, while the nope action applies whatever the text is.
TEST(ApplyTextTest, TextIsTakenAsItStandsFontIgnoresAndNopeApplies) {
  QObject form;
  TWidestringAction text(&form);
  text.ApplyText("  /x=y  ");
  EXPECT_EQ(text.Value(), "  /x=y  ");
  TFontAction font(&form);
  int fontApplied = 0;
  font.OnAfterApply = [&](const FontValue&) { ++fontApplied; };
  const FontValue before = font.Value();
  font.ApplyText("Arial");
  EXPECT_EQ(fontApplied, 0);
  EXPECT_EQ(font.Value(), before);
  TNopeAction nope(&form);
  int nopeApplied = 0;
  nope.OnAfterApply = [&] { ++nopeApplied; };
  nope.ApplyText("ignored");
  EXPECT_EQ(nopeApplied, 1);
}

// --- Macro recording ---

TEST(MacroRecordingTest, EachKindRecordsItsLine) {
  QObject form;
  // Lines are captured only while this object exists; SetValue calls made before it existed record
  // nothing, as a test below shows.
  MacroCapture capture;
  TNopeAction nope(&form);
  nope.SetScriptName("Go");
  nope.Apply();
  TWidestringAction text(&form);
  text.SetScriptName("Texte");
  text.SetValue("abc");
  TIntegerAction integer(&form);
  integer.SetScriptName("Volume");
  integer.SetValue(-12);
  TDoubleAction number(&form);
  number.SetScriptName("Decalage");
  number.SetValue(0.5);
  TBooleanAction boolean(&form);
  boolean.SetScriptName("Flag");
  boolean.SetValue(true);
  TWStringsAction list(&form);
  list.SetScriptName("Files");
  list.SetValue({"a", "b"});
  // An empty list still records a line, with empty brackets.
  list.SetValue({});
  FontValue font;
  font.name = "Arial";
  font.size = 12;
  font.color = 0xFF;
  font.bold = true;
  font.strikeOut = true;
  TFontAction fontAction(&form);
  fontAction.SetScriptName("Police");
  // The font line lists the name, the size, the color as $ followed by six hex digits, then bold,
  // italic, underline and strike-out.
  fontAction.SetValue(font);
  TRectAction rect(&form);
  rect.SetScriptName("Bounds");
  // The fields are left 1, top 2, right 3 and bottom 4, as the script-call test shows, so the line
  // lists 1,3,2,4.
  rect.SetValue({1, 2, 3, 4});
  TCheckAction check(&form);
  check.SetScriptName("Mute");
  check.SetChecked(true);
  // Both check lines go through setMute with the resulting state: the toggle records
  // setMute(False), not the bare toggle procedure.
  check.Toggle();
  EXPECT_EQ(capture.lines, QStringList({
                               "    Go;",
                               "    Texte('abc');",
                               "    Volume(-12);",
                               "    Decalage(0.5);",
                               "    Flag(True);",
                               "    Files(['a', 'b']);",
                               "    Files([]);",
                               "    Police('Arial', 12, $0000FF, True, False, False, True);",
                               // The script procedure takes (left, right, top, bottom): the line
                               // replays to the same rectangle.
                               "    Bounds(1,3,2,4);",
                               "    setMute(True);",
                               "    setMute(False);",
                           }));
}

// A single quote is doubled inside the literal, and non-ASCII letters stay as they are.
TEST(MacroRecordingTest, QuotesInTextsStayInsideTheLiteral) {
  QObject form;
  MacroCapture capture;
  TWidestringAction text(&form);
  text.SetScriptName("Titre");
  text.SetValue("l'été");
  TWStringsAction list(&form);
  list.SetScriptName("L");
  list.SetValue({"a'b"});
  EXPECT_EQ(capture.lines, QStringList({"    Titre('l''été');", "    L(['a''b']);"}));
}

TEST(MacroRecordingTest, OnlyTheOutermostApplyRecordsAndSilentActionsStillShield) {
  QObject form;
  MacroCapture capture;
  TIntegerAction inner(&form);
  inner.SetScriptName("Inner");
  TNopeAction outer(&form);
  outer.SetScriptName("Outer");
  // The inner SetValue runs inside the outer apply, so only Outer is recorded.
  outer.OnAfterApply = [&] { inner.SetValue(5); };
  outer.trigger();
  EXPECT_EQ(capture.lines, QStringList({"    Outer;"}));

  capture.lines.clear();
  TCheckAction script(&form);
  script.SetScriptName("Script");
  // This check action records no line, yet the SetValue made inside its apply is still not
  // recorded, and no apply is left open afterwards.
  script.OnAfterTrueApply = [&] { inner.SetValue(6); };
  script.SetChecked(true);
  EXPECT_TRUE(capture.lines.isEmpty());
  EXPECT_FALSE(MacroRecorder::Instance().InApply());

  // A command without a script name records nothing, and what it applies is recorded.
  TNopeAction nameless(&form);
  // A nameless command records nothing and does not shield, so the SetValue inside it records its
  // own line.
  nameless.OnAfterApply = [&] { inner.SetValue(7); };
  nameless.Apply();
  EXPECT_EQ(capture.lines, QStringList({"    Inner(7);"}));
}

TEST(MacroRecordingTest, NothingIsRecordedWithoutATargetAndAnExceptionEndsTheApply) {
  QObject form;
  TIntegerAction action(&form);
  action.SetScriptName("X");
  // Before any MacroCapture exists nothing is recorded, and no apply stays open.
  action.SetValue(1);
  EXPECT_FALSE(MacroRecorder::Instance().InApply());
  MacroCapture capture;
  action.OnAfterApply = [](const int&) { throw std::runtime_error("handler"); };
  // The exception leaves the handler, yet the line for 2 is kept and InApply is reset, so the next
  // SetValue records normally.
  EXPECT_THROW(action.SetValue(2), std::runtime_error);
  EXPECT_FALSE(MacroRecorder::Instance().InApply());
  action.OnAfterApply = nullptr;
  action.SetValue(3);
  EXPECT_EQ(capture.lines, QStringList({"    X(2);", "    X(3);"}));
}

// --- Declarations and switch syntax ---

TEST(DeclarationTest, EveryKindDeclaresItsProcedureAndSwitch) {
  QObject form;
  TNopeAction nope(&form);
  TWidestringAction text(&form);
  TIntegerAction integer(&form);
  TDoubleAction number(&form);
  TBooleanAction boolean(&form);
  TWStringsAction list(&form);
  TFontAction font(&form);
  TRectAction rect(&form);
  TCheckAction check(&form);
  struct Case {
    TCustomAbstractAction* action;
    const char* declaration;
    const char* switchSyntax;
    const char* variablesAfter;
  };
  // Each kind has default parameter names: the list declares ws but its switch text says
  // aWStrings, the rectangle uses its four sides in both texts, and the check kind declares a set
  // procedure plus a plain one, with three switch forms.
  const Case cases[] = {
      {&nope, "procedure N;", "/s", ""},
      {&text, "procedure N(const aWidestring:widestring);", "/s=aWidestring", "aWidestring"},
      {&integer, "procedure N(const aInteger:integer);", "/s=aInteger", "aInteger"},
      {&number, "procedure N(const aDouble:Double);", "/s=aDouble", "aDouble"},
      {&boolean, "procedure N(const aBoolean:Boolean);", "/s=aBoolean", "aBoolean"},
      {&list, "procedure N(ws:array of widestring);", "/s=aWStrings", "aWStrings"},
      {&font,
       "procedure N(aName:widestring;aSize:integer;aColor:TColor;isBold:Boolean;isItalic:Boolean;isUnderline:Boolean;"
       "isStrikeOut:Boolean);",
       "/s=aFont", "aFont"},
      {&rect, "procedure N(const left,right,top,bottom:integer);", "/s=left,right,top,bottom", "left,right,top,bottom"},
      {&check, "procedure setN(const fisTrue:Boolean);\r\nprocedure N;", "/s +s -s", "fisTrue"},
  };
  // Variables is read after the other two calls, which is what the variablesAfter column means.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    c.action->SetScriptName("N");
    c.action->SetSwitch("s");
    EXPECT_EQ(c.action->ScriptDeclaration(), c.declaration);
    EXPECT_EQ(c.action->SwitchSyntax(), c.switchSyntax);
    EXPECT_EQ(c.action->Variables(), c.variablesAfter);
  }
}

// A given variable name appears in both texts; for the list and the rectangle, the name in the
// switch text is not the one in the declaration.
TEST(DeclarationTest, GivenVariablesAreKeptAndTheFirstDefaultSticks) {
  QObject form;
  TIntegerAction integer(&form);
  integer.SetScriptName("Vol");
  integer.SetSwitch("vol");
  integer.SetVariables("niveau");
  EXPECT_EQ(integer.ScriptDeclaration(), "procedure Vol(const niveau:integer);");
  EXPECT_EQ(integer.SwitchSyntax(), "/vol=niveau");
  TWStringsAction list(&form);
  list.SetScriptName("L");
  list.SetSwitch("l");
  // The switch text is asked for before the declaration here, and the declaration still uses ws.
  EXPECT_EQ(list.SwitchSyntax(), "/l=aWStrings");
  EXPECT_EQ(list.ScriptDeclaration(), "procedure L(ws:array of widestring);");
  // The rectangle's switch text never renames the four parameters of its procedure.
  TRectAction rect(&form);
  rect.SetScriptName("R");
  rect.SetSwitch("r");
  // The switch text names a single aRect parameter.
  EXPECT_EQ(rect.SwitchSyntax(), "/r=aRect");
  EXPECT_EQ(rect.ScriptDeclaration(), "procedure R(const left,right,top,bottom:integer);");
}

// --- Script procedures ---

TEST(RegisterScriptProcTest, EachKindBindsItsEntryPoint) {
  QObject form;
  RecordingScriptHost host;
  TNopeAction nope(&form);
  nope.SetScriptName("Go");
  int nopeApplied = 0;
  nope.OnAfterApply = [&] { ++nopeApplied; };
  TWidestringAction text(&form);
  text.SetScriptName("T");
  TIntegerAction integer(&form);
  integer.SetScriptName("I");
  TDoubleAction number(&form);
  number.SetScriptName("D");
  TBooleanAction boolean(&form);
  boolean.SetScriptName("B");
  TWStringsAction list(&form);
  list.SetScriptName("L");
  TFontAction font(&form);
  font.SetScriptName("F");
  TRectAction rect(&form);
  rect.SetScriptName("R");
  TCheckAction check(&form);
  check.SetScriptName("C");
  // Nine actions; the check action registers two procedures, hence ten declarations.
  for (TCustomAbstractAction* action : std::initializer_list<TCustomAbstractAction*>{
           &nope, &text, &integer, &number, &boolean, &list, &font, &rect, &check}) {
    EXPECT_TRUE(action->RegisterScriptProc(host)) << action->ScriptName().toStdString();
  }
  EXPECT_EQ(host.declarations.size(), 10);
  EXPECT_EQ(host.declarations.last(), "procedure C;");
  // Registered here with no switch set, setC's parameter is named aBoolean.
  EXPECT_EQ(host.declarations[host.declarations.size() - 2], "procedure setC(const aBoolean:Boolean);");

  // host.Call finds the procedure by its declaration text and passes the arguments in order.
  host.Call("procedure Go;");
  EXPECT_EQ(nopeApplied, 1);
  host.Call(text.ScriptDeclaration(), {QString("x")});
  EXPECT_EQ(text.Value(), "x");
  host.Call(integer.ScriptDeclaration(), {7});
  EXPECT_EQ(integer.Value(), 7);
  host.Call(number.ScriptDeclaration(), {1.25});
  EXPECT_EQ(number.Value(), 1.25);
  host.Call(boolean.ScriptDeclaration(), {true});
  EXPECT_TRUE(boolean.Value());
  host.Call(list.ScriptDeclaration(), {QStringList{"p", "q"}});
  EXPECT_EQ(list.Value(), QStringList({"p", "q"}));
  // The font arguments follow the declaration: name, size, color, bold, italic, underline,
  // strike-out.
  host.Call(font.ScriptDeclaration(), {QString("Verdana"), 9, 0x123456, false, true, true, false});
  EXPECT_EQ(font.Value().name, "Verdana");
  EXPECT_EQ(font.Value().size, 9);
  EXPECT_EQ(font.Value().color, 0x123456);
  EXPECT_FALSE(font.Value().bold);
  EXPECT_TRUE(font.Value().italic);
  EXPECT_TRUE(font.Value().underline);
  EXPECT_FALSE(font.Value().strikeOut);
  host.Call(rect.ScriptDeclaration(), {10, 30, 20, 40});  // left, right, top, bottom
  // Left 10, right 30, top 20 and bottom 40 become RectValue{10, 20, 30, 40}, which stores left,
  // top, right, bottom.
  EXPECT_EQ(rect.Value(), (RectValue{10, 20, 30, 40}));
  // setC sets the state; the plain C procedure toggles it, here back to unchecked.
  host.Call("procedure setC(const aBoolean:Boolean);", {true});
  EXPECT_TRUE(check.Checked());
  host.Call("procedure C;");
  EXPECT_FALSE(check.Checked());
}

TEST(RegisterScriptProcTest, RecordedRectangleLineReplaysToTheSameRectangle) {
  QObject form;
  TRectAction rect(&form);
  rect.SetScriptName("R");
  QString line;
  {
    // Scoped so that recording ends before the procedure is registered and called.
    MacroCapture capture;
    rect.SetValue({5, 6, 7, 8});
    line = capture.lines.value(0);
  }
  RecordingScriptHost host;
  ASSERT_TRUE(rect.RegisterScriptProc(host));
  // Takes the text between the first ( and the first ), which holds the four numbers of the
  // recorded line.
  const QString inside = line.section(u'(', 1).section(u')', 0, 0);
  ScriptArguments arguments;
  for (const QString& part : inside.split(u',')) arguments.append(part.toInt());
  // Cleared first, so only the call can bring the rectangle back.
  rect.AssignValue({});
  host.Call(rect.ScriptDeclaration(), arguments);
  EXPECT_EQ(rect.Value(), (RectValue{5, 6, 7, 8}));
}

TEST(RegisterScriptProcTest, CheckKindNeedsBothDeclarationsAndNamelessActionsRegisterNothing) {
  QObject form;
  TCheckAction check(&form);
  check.SetScriptName("C");
  // refuseAfter 0 refuses the first declaration, so setC is never added and registration fails.
  RecordingScriptHost refusingFirst;
  refusingFirst.refuseAfter = 0;
  EXPECT_FALSE(check.RegisterScriptProc(refusingFirst));
  EXPECT_TRUE(refusingFirst.declarations.isEmpty());
  RecordingScriptHost refusingSecond;
  refusingSecond.refuseAfter = 1;
  // Refusing the second declaration still fails the whole call, and the setC already accepted
  // stays in the host.
  EXPECT_FALSE(check.RegisterScriptProc(refusingSecond));
  EXPECT_EQ(refusingSecond.declarations, QStringList({"procedure setC(const aBoolean:Boolean);"}));

  RecordingScriptHost host;
  TNopeAction nope(&form);
  TIntegerAction integer(&form);
  TCheckAction nameless(&form);
  // With no script name nothing is declared, and registration still answers true.
  EXPECT_TRUE(nope.RegisterScriptProc(host));
  EXPECT_TRUE(integer.RegisterScriptProc(host));
  EXPECT_TRUE(nameless.RegisterScriptProc(host));
  EXPECT_TRUE(host.declarations.isEmpty());
  RecordingScriptHost refusing;
  refusing.refuseAfter = 0;
  TIntegerAction named(&form);
  named.SetScriptName("N");
  // A named action fails when the host refuses its declaration.
  EXPECT_FALSE(named.RegisterScriptProc(refusing));
}

// --- Construction, owner, images and naming ---

TEST(ActionConstructionTest, OwnerIsTheNearestFormAndInternalConstructorListsTheAction) {
  // The owner is the nearest marked form above the given parent; with no form above child, the
  // action went to loose.
  QObject top;
  QObject form(&top);
  MarkAsForm(&form);
  QObject panel(&form);
  TIntegerAction owned(&panel);
  EXPECT_EQ(owned.parent(), &form);
  EXPECT_TRUE(owned.IncludePrefs());
  EXPECT_FALSE(owned.ApplyWhenLoad());
  EXPECT_EQ(owned.ImageIndex(), -1);
  QObject loose;
  QObject child(&loose);
  TNopeAction topOwned(&child);
  EXPECT_EQ(topOwned.parent(), &loose);

  // The list's constructor takes the panel; an action built with an id and the list still goes to
  // the form, gets the category internal and is listed under its id.
  TCustomMVActionList list(&panel);
  auto* internal = new TBooleanAction("montre", &list);
  EXPECT_EQ(internal->parent(), &form);
  EXPECT_EQ(internal->InternalId(), "montre");
  EXPECT_EQ(internal->Category(), "internal");
  EXPECT_EQ(internal->ActionList(), &list);
  EXPECT_EQ(list.FindByInternalId("montre"), internal);
  // Deleting the action takes it out of the list.
  delete internal;
  EXPECT_EQ(list.ActionCount(), 0);
}

// Trace: 2 is set before the action is in a list and goes unreported; then 2 again is no change, 5
// is reported, 5 again is not, and -1 is reported.
TEST(ActionConstructionTest, ImageChangesAreReportedOnlyInAListAndOnlyWhenNew) {
  QObject form;
  TNopeAction action(&form);
  QList<int> reported;
  action.OnImageChanged = [&](const QList<QIcon>&, int index) { reported.append(index); };
  action.SetImageIndex(2);
  TCustomMVActionList list(&form);
  list.AddAction(&action);
  action.SetImageIndex(2);
  action.SetImageIndex(5);
  action.SetImageIndex(5);
  action.SetImageIndex(-1);
  EXPECT_EQ(reported, QList<int>({5, -1}));
}

// Until they are set by hand, the caption and script name follow the name without its ia in front,
// and the internal id is the whole name; once set, the caption, script name or id no longer
// follows the name.
TEST(NamingTest, CaptionScriptNameAndInternalIdFollowTheNameWhileDerived) {
  QObject form;
  MarkAsForm(&form);
  TIntegerAction action(&form);
  action.SetName("iaVolume");
  EXPECT_EQ(action.Name(), "iaVolume");
  EXPECT_EQ(action.Caption(), "Volume");
  EXPECT_EQ(action.ScriptName(), "Volume");
  EXPECT_EQ(action.InternalId(), "iaVolume");
  action.SetCaption("Le volume");
  action.SetName("iaNiveau");
  EXPECT_EQ(action.Caption(), "Le volume");
  EXPECT_EQ(action.ScriptName(), "Niveau");
  EXPECT_EQ(action.InternalId(), "iaNiveau");
  action.SetScriptName("Autre");
  action.SetInternalId("fixe");
  action.SetName("iaEncore");
  EXPECT_EQ(action.ScriptName(), "Autre");
  EXPECT_EQ(action.InternalId(), "fixe");
}

// Names clash regardless of case, so NAGO becomes NAGO2; with naGo, NAGO2 and an object named
// naGo3_ on the form, the third action gets naGo4.
TEST(NamingTest, UsedNamesGetTheFirstFreeSuffix) {
  QObject form;
  MarkAsForm(&form);
  TNopeAction first(&form);
  first.SetName("naGo");
  TNopeAction second(&form);
  second.SetName("NAGO");
  EXPECT_EQ(second.Name(), "NAGO2");
  QObject blocker(&form);
  blocker.setObjectName("naGo3_");
  TNopeAction third(&form);
  third.SetName("naGo");
  EXPECT_EQ(third.Name(), "naGo4");
  // Setting an action's own name is not a clash.
  first.SetName("naGo");  // its own name is not counted
  EXPECT_EQ(first.Name(), "naGo");
}

}  // namespace
}  // namespace kelvane
