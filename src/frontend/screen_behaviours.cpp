/*
 * Steps three small screen behaviours that draw nothing themselves: the typing panel keeps text
 * and a gauge width to be read after each frame, the marquee turns a time into an x offset, and
 * the back key reports who took a press. In the panel, typing sets the gauge's target and the
 * gauge chases it with random jumps, so Step runs the typing first. Both share one seeded
 * generator, so the same seed and frame times give the same run.
 */
#include "frontend/screen_behaviours.h"

#include <algorithm>
#include <cmath>

#include "frontend/popups.h"
#include "frontend/text_util.h"

namespace lx::frontend {

// ---- console typing panel ----

ObservationReady::ObservationReady(ObservationSettings settings, uint32_t seed) : s_(std::move(settings)), rng_(seed) {
  size_t start = 0;
  for (;;) {
    const size_t nl = s_.logMessage.find('\n', start);
    lines_.push_back(DecodeUtf8(std::string_view(s_.logMessage).substr(start, nl == std::string::npos ? nl : nl - start)));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Line breaks are not counted, so typed_ reaches total_ exactly on the last character.
  for (const auto& l : lines_) total_ += static_cast<int>(l.size());
  // The first character is typed as the panel starts.
  TypeStep();
}

void ObservationReady::TypeStep() {
  while (!typing_done_) {
    if (line_ >= lines_.size()) {
      target_ = s_.gaugeMaxWidth;
      typing_done_ = true;
      shown_ = text_;
      return;
    }
    const std::u32string& line = lines_[line_];
    // The break is added when the next line starts, so the pause before it shows no empty line.
    if (char_ == 0 && !text_.empty() && text_.back() != '\n') text_ += "\n";
    if (char_ < line.size()) {
      text_ += EncodeUtf8(line.substr(char_, 1));
      ++char_;
      ++typed_;
      shown_ = text_ + "_";
      // With 20 of 80 characters typed and a full width of 1248, k is 0.25 and the target 312. A
      // message without characters counts as complete.
      const float k = total_ > 0 ? std::clamp(static_cast<float>(typed_) / static_cast<float>(total_), 0.0f, 1.0f) : 1.0f;
      target_ = s_.gaugeMaxWidth * k;
      wait_ = s_.charInterval;
      return;
    }
    // End of the line: shown without the cursor, then a short pause before the next one.
    shown_ = text_;
    ++line_;
    char_ = 0;
    if (line_ < lines_.size()) {
      wait_ = std::uniform_real_distribution<double>(s_.lineDelayMin, s_.lineDelayMax)(rng_);
      return;
    }
  }
}

void ObservationReady::GaugeStep(double dt) {
  switch (g_) {
    case G::Done: return;
    case G::Pause:
      paused_ += dt;
      if (paused_ < pause_) return;
      g_ = G::Idle;
      [[fallthrough]];
    case G::Idle:
      if (current_ >= s_.gaugeMaxWidth) {
        width_ = s_.gaugeMaxWidth;
        gauge_done_ = true;
        g_ = G::Done;
        return;
      }
      if (current_ >= target_) return;  // waits a frame for the typing
      // A jump never passes the typed share, so the gauge cannot run ahead of the text.
      goal_ = std::min(current_ + std::uniform_real_distribution<float>(s_.gaugeStepMin, s_.gaugeStepMax)(rng_), target_);
      move_time_ = std::uniform_real_distribution<double>(0.04, 0.06)(rng_);
      t_ = 0;
      g_ = G::Moving;
      [[fallthrough]];
    case G::Moving:
      t_ += dt / move_time_;
      // The step is taken from the already moved position, so the jump eases instead of running
      // evenly; goal_ is set exactly once t_ reaches 1.
      current_ += static_cast<float>(std::clamp(t_, 0.0, 1.0)) * (goal_ - current_);
      width_ = current_;
      if (t_ < 1) return;
      current_ = goal_;
      width_ = current_;
      pause_ = std::uniform_real_distribution<double>(s_.gaugePauseMin, s_.gaugePauseMax)(rng_);
      paused_ = 0;
      g_ = G::Pause;
      return;
  }
}

void ObservationReady::Step(double dt) {
  if (!typing_done_) {
    waited_ += dt;
    if (waited_ >= wait_) {
      waited_ = 0;
      TypeStep();
    }
  }
  GaugeStep(dt);
}

// ---- marquee ----

MarqueeTiming MarqueeFor(float text_width, float view_width) {
  MarqueeTiming m;
  if (!(text_width > view_width)) return m;
  m.travel = text_width - view_width;
  // A travel of 300 takes 3 s one way; 200 or less takes 2 s, so short overhangs don't flick past.
  m.duration = m.travel > 200 ? m.travel / 100.0 : 2.0;
  return m;
}

float MarqueeOffset(float text_width, double t, float view_width) {
  constexpr double kWaitBefore = 1.0, kWaitAtEnd = 0.4;
  const MarqueeTiming m = MarqueeFor(text_width, view_width);
  if (m.travel <= 0 || t <= kWaitBefore) return 0;
  // With travel 300 the period is 6.8 s: 3 out, 0.4 rest, 3 back, 0.4 rest.
  const double period = 2 * (m.duration + kWaitAtEnd);
  const double p = std::fmod(t - kWaitBefore, period);
  double k;  // 0 at rest, 1 at the far end
  if (p < m.duration) k = p / m.duration;
  else if (p < m.duration + kWaitAtEnd) k = 1;
  else if (p < 2 * m.duration + kWaitAtEnd) k = 1 - (p - m.duration - kWaitAtEnd) / m.duration;
  else k = 0;
  return static_cast<float>(-m.travel * k);
}

// ---- back key ----

BackKeyRouter::Outcome BackKeyRouter::Press(PopupStack* popups) {
  // Any open box ends the press here, so the layers and the screen behind it are not asked.
  if (popups && popups->AnyOpen()) return popups->PressCancel() ? Outcome::Cancelled : Outcome::HeldByBox;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
    if ((*it)()) return Outcome::TakenByLayer;
  return esc_toggle_ ? Outcome::ScreenBack : Outcome::Ignored;
}

}  // namespace lx::frontend
