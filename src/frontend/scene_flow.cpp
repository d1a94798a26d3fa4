/*
 * Drives the move from one scene to the next: the shutter, its console text, the music fade and
 * the way back. ShutterController is a state machine that runs from Opening through Idle and
 * Closing to Finished, moved on by Advance. It loads and plays nothing itself but queues cues,
 * which the caller collects with TakeEvents, and View gives the state to draw. SceneHistory
 * supplies the target for GoBack, and ConsoleTyper types the message of the scene being entered.
 */
#include "frontend/scene_flow.h"

#include <algorithm>
#include <cmath>

#include "frontend/text_util.h"

namespace lx::frontend {

// The views point at string literals, so they stay valid for the whole run. A scene without its
// own text gets the general message at the end.
std::string_view ConsoleMessageFor(std::string_view s) {
  if (s == scene::kMainMenuLobby)
    return "Booting Core Interface... OK\nLoading System Modules... OK\nEntering Main Control Panel... OK";
  if (s == scene::kProfileSettings)
    return "Fetching Profile... OK\nSynchronizing Researcher Data... OK\nSession Ready... OK";
  if (s == scene::kSystemSettings)
    return "Loading System Preferences... OK\nInitializing Device Configuration... OK\nSession Ready... OK";
  if (s == scene::kGamePlaySettings)
    return "Simulating Observation Environment... OK\nApplying Control Parameters... OK\nCalibration Mode "
           "Active... OK";
  if (s == scene::kSelectMusic)
    return "Initializing Track Database... OK\nAnalyzing Pre-observation Data... OK\nSession Ready... OK";
  if (s == scene::kResultScore)
    return "Compiling Observation Data... OK\nEvaluating Accuracy Metrics... OK\nResult Report Generated... OK";
  return "Verifying System State... OK\nApplying Runtime Parameters... OK\nExecution Standing By... OK";
}

// ---- SceneHistory ----

SceneHistory& SceneHistory::Instance() {
  static SceneHistory history;
  return history;
}

// Keeps the newest kCapacity scenes by dropping the oldest. Only immediate repeats are skipped, so
// A, B, A is kept as three entries.
void SceneHistory::Push(std::string_view scene) {
  if (scene.empty()) return;
  if (!entries_.empty() && entries_.back() == scene) return;
  if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
  entries_.emplace_back(scene);
}

// Skips entries equal to the active scene, since going back to it would lead nowhere. It changes
// nothing, so a refused move costs no history.
std::optional<std::string> SceneHistory::BackTarget(std::string_view active) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (*it != active) return *it;
  }
  return std::nullopt;
}

// Removes exactly what BackTarget passed over, and then the target itself. With A, B and B active,
// the target is A and the history ends up empty; with C active, the target is B and A remains.
void SceneHistory::ConsumeBackTarget(std::string_view active) {
  while (!entries_.empty() && entries_.back() == active) entries_.pop_back();
  if (!entries_.empty()) entries_.pop_back();
}

std::string SceneHistory::Previous() const { return entries_.empty() ? std::string() : entries_.back(); }

// ---- ConsoleTyper ----

void ConsoleTyper::Start(std::string_view message) {
  steps_.clear();
  next_ = 0;
  waited_ = 0.0;
  text_.clear();
  typed_chars_ = 0;
  total_chars_ = 0;

  // Works on code points, so a character of several bytes counts once and is never cut in half.
  std::u32string all = DecodeUtf8(message);
  for (char32_t c : all) {
    if (c != U'\n') ++total_chars_;
  }
  std::u32string shown;
  int typed = 0;
  size_t line_start = 0;
  while (line_start <= all.size()) {
    size_t line_end = all.find(U'\n', line_start);
    if (line_end == std::u32string::npos) line_end = all.size();
    if (!shown.empty()) shown.push_back(U'\n');
    for (size_t i = line_start; i < line_end; ++i) {
      shown.push_back(all[i]);
      ++typed;
      // A frame with a cursor is added after every second character of a line. "ABC" and "DE" on
      // two lines give "AB_", "ABC", "ABC/DE_" and "ABC/DE", where the slash stands for the line
      // break.
      if (((i - line_start) % 2) == 1) {
        steps_.push_back({EncodeUtf8(shown) + "_", kCharInterval, typed});
      }
    }
    // Each line ends with a frame without the cursor, held for the longer-line interval. Even an
    // empty message gets one, so front() below always has an element.
    steps_.push_back({EncodeUtf8(shown), kLineDelayInterval, typed});
    if (line_end == all.size()) break;
    line_start = line_end + 1;
  }
  running_ = true;
  text_ = steps_.front().text;
  typed_chars_ = steps_.front().typed;
  // next_ is the frame to show next, so the current one is at next_ - 1; Advance relies on it
  // being at least 1.
  next_ = 1;
}

void ConsoleTyper::Advance(double game_dt) {
  if (!running_) return;
  waited_ += game_dt;
  if (waited_ < steps_[next_ - 1].wait) return;
  // Time beyond the wait is dropped and a call moves at most one frame, so a long hitch delays the
  // text instead of skipping ahead.
  waited_ = 0.0;
  if (next_ >= steps_.size()) {
    running_ = false;
    return;
  }
  text_ = steps_[next_].text;
  typed_chars_ = steps_[next_].typed;
  ++next_;
}

// ---- VolumeFade ----

VolumeFade::VolumeFade(float start_volume, float duration, float power)
    : start_(start_volume), duration_(duration), power_(power), volume_(start_volume) {}

