/*
 * Checks the rules the play screen uses to decide what to show and when a tap counts, without
 * running a scene. The pause tests drive a PauseControl by hand: time passes only through Tick, so
 * each wait is an exact number of seconds and the order of ticks and clicks is the test itself.
 * The remaining tests feed judgment codes or difficulty slots to plain choosing functions and
 * compare the row, state names or text they return.
 */
#include <gtest/gtest.h>

#include "gameplay/note_rules.h"
#include "frontend/scenes/play/play_presentation.h"

namespace lx {
namespace {

// A control as it stands in mid-play. Both steps count: one that was never made usable ignores
// taps, as the test of ignored taps shows.
PauseControl Running() {
  PauseControl p;
  p.SetUsable(true);
  p.Tick(1.0);  // well past the guard time
  return p;
}

TEST(PauseControl, PausesAtOnceWithoutTheLockAndNeedsTwoTapsWithIt) {
  PauseControl plain = Running();
  EXPECT_EQ(plain.OnClickPause(1.0, false), PauseControl::Tap::Pause);
  EXPECT_TRUE(plain.paused);

  PauseControl locked = Running();
  EXPECT_EQ(locked.OnClickPause(1.0, true), PauseControl::Tap::Armed);
  EXPECT_FALSE(locked.paused);
  // One second is still inside the 1.5 s for which the first tap stays armed, so the second tap
  // pauses.
  locked.Tick(1.0);
  EXPECT_EQ(locked.OnClickPause(1.0, true), PauseControl::Tap::Pause);
  EXPECT_TRUE(locked.paused);

  // The armed button gives up after 1.5 s: the next tap only arms again.
  PauseControl late = Running();
  late.OnClickPause(1.0, true);
  late.Tick(1.6);
  EXPECT_FALSE(late.clicked_once);
  EXPECT_EQ(late.OnClickPause(1.0, true), PauseControl::Tap::Armed);
}

TEST(PauseControl, TapsAreIgnoredWhenUnusableFrozenOrCountingDown) {
  PauseControl unusable;
  EXPECT_EQ(unusable.OnClickPause(1.0, false), PauseControl::Tap::Ignored);
  PauseControl frozen = Running();
  // The same tap that pauses at 1.0 does nothing when the first argument is 0.
  EXPECT_EQ(frozen.OnClickPause(0.0, false), PauseControl::Tap::Ignored);

  PauseControl p = Running();
  ASSERT_EQ(p.OnClickPause(1.0, false), PauseControl::Tap::Pause);
  p.Tick(0.5);
  ASSERT_TRUE(p.OnClickResume());
  EXPECT_TRUE(p.countdowning);
  // A tap during the countdown must not open the window while play is about to resume.
  p.Tick(1.0);
  EXPECT_EQ(p.OnClickPause(1.0, false), PauseControl::Tap::Ignored);
  EXPECT_FALSE(p.paused);
  EXPECT_FALSE(p.Tick(1.5));
  // The ticks since the resume add up to 1.0 + 1.5 + 0.6 = 3.1 s. At 2.5 s Tick still returned
  // false; it returns true on the call that crosses 3 s.
  EXPECT_TRUE(p.Tick(0.6));  // 3 s in: play resumes
  EXPECT_FALSE(p.countdowning);
  EXPECT_EQ(p.OnClickPause(1.0, false), PauseControl::Tap::Pause);
}

TEST(PauseControl, ResumeAndRestartNeedTheGuardTime) {
  PauseControl p = Running();
  p.OnClickPause(1.0, false);
  p.Tick(0.5);
  ASSERT_TRUE(p.OnClickResume());
  // This tick ends the countdown, without which the next pause tap would be ignored, and also
  // carries the guard timer past its limit, so the restart is accepted.
  p.Tick(3.0);  // countdown over; the guard timer counts from the resume
  p.OnClickPause(1.0, false);
  EXPECT_TRUE(p.OnClickRestart());
  EXPECT_FALSE(p.OnClickRestart()) << "a second restart right after the first";
  p.Tick(0.3);
  EXPECT_FALSE(p.OnClickResume()) << "0.3 s after the restart";
  // With this tick 0.3 + 0.2 = 0.5 s have passed since the restart, which is enough. The resume
  // refused at 0.3 s did not start the wait again.
  p.Tick(0.2);
  EXPECT_TRUE(p.OnClickResume());
}

TEST(PauseControl, BackgroundPausesOnlyARunningPlay) {
  PauseControl p = Running();
  EXPECT_TRUE(p.ShouldPauseOnBackground(true));
  EXPECT_FALSE(p.ShouldPauseOnBackground(false)) << "clock already stopped";
  p.OnClickPause(1.0, false);
  p.Tick(1.0);
  p.OnClickResume();
  EXPECT_FALSE(p.ShouldPauseOnBackground(true)) << "during the countdown";
  PauseControl early;
  EXPECT_FALSE(early.ShouldPauseOnBackground(true)) << "before the music is scheduled";
}

// Late hits carry kCodeLate on top of the judgment code and must choose the same row as the bare
// code: 2 + kCodeLate gives row 2, and 4 + kCodeLate gives row 4.
TEST(LaneHitAnimation, TheRowThatMovesIsTheRowThatPlays) {
  struct Case {
    bool gravity;
    int type;
    int code;
    int row;
    const char* state;
    bool beam;
  };
  const Case cases[] = {
      // Plain normal notes: their own row.
      {false, kTypeNormal, 1, 1, "Acc1", false},
      {false, kTypeNormal, 2 + kCodeLate, 2, "Acc1", false},
      {false, kTypeNormal, 3, 3, "Acc2", false},
      {false, kTypeNormal, 4, 4, "Acc3", false},
      {false, kTypeHidden, 2, 2, "Acc1", false},
      // Gravity inverse notes burst on the plain side too.
      {true, kTypeInverse, 1, 1, "Acc1", false},
      {true, kTypeInverse, 4, 4, "Acc3", false},
      // Gravity normal and plain inverse notes: Perfects on row 0, Great and Good on theirs.
      {true, kTypeNormal, 1, 0, "Acc1Grav", true},
      {true, kTypeNormal, 2, 0, "Acc1Grav", true},
      {true, kTypeNormal, 3, 3, "Acc2", true},
      {true, kTypeNormal, 4 + kCodeLate, 4, "Acc3", true},
      {false, kTypeInverse, 2, 0, "Acc1Grav", true},
      {false, kTypeInverse, 3, 3, "Acc2", true},
  };
  for (const Case& c : cases) {
    JudgmentEvent e;
    e.code = c.code;
    e.n_type = c.type;
    e.is_gravity = c.gravity;
    e.lane = 3;
    e.x_offset = 12.5f;
    auto a = ChooseLaneHitAnimation(e);
    ASSERT_TRUE(a) << c.code;
    EXPECT_EQ(a->row, c.row) << "gravity " << c.gravity << " type " << c.type << " code " << c.code;
    EXPECT_EQ(a->state, c.state);
    EXPECT_EQ(a->gravity_beam, c.beam);
    EXPECT_EQ(a->lane, 3);
    EXPECT_FLOAT_EQ(a->x_offset, 12.5f);
  }
  // Two events that move no row: a miss, code 7, even on a real lane, and a good judgment whose
  // lane is -1.
  JudgmentEvent miss;
  miss.code = 7;
  miss.lane = 1;
  EXPECT_FALSE(ChooseLaneHitAnimation(miss));
  JudgmentEvent tick;
  tick.code = 1;
  tick.lane = -1;
  EXPECT_FALSE(ChooseLaneHitAnimation(tick));
}

// The argument is one judgment code, 1 the best and 7 a miss. Codes 1 and 2 differ in the perfect
// state; from 3 on the great, good or miss flag is set as well.
TEST(AccDisplay, WorstJudgmentOfTheFrameChoosesTheStates) {
  EXPECT_EQ(ChooseAccDisplay(1).perfect_state, "Acc1-Best");
  EXPECT_TRUE(ChooseAccDisplay(1).perfect_from_start);
  EXPECT_EQ(ChooseAccDisplay(2).perfect_state, "Acc1");
  const AccDisplay great = ChooseAccDisplay(3);
  EXPECT_EQ(great.perfect_state, "AccTick");
  EXPECT_FALSE(great.perfect_from_start);
  EXPECT_TRUE(great.great);
  EXPECT_TRUE(ChooseAccDisplay(4).good);
  const AccDisplay miss = ChooseAccDisplay(7);
  EXPECT_TRUE(miss.miss);
  EXPECT_FALSE(miss.combo_from_start);
  EXPECT_TRUE(ChooseAccDisplay(2).combo_from_start);
}

TEST(LevelText, NamesEachDifficulty) {
  int idx = -1;
  EXPECT_EQ(LevelText(0, "3", "", &idx), "BC 3");
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(LevelText(3, "12+", "", &idx), "ABS 12+");
  EXPECT_EQ(LevelText(5, "15", "", &idx), "BDX 15");
  EXPECT_EQ(LevelText(6, "9", "Side B", &idx), "Side B");
  EXPECT_EQ(idx, 6);
  EXPECT_EQ(LevelText(6, "9", "", &idx), "");
  EXPECT_EQ(LevelText(9, "9", "x", &idx), "???");
  EXPECT_EQ(idx, 7);
  EXPECT_EQ(LevelText(-1, "9", "x", &idx), "???");
}

}  // namespace
}  // namespace lx
