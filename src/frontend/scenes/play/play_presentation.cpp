/*
 * Holds the rules behind the play's display, apart from any widgets: when a pause, resume or
 * restart tap counts, and which animation or text suits a judgment or level. PauseControl is a
 * small state machine: taps change its flags, and Tick must run regularly to advance the guard
 * time, the arming window and the countdown. The remaining functions keep no state and map their
 * input to a result.
 */
#include "frontend/scenes/play/play_presentation.h"

#include "gameplay/judgment.h"
#include "gameplay/note_rules.h"

namespace lx {

PauseControl::Tap PauseControl::OnClickPause(double time_scale, bool pause_lock) {
  if (!usable || time_scale == 0 || paused || countdowning) return Tap::Ignored;
  // With the lock on, the first tap only arms. A second one pauses if it comes before Tick has
  // used up arm_left; later it arms afresh.
  if (pause_lock && !clicked_once) {
    clicked_once = true;
    arm_left = kLockWindow;
    return Tap::Armed;
  }
  clicked_once = false;
  arm_left = 0;
  paused = true;
  return Tap::Pause;
}

bool PauseControl::OnClickResume() {
  // `timer` restarts at each accepted resume or restart, so a quick second tap within the guard
  // time is refused.
  if (!paused || countdowning || timer <= kGuardTime) return false;
  timer = 0;
  clicked_once = false;
  arm_left = 0;
  paused = false;
  // From here `paused` is already false while the countdown runs, which is why the checks for a
  // new pause test both flags.
  countdowning = true;
  countdown_left = kCountdown;
  return true;
}

bool PauseControl::OnClickRestart() {
  if (timer <= kGuardTime) return false;
  timer = 0;
  return true;
}

bool PauseControl::ShouldPauseOnBackground(bool clock_running) const {
  return usable && clock_running && !countdowning && !paused;
}

bool PauseControl::Tick(double dt) {
  timer += dt;
  if (clicked_once) {
    arm_left -= dt;
    if (arm_left <= 0) {
      clicked_once = false;
      arm_left = 0;
    }
  }
  if (countdowning) {
    countdown_left -= dt;
    if (countdown_left <= 0) {
      countdowning = false;
      countdown_left = 0;
      // Reported once per countdown, in the call that finishes it, because the flag is cleared
      // first.
      return true;
    }
  }
  return false;
}

const std::array<const char*, 8>& AccAnimatorStates() {
  // Indexed by judgment; entry 0 is the gravity Perfect, not a judgment of its own.
  static const std::array<const char*, 8> k{"Acc1Grav", "Acc1", "Acc1", "Acc2", "Acc3", "Miss", "Miss", "Miss"};
  return k;
}

std::optional<LaneHitAnimation> ChooseLaneHitAnimation(const JudgmentEvent& e) {
  const int j = JudgmentOf(e.code);
  // Misses and unjudged codes get no animation, and the range check also keeps the table index
  // below valid.
  if (j < 1 || j > 4 || e.lane < 0 || e.lane > 4) return std::nullopt;
  LaneHitAnimation a;
  a.lane = e.lane;
  a.x_offset = e.x_offset;
  const bool inverse = e.n_type == kTypeInverse;
  // Plain normal notes and gravity inverse notes burst on the plain hit line; the others
  // answer on the gravity side, Perfects with their own animation.
  if (e.is_gravity == inverse) {
    a.row = j;
    a.state = AccAnimatorStates()[j];
  } else {
    // On the gravity side judgments 1 and 2 share row 0, while 3 and 4 keep their own rows.
    a.row = j <= 2 ? 0 : j;
    a.state = j <= 2 ? "Acc1Grav" : AccAnimatorStates()[j];
    a.gravity_beam = true;
  }
  return a;
}

AccDisplay ChooseAccDisplay(int j) {
  AccDisplay d;
  d.miss = j == 7;
  d.perfect_state = j == 1 ? "Acc1-Best" : (j == 2 ? "Acc1" : "AccTick");
  d.perfect_from_start = j == 1 || j == 2;
  d.great = j == 3;
  d.good = j == 4;
  d.combo_from_start = j != 7;
  return d;
}

std::string LevelText(int difficulty, const std::string& s_level, const std::string& diff_label, int* dif_index) {
  static const char* kPrefix[6] = {"BC ", "NM ", "ADV ", "ABS ", "MRG ", "BDX "};
  if (difficulty >= 0 && difficulty <= 5) {
    if (dif_index) *dif_index = difficulty;
    return kPrefix[difficulty] + s_level;
  }
  if (difficulty == 6) {
    if (dif_index) *dif_index = 6;
    return diff_label;
  }
  if (dif_index) *dif_index = 7;
  return "???";
}

}  // namespace lx