// The volume falls along a power curve: from 0.8 over 2 seconds with power 2, it is 0.6 after one
// second. The clamp makes the step that passes the end return 0, and the call after that marks the
// fade as stopped.
float VolumeFade::Step(float unscaled_dt) {
  if (stopped_) return 0.0f;
  if (elapsed_ < duration_) {
    elapsed_ += unscaled_dt;
    float a = duration_ > 0.0f ? std::pow(elapsed_ / duration_, power_) : 1.0f;
    a = std::clamp(a, 0.0f, 1.0f);
    volume_ = start_ + a * (0.0f - start_);
    return volume_;
  }
  volume_ = 0.0f;
  stopped_ = true;
  return volume_;
}

// ---- ShutterController ----

ShutterController::ShutterController(std::string active_scene, bool hide_on_start, SceneHistory& history)
    : active_(std::move(active_scene)), hide_on_start_(hide_on_start), history_(history) {}

void ShutterController::OnSceneStart() {
  if (phase_ != Phase::NotStarted) return;
  // Goes straight to Idle without cues, so moves are possible at once.
  if (hide_on_start_) {
    phase_ = Phase::Idle;
    return;
  }
  console_fixed_ = std::string(ConsoleMessageFor(active_));
  shutter_visible_ = true;
  input_enabled_ = false;
  events_.push_back({ShutterCue::PlayOpenSound, {}});
  events_.push_back({ShutterCue::AnimOpen, {}});
  phase_ = Phase::Opening;
  phase_time_ = 0.0;
}

// A move may interrupt the opening, but not another closing: the first target stands until it
// loads. Finished is final for this controller.
bool ShutterController::CanStartShutteredMove() const {
  return phase_ == Phase::NotStarted || phase_ == Phase::Opening || phase_ == Phase::Idle;
}

bool ShutterController::StartClosing(std::string_view next, bool shutterless) {
  if (!CanStartShutteredMove()) return false;
  target_ = std::string(next);
  shutter_visible_ = true;
  input_enabled_ = false;
  if (shutterless) {
    events_.push_back({ShutterCue::AnimShutterlessFade, {}});
  } else {
    events_.push_back({ShutterCue::PlayCloseSound, {}});
    events_.push_back({ShutterCue::AnimClose, {}});
    events_.push_back({ShutterCue::FadeOutMusic, {}});
  }
  // The text belongs to the scene being entered, not the one being left.
  typer_.Start(ConsoleMessageFor(target_));
  typing_ = true;
  phase_ = Phase::Closing;
  phase_time_ = 0.0;
  return true;
}

bool ShutterController::Goto(std::string_view next_scene, bool set_cur_scene_as_prev) {
  // Checked before the push so that a refused move leaves no entry in the history. StartClosing
  // checks again for its other callers.
  if (!CanStartShutteredMove()) return false;
  if (set_cur_scene_as_prev) history_.Push(active_);
  return StartClosing(next_scene, false);
}

bool ShutterController::GotoWithoutShutter(std::string_view next_scene) { return StartClosing(next_scene, true); }

// Still accepted while closing, where it replaces the target. Setting Finished stops Advance from
// queuing a second LoadScene for the old one.
bool ShutterController::GotoImmediately(std::string_view next_scene) {
  if (phase_ == Phase::Finished) return false;
  target_ = std::string(next_scene);
  typing_ = false;
  events_.push_back({ShutterCue::StopTransitionSounds, {}});
  events_.push_back({ShutterCue::LoadScene, target_});
  phase_ = Phase::Finished;
  return true;
}

bool ShutterController::UpdatePrevSceneAndGotoImmediately(std::string_view next_scene) {
  if (phase_ == Phase::Finished) return false;
  history_.Push(active_);
  return GotoImmediately(next_scene);
}

bool ShutterController::GoBack(bool immediate_move) {
  std::optional<std::string> back = history_.BackTarget(active_);
  if (!back) return false;
  const bool taken = immediate_move ? GotoImmediately(*back) : StartClosing(*back, false);
  // The history is consumed only once the move is accepted, and the active scene is not pushed, so
  // repeated steps back keep moving to older scenes.
  if (taken) history_.ConsumeBackTarget(active_);
  return taken;
}

// Phases run on real time and typing on game time, so slowed or stopped game time cannot hold up a
// scene change. The load comes at kCloseSeconds even if the text is still being typed.
void ShutterController::Advance(double real_dt, double game_dt) {
  switch (phase_) {
    case Phase::Opening:
      phase_time_ += real_dt;
      if (phase_time_ >= kOpenSeconds) {
        shutter_visible_ = false;
        input_enabled_ = true;
        phase_ = Phase::Idle;
      }
      break;
    case Phase::Closing:
      if (typing_) typer_.Advance(game_dt);
      phase_time_ += real_dt;
      if (phase_time_ >= kCloseSeconds) {
        events_.push_back({ShutterCue::LoadScene, target_});
        phase_ = Phase::Finished;
      }
      break;
    default:
      break;
  }
}

// Swapping empties the queue, so each cue is handed out once and in the order it was queued.
std::vector<ShutterEvent> ShutterController::TakeEvents() {
  std::vector<ShutterEvent> out;
  out.swap(events_);
  return out;
}

ShutterView ShutterController::View() const {
  ShutterView v;
  v.shutter_visible = shutter_visible_;
  v.input_enabled = input_enabled_;
  // Shows the typed text during a closing move and the full message otherwise, as while opening.
  v.console_text = typing_ ? typer_.Text() : console_fixed_;
  return v;
}

}  // namespace lx::frontend
