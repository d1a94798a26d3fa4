#pragma once
// The deciding parts of the play's presentation, kept apart from the nodes so they can be
// tested directly: the pause button's states and which lane hit animation a judgment plays.
#include <array>
#include <optional>
#include <string>

#include "gameplay/play_core.h"

namespace lx {

// The pause button, its pause lock, the resume countdown and the restart guard.
class PauseControl {
 public:
  static constexpr double kLockWindow = 1.5;   // real seconds the armed button waits for a second tap
  static constexpr double kGuardTime = 0.4;    // resume or restart needs this long since the last one
  static constexpr double kCountdown = 3.0;    // real seconds before play resumes

  enum class Tap { Ignored, Armed, Pause };

  // The pause button (or Escape). Ignored while the button is unusable, the time scale is 0,
  // the play is already paused, or the resume countdown runs: a pause accepted then would
  // leave play resuming behind an open pause window.
  Tap OnClickPause(double time_scale, bool pause_lock);
  // Resume from the pause window: starts the countdown when accepted.
  bool OnClickResume();
  // Restart from the pause window.
  bool OnClickRestart();
  // The app went to the background: pause unless counting down, already stopped, or unusable.
  bool ShouldPauseOnBackground(bool clock_running) const;
  // Real frame time: the guard timer, the lock window and the countdown.
  // True on the frame the countdown ends (play resumes).
  bool Tick(double unscaled_dt);

  void SetUsable(bool u) { usable = u; }
  void CancelCountdown() { countdowning = false; }

  bool usable = false;        // made usable when the music is scheduled
  bool paused = false;        // the pause window is open
  bool countdowning = false;  // the resume countdown runs
  bool clicked_once = false;  // armed by a first tap under the pause lock
  double timer = 0;           // real seconds since the last resume or restart
  double arm_left = 0;        // lock window left
  double countdown_left = 0;  // countdown left
};

// One lane hit animation: the row of the 5 x 5 grid that is moved sideways and played
// (row 0 gravity Perfect, 1 best Perfect, 2 Perfect, 3 Great, 4 Good), its state, and
// whether the lane's gravity beam fires.
struct LaneHitAnimation {
  int row = 0;
  int lane = 0;
  std::string state;
  float x_offset = 0;
  bool gravity_beam = false;
};

// Animator state per judgment ("Acc1Grav", "Acc1", "Acc1", "Acc2", "Acc3", "Miss"...).
const std::array<const char*, 8>& AccAnimatorStates();

// The animation a judged note plays, or none (misses, ticks, notes without a lane).
// The row that is moved is the row that is played.
std::optional<LaneHitAnimation> ChooseLaneHitAnimation(const JudgmentEvent& j);

// What the judgment display shows for the worst judgment of a frame.
struct AccDisplay {
  bool miss = false;              // "Miss" from the start
  std::string perfect_state;      // "Acc1-Best", "Acc1" or "AccTick"
  bool perfect_from_start = false;
  bool great = false;             // "Acc2" from the start
  bool good = false;              // "Acc3" from the start
  bool combo_from_start = false;  // "combo" from the start (at its end for a miss)
};
AccDisplay ChooseAccDisplay(int judgment);

// Level text: "BC 7", "NM 9", ... for the regular levels, the label for PARALLEL, "???" else.
// dif_index comes back as 0-6, or 7 for anything else.
std::string LevelText(int difficulty, const std::string& s_level, const std::string& diff_label, int* dif_index);

}  // namespace lx
