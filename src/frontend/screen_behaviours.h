#pragma once
// Small behaviours that sit on screens and act on their own: the console panel that types
// its lines while a gauge jerks after them, the marquee of long single-line texts, and the
// back key (answered once per screen; a box with a cancel button is cancelled first).
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace lx::frontend {

class PopupStack;

// ---- console typing panel ----

struct ObservationSettings {
  std::string logMessage = "Initializing Observation System... OK\nValidating Target Observation Path... OK";
  float gaugeMaxWidth = 1248;
  float gaugeStepMin = 180, gaugeStepMax = 260;
  double gaugePauseMin = 0.02, gaugePauseMax = 0.06;
  double charInterval = 0.01;
  double lineDelayMin = 0.08, lineDelayMax = 0.15;
};

class ObservationReady {
 public:
  explicit ObservationReady(ObservationSettings settings = {}, uint32_t seed = 1);
  // One frame of game time: the typing and the gauge runner each take their step.
  void Step(double dt);

  const std::string& logText() const { return shown_; }  // with the "_" cursor while a line types
  float gauge_width() const { return width_; }
  float gaugeCurrent() const { return current_; }
  float gaugeTarget() const { return target_; }
  int totalChars() const { return total_; }
  int typedChars() const { return typed_; }
  bool typing_done() const { return typing_done_; }
  bool gauge_done() const { return gauge_done_; }

 private:
  void TypeStep();
  void GaugeStep(double dt);
  ObservationSettings s_;
  std::mt19937 rng_;
  std::vector<std::u32string> lines_;
  std::string text_, shown_;
  size_t line_ = 0, char_ = 0;
  double wait_ = 0, waited_ = 0;
  int total_ = 0, typed_ = 0;
  bool typing_done_ = false;
  // Gauge runner.
  enum class G { Idle, Moving, Pause, Done } g_ = G::Idle;
  float current_ = 0, target_ = 0, width_ = 0, goal_ = 0;
  double move_time_ = 0, t_ = 0, pause_ = 0, paused_ = 0;
  bool gauge_done_ = false;
};

// ---- marquee ----

inline constexpr float kMarqueeViewWidth = 560;
struct MarqueeTiming {
  float travel = 0;     // how far the text moves (0: it fits, no scroll)
  double duration = 0;  // one way
};
MarqueeTiming MarqueeFor(float text_width, float view_width = kMarqueeViewWidth);
// The text's x offset `t` seconds after it was set: still for a second, then to -travel and
// back, resting 0.4 s at each end.
float MarqueeOffset(float text_width, double t, float view_width = kMarqueeViewWidth);

// ---- back key ----

class BackKeyRouter {
 public:
  enum class Outcome { Cancelled, HeldByBox, TakenByLayer, ScreenBack, Ignored };
  // Layers of the screen above its own content (a guide, a dialogue), asked topmost first;
  // a layer returns true when it took the key.
  void AddLayer(std::function<bool()> take) { layers_.push_back(std::move(take)); }
  // One press. The topmost open box is cancelled when it has a cancel button (a box
  // without one keeps the key); then the layers; then the screen's own back action, until
  // the screen has answered.
  Outcome Press(PopupStack* popups);
  // The screen's back action took the player away (a scene move began): later presses on
  // this screen do nothing. A back action that only closed a window of its own leaves the
  // key to work again.
  void Answered() { esc_toggle_ = false; }
  bool answered() const { return !esc_toggle_; }

 private:
  std::vector<std::function<bool()>> layers_;
  bool esc_toggle_ = true;
};

}  // namespace lx::frontend
