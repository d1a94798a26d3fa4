/*
 * Tests the dialogue player from its text script to the stage it shows. A script is parsed into
 * rows, the director plays them in order, and the typer reveals a line one character at a time;
 * the tests move time by hand through Step and read the result from View(). Rows that finish at
 * once run on within the same call, while a spoken line waits for taps, a choice for ChooseOption,
 * and a fade or move for time. Error paths are checked by capturing stderr, so the log wording is
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <set>

#include "frontend/dialogue.h"

namespace lx::frontend {
namespace {

// Shorter than one typing interval but at least half of it: one frame adds no character and two
// add one.
constexpr double kDialogueFrame = 1.0 / 60;

// Columns are found by header name, ignoring case, order and surrounding spaces. A row is kept
// when it reaches the furthest named column, even if the field there is empty: "LABEL,a," stays
// and "EXIT,mira" goes. A script without rows gives an empty list, which is not the same as the
// missing result for a bad header.
TEST(DialogueScript, HeaderColumnsRowsAndLineEnds) {
  struct Case {
    const char* name;
    const char* csv;
    std::vector<DialogueCommand> rows;
  };
  const Case cases[] = {
      {"plain", "command,targetId,param\nDLG,name_mira,line_1\n", {{"DLG", "name_mira", "line_1"}}},
      {"header case and spaces", " Command , TARGETID,\tParam \nDLG , name_mira , line_1 ", {{"DLG", "name_mira", "line_1"}}},
      {"other order and columns", "note,param,command,targetid\nhi,line_1,DLG,name_mira", {{"DLG", "name_mira", "line_1"}}},
      {"crlf", "command,targetId,param\r\nENTER,mira,x=1 y=2\r\nFINISH,,\r\n",
       {{"ENTER", "mira", "x=1 y=2"}, {"FINISH", "", ""}}},
      {"two-field rows and blank lines skipped", "command,targetId,param\nEXIT,mira\n\n   \nLABEL,a,\n",
       {{"LABEL", "a", ""}}},
      {"extra fields ignored", "command,targetId,param\nDLG,a,b,c,d", {{"DLG", "a", "b"}}},
      {"row too short for a named column", "x,command,targetId,param\n1,DLG,a\n2,DLG,a,b", {{"DLG", "a", "b"}}},
      {"fewer than two lines", "command,targetId,param", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    auto rows = ParseDialogueScript(c.csv);
    ASSERT_TRUE(rows.has_value()) << c.name;
    EXPECT_EQ(*rows, c.rows) << c.name;
  }
}

// Each header lacks one of the three needed names; "target" does not pass for "targetId".
TEST(DialogueScript, HeaderWithoutAColumnIsRefusedWithItsLogLine) {
  for (const char* csv : {"command,targetId\nDLG,a,b", "command,target,param\nDLG,a,b", "cmd,targetId,param\nDLG,a,b"}) {
    // googletest allows one stderr capture at a time, so each pass must collect its own before the
    // next begins.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseDialogueScript(csv).has_value()) << csv;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[DialogueParser] CSV 헤더를 찾을 수 없습니다. (command, targetId, param 확인 필요)"),
              std::string::npos);
  }
}

// The pair may sit anywhere in the text, but x has to come before y. Finding the pair and reading
// its numbers are separate stages, so "x=1.2.3" is found and still refused.
TEST(DialogueScript, PositionsReadWithAPointWhateverTheText) {
  struct Case {
    const char* param;
    std::optional<StagePoint> p;
  };
  const Case cases[] = {
      {"x=-320 y=40", StagePoint{-320, 40}},
      {"X = 1.5   Y=-2.25", StagePoint{1.5f, -2.25f}},
      {"left x=10y=20 then more", StagePoint{10, 20}},
      {"x=.5 y=3.", StagePoint{0.5f, 3}},
      {"x=1.2.3 y=0", std::nullopt},  // matched, but not a number
      {"x=- y=3", std::nullopt},
      {"x=1", std::nullopt},
      {"y=1 x=2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStagePosition(c.param), c.p) << c.param;
  testing::internal::CaptureStderr();
  // A refused position becomes the origin and a log line, so a slip in a script misplaces an
  // object but doesn't stop play.
  EXPECT_EQ(StagePositionOrOrigin("x=1.2.3 y=0"), (StagePoint{0, 0}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[DialogueDirector] Wrong Position Format x=1.2.3 y=0. (Use 0,0 instead)"),
            std::string::npos);
}

// Every text the typer shows, one per typing step, until it is done.
std::vector<std::string> TypeEveryStep(const std::string& text) {
  DialogueTyper t;
  t.Start(text);
  // Start already reveals the first character, so the list begins before the first step.
  std::vector<std::string> shown{t.Shown()};
  // Done() turns true one step after the last character, so the full text is listed twice: "abc"
  // gives a, ab, abc, abc. The guard ends the loop if that never happens.
  for (int guard = 0; !t.Done() && guard < 1000; ++guard) {
    t.Step(DialogueTyper::kInterval, false);
    shown.push_back(t.Shown());
  }
  return shown;
}

// A known tag costs no step of its own and comes in with the next character. Spans still open are
// closed at the end of the shown text, innermost first, so a half-typed line has balanced tags. A
// tag with no character after it appears on the final step.
TEST(DialogueTyper, TagsAreTakenWholeAndOpenSpansClosed) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> steps;
  };
  const std::string wj = "\u2060";
  const Case cases[] = {
      {"plain", "abc", {"a", "ab", "abc", "abc"}},
      {"colour span",
       "a<color=#FF0000>bc</color>d",
       {"a", "a<color=#FF0000>b</color>", "a<color=#FF0000>bc</color>", "a<color=#FF0000>bc</color>d",
        "a<color=#FF0000>bc</color>d"}},
      {"nested spans close inside out",
       "<b><i>x</i>y</b>",
       {"<b><i>x</i></b>", "<b><i>x</i>y</b>", "<b><i>x</i>y</b>"}},
      {"size span", "<size=20>ab</size>", {"<size=20>a</size>", "<size=20>ab</size>", "<size=20>ab</size>"}},
      {"tag at the end", "ab<b>", {"a", "ab", "ab<b>"}},
      {"escaped outside text is typed", "<" + wj + "b>",
       {"<", "<" + wj, "<" + wj + "b", "<" + wj + "b>", "<" + wj + "b>"}},
      {"unknown tag is typed", "<3>", {"<", "<3", "<3>", "<3>"}},
      {"code points, not bytes", "光の", {"光", "光の", "光の"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeEveryStep(c.text), c.steps) << c.name;
}

TEST(DialogueTyper, OneCharacterPerIntervalAndATapCompletes) {
  DialogueTyper t;
  t.Start("abcdef");
  EXPECT_EQ(t.Shown(), "a");
  t.Step(kDialogueFrame, false);
  EXPECT_EQ(t.Shown(), "a");  // 1/60 s is less than the interval
  t.Step(kDialogueFrame, false);
  EXPECT_EQ(t.Shown(), "ab");
  // The tap brings in the remaining four characters at once, and CompletedByTap tells this ending
  // from a line typed to its end.
  t.Step(kDialogueFrame, true);
  EXPECT_TRUE(t.Done());
  EXPECT_TRUE(t.CompletedByTap());
  EXPECT_EQ(t.Shown(), "abcdef");
}

// Holds the keys the scripts below can resolve; keys left out, such as line_missing, exercise the
// fallbacks.
ScriptCodes DialogueTexts() {
  ScriptCodes s;
  s.LoadText(R"({"ScriptCodeSet":[
    {"num":0,"key":"name_mira","script":"Mira"},
    {"num":1,"key":"name_pip","script":"Pip"},
    {"num":2,"key":"line_hi","script":"Hi, {username}!"},
    {"num":3,"key":"line_two","script":"ab"},
    {"num":4,"key":"opt_yes","script":"Yes"},
    {"num":5,"key":"opt_no","script":"No"}]})");
  return s;
}

// The director's lookup captures this, so a rig must stay where it was built: a copy would still
// ask the first rig. The set of present ids is declared ahead of the director, so it exists before
// the lookup can run.
struct DialogueRig {
  std::set<std::string> present{"mira", "pip", "guide_lanes"};
  DialogueDirector d{DialogueTexts(), [this](DialogueObjectKind, const std::string& id) { return present.count(id) > 0; },
                     "Ann<b>"};
  // The tap goes to the first of the n frames only, so one tap is not counted again on later
  // frames.
  void Frames(int n, bool tap_first = false) {
    for (int i = 0; i < n; ++i) d.Step(kDialogueFrame, tap_first && i == 0);
  }
  void Tap() { d.Step(kDialogueFrame, true); }
  // Taps through the current line: complete, show the end mark, advance.
  void FinishLine() {
    Tap();     // completes the typing
    Frames(1); // the frame after it
    Tap();     // advances
    Frames(1); // the frame after the tap
  }
  // Points into the live view. A step may add, remove or reorder objects, so look the object up
  // again after stepping.
  const DialogueStageObject* Obj(const std::string& id) const {
    for (const auto& o : d.View().objects)
      if (o.id == id) return &o;
    return nullptr;
  }
};

std::string DlgScript(const std::string& rows) { return "command,targetId,param\n" + rows; }

TEST(DialogueDirector, MissingKeysSpeakerAndTheTwoTaps) {
  DialogueRig r;
  ASSERT_TRUE(r.d.LoadScenario(DlgScript("DLG,nobody,line_missing\nDLG_F,name_pip,line_two\nFINISH,,\nDLG,name_pip,line_two")));
  EXPECT_TRUE(r.d.is_dialogue_processing());
  EXPECT_TRUE(r.d.View().dark_filter);
  // View() hands out the live view, so later checks through this reference see the state after
  // each step.
  const auto& main = r.d.View().main;
  EXPECT_TRUE(main.active);
  EXPECT_EQ(main.speaker, "???");
  EXPECT_EQ(main.text, "k");
  r.Tap();
  EXPECT_EQ(main.text, "key:line_missing");
  EXPECT_FALSE(main.end_mark);
  // The end mark comes one frame after the typing ends, not with the tap that completes it.
  r.Frames(1);
  EXPECT_TRUE(main.end_mark);
  r.Frames(30);
  EXPECT_EQ(r.d.RowIndex(), 0u) << "the line waits for a second tap";
  r.Tap();
  r.Frames(1);
  EXPECT_EQ(r.d.RowIndex(), 1u);
  EXPECT_FALSE(r.d.View().main.active);
  EXPECT_TRUE(r.d.View().flipped.active);
  EXPECT_EQ(r.d.View().flipped.speaker, "Pip");
  // Typed to its end without a tap, then the end mark and a tap.
  r.Frames(8);
  EXPECT_EQ(r.d.View().flipped.text, "ab");
  EXPECT_TRUE(r.d.View().flipped.end_mark);
  r.Tap();
  r.Frames(1);
  // FINISH ends the script; the row after it never plays.
  EXPECT_FALSE(r.d.is_dialogue_processing());
  EXPECT_FALSE(r.d.View().dark_filter);
  EXPECT_FALSE(r.d.View().flipped.active);
}

// The colour tags come from the director and take effect, while the tag inside the player's name
// is escaped with U+2060 and stays plain text.
TEST(DialogueDirector, UsernameIsColouredAndShownAsTyped) {
  DialogueRig r;
  ASSERT_TRUE(r.d.LoadScenario(DlgScript("DLG,name_mira,line_hi")));
  r.Tap();
  EXPECT_EQ(r.d.View().main.text, "Hi, <color=#FFFF00>Ann<\u2060b></color>!");
}

// OPTION rows in a run form one choice, with labels in row order. Option 0 jumps to its label and
// skips Pip's line. Option 1 names a label that isn't in the script, so play goes on with the row
// after the choices and later passes through the other label to Mira's line.
TEST(DialogueDirector, ChoicesJumpToLabelsAndAMissingLabelFallsThrough) {
  const std::string script = DlgScript(
      "OPTION,go_a,opt_yes\nOPTION,go_none,opt_no\nDLG,name_pip,line_two\nLABEL,go_a,\nDLG,name_mira,line_two\n");
  {
    DialogueRig r;
    ASSERT_TRUE(r.d.LoadScenario(script));
    ASSERT_TRUE(r.d.View().options_visible);
    EXPECT_EQ(r.d.View().option_labels, (std::vector<std::string>{"Yes", "No"}));
    r.Frames(5, true);  // taps do not choose
    EXPECT_TRUE(r.d.View().options_visible);
    // Takes effect without a Step: the next line is up when the call returns.
    r.d.ChooseOption(0);
    EXPECT_FALSE(r.d.View().options_visible);
    EXPECT_TRUE(r.d.View().option_labels.empty());
    EXPECT_EQ(r.d.View().main.speaker, "Mira");
  }
  {
    DialogueRig r;
    ASSERT_TRUE(r.d.LoadScenario(script));
    testing::internal::CaptureStderr();
    r.d.ChooseOption(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[DialogueDirector] Cannot Find Target Jump Point: go_none"),
              std::string::npos);
    EXPECT_EQ(r.d.View().main.speaker, "Pip") << "play goes on after the choices";
    r.FinishLine();
    EXPECT_EQ(r.d.View().main.speaker, "Mira");
    r.FinishLine();
    EXPECT_FALSE(r.d.is_dialogue_processing()) << "a script without FINISH ends at its last row";
  }
}

// The row indexes checked below: 0 line, 1 SHOW, 2 choice, 3 label, 4 and 5 the two ENTER rows, 6
// ENTER_Q, 7 EXIT, 8 EXIT_Q, 9 the last line. The time steps cut each effect in half, so its
// midpoint can be checked as well as its end.
TEST(DialogueDirector, EnterFadesNewMovesExistingAndBoxesHideOrStay) {
  DialogueRig r;
  ASSERT_TRUE(r.d.LoadScenario(DlgScript(
      "DLG,name_mira,line_two\nSHOW,guide_lanes,x=0 y=100\nOPTION,a,opt_yes\nLABEL,a,\nENTER,mira,x=-300 y=0\n"
      "ENTER,mira,x=300 y=0\nENTER_Q,pip,x=10 y=20\nEXIT,mira,\nEXIT_Q,pip,\nDLG,name_mira,line_two\n")));
  r.FinishLine();
  // SHOW: at once, opaque, and the box stays (the choice after it leaves the boxes alone).
  const auto* g = r.Obj("guide_lanes");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, DialogueObjectKind::GuideImage);
  EXPECT_EQ(g->position, (StagePoint{0, 100}));
  EXPECT_FLOAT_EQ(g->a, 1);
  EXPECT_TRUE(r.d.View().main.active);
  r.d.ChooseOption(0);
  // ENTER of a new character: boxes hide, it fades in over 1 s at its place.
  const auto* m = r.Obj("mira");
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(r.d.View().main.active);
  EXPECT_EQ(m->position, (StagePoint{-300, 0}));
  r.d.Step(0.5, false);
  EXPECT_NEAR(r.Obj("mira")->a, 0.5f, 1e-5);
  r.d.Step(0.5, false);
  EXPECT_EQ(r.d.RowIndex(), 5u);
  // ENTER of the same id: moves in 0.7 s with the ease-out, no fade.
  r.d.Step(0.35, false);
  m = r.Obj("mira");
  EXPECT_FLOAT_EQ(m->a, 1);
  // Halfway through the time the ease is at 0.75, so x is -300 + 450 = 150 and not the midpoint 0.
  EXPECT_NEAR(m->position.x, -300 + 600 * 0.75f, 1e-3);  // 1 - (1 - 0.5)^2
  r.d.Step(0.35, false);
  EXPECT_EQ(r.Obj("mira")->position, (StagePoint{300, 0}));
  // ENTER_Q is at once; the next row (EXIT) already runs.
  ASSERT_NE(r.Obj("pip"), nullptr);
  EXPECT_FLOAT_EQ(r.Obj("pip")->a, 1);
  EXPECT_EQ(r.d.RowIndex(), 7u);
  // EXIT fades over 0.4 s, so 0.2 s leaves half the opacity.
  r.d.Step(0.2, false);
  EXPECT_NEAR(r.Obj("mira")->a, 0.5f, 1e-5);
  // The end of this fade lets EXIT_Q and the last DLG run within the same step, so both characters
  // are gone and the box is back.
  r.d.Step(0.2, false);
  EXPECT_EQ(r.Obj("mira"), nullptr);
  EXPECT_EQ(r.Obj("pip"), nullptr) << "EXIT_Q removes at once";
  EXPECT_TRUE(r.d.View().main.active);
}

// The last object in the list is the front one. mira enters first and so lies behind pip; her
// line, with the speaker key name_mira, moves the object with the id mira to the end.
TEST(DialogueDirector, FocusBringsTheSpeakerToTheFront) {
  DialogueRig r;
  ASSERT_TRUE(r.d.LoadScenario(DlgScript("ENTER_Q,mira,x=0 y=0\nENTER_Q,pip,x=1 y=1\nDLG,name_mira,line_two")));
  ASSERT_EQ(r.d.View().objects.size(), 2u);
  EXPECT_EQ(r.d.View().objects.back().id, "mira");
}

// No frame is stepped here, so the bad rows must be passed inside LoadScenario itself, or Pip's
// line would not be up for the checks. A wrong position does not drop its row: pip still enters,
// at the origin.
TEST(DialogueDirector, BadRowsAreLoggedAndSkipped) {
  DialogueRig r;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(r.d.LoadScenario(
      DlgScript("ENTER,ghost,x=0 y=0\nENTER,../etc,x=0 y=0\nENTER_Q,pip,x=1.2.3 y=0\nBOGUS,a,b\nEXIT,nobody,\nDLG,name_pip,line_two")));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[DialogueDirector] Failed to Load Prefab: ghost"), std::string::npos);
  EXPECT_NE(log.find("[DialogueDirector] Failed to Load Prefab: ../etc"), std::string::npos);
  EXPECT_NE(log.find("Wrong Position Format x=1.2.3 y=0."), std::string::npos);
  ASSERT_NE(r.Obj("pip"), nullptr);
  EXPECT_EQ(r.Obj("pip")->position, (StagePoint{0, 0}));
  EXPECT_EQ(r.d.View().objects.size(), 1u);
  EXPECT_EQ(r.d.View().main.speaker, "Pip");
}

// The return value says whether a script was accepted, not whether it is still playing: an empty
// one returns true and has ended by then. A refused load leaves the running script as it was.
TEST(DialogueDirector, ASecondScriptIsRefusedWhileOnePlays) {
  DialogueRig r;
  ASSERT_TRUE(r.d.LoadScenario(DlgScript("DLG,name_pip,line_two")));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.d.LoadScenario(DlgScript("DLG,name_mira,line_two")));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[DialogueDirector] LoadScenario - Failed"), std::string::npos);
  EXPECT_EQ(r.d.View().main.speaker, "Pip");
  r.FinishLine();
  EXPECT_FALSE(r.d.is_dialogue_processing());
  // Refused scripts: none given, or a header without its columns.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.d.LoadScenario(std::nullopt));
  EXPECT_FALSE(r.d.LoadScenario("command,param\nDLG,a"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[DialogueDirector] No csv file assigned."), std::string::npos);
  EXPECT_FALSE(r.d.is_dialogue_processing());
  // An empty script starts and ends at once.
  EXPECT_TRUE(r.d.LoadScenario("command,targetId,param\n"));
  EXPECT_FALSE(r.d.is_dialogue_processing());
  EXPECT_FALSE(r.d.View().dark_filter);
}

// Skip has to clear what the script left on screen, here a character and a waiting choice.
// ChooseOption afterwards stands for a button pressed too late and must not start play again.
TEST(DialogueDirector, SkipClearsTheStageEvenDuringAChoice) {
  DialogueRig r;
  ASSERT_TRUE(r.d.LoadScenario(DlgScript("ENTER_Q,mira,x=0 y=0\nDLG,name_mira,line_two\nOPTION,a,opt_yes\nLABEL,a,")));
  r.FinishLine();
  ASSERT_TRUE(r.d.View().options_visible);
  r.d.OnClickSkip();
  EXPECT_FALSE(r.d.is_dialogue_processing());
  EXPECT_TRUE(r.d.View().objects.empty());
  EXPECT_FALSE(r.d.View().options_visible);
  EXPECT_TRUE(r.d.View().option_labels.empty());
  EXPECT_FALSE(r.d.View().main.active);
  EXPECT_FALSE(r.d.View().dark_filter);
  r.d.ChooseOption(0);  // a stale button does nothing
  EXPECT_FALSE(r.d.is_dialogue_processing());
}

}  // namespace
}  // namespace lx::frontend
