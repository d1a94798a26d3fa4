#include "platform/eng/frame_time.h"

#include <algorithm>
#include <cmath>

namespace lx {

void FrameClock::Advance(double real_dt) {
  if (!(real_dt >= 0) || !std::isfinite(real_dt)) real_dt = 0;
  ++frames_;
  unscaled_delta_ = real_dt;
  unscaled_time_ += real_dt;
  delta_ = std::min(real_dt, max_delta_) * scale_;
  time_ += delta_;

  // Running average of the frame time, then a small pull towards the real elapsed time so
  // the smoothed sum cannot drift. The clamp keeps the sum within this frame's length of
  // real time, so a hitch is paid back over the next frames, never lost.
  average_ = frames_ == 1 ? real_dt : average_ + 0.1 * (real_dt - average_);
  const double behind = unscaled_time_ - smooth_sum_;  // what the smoothed sum still owes
  double s = average_ + 0.1 * (behind - average_);
  s = std::clamp(s, behind - real_dt, behind + real_dt);
  if (s < 0) s = 0;
  smooth_unscaled_ = s;
  smooth_sum_ += s;
}

void FramePacer::SetVSync(bool on, double refresh_hz) {
  if (on == vsync_ && refresh_hz == refresh_) return;
  vsync_ = on;
  refresh_ = refresh_hz > 0 ? refresh_hz : 0;
  state_ = State::Probing;
  probed_ = 0;
  last_start_ = -1;
}

double FramePacer::PacedRate() const {
  if (!vsync_) return target_ > 0 ? target_ : 0;
  switch (state_) {
    case State::Probing:
    case State::Honoured:
      return 0;
    case State::Imitated:
      return refresh_ > 0 ? refresh_ : (target_ > 0 ? target_ : 60);
  }
  return 0;
}

double FramePacer::After(double start, double now, bool presented) {
  if (vsync_ && state_ == State::Probing) {
    // Only frames presented one after the other say whether presenting waits for the display.
    if (last_start_ >= 0 && presented) intervals_[probed_++] = start - last_start_;
    last_start_ = presented ? start : -1;
    if (probed_ == kProbeFrames) {
      double mean = 0, var = 0;
      for (double d : intervals_) mean += d;
      mean /= kProbeFrames;
      for (double d : intervals_) var += (d - mean) * (d - mean);
      const double sd = std::sqrt(var / kProbeFrames);
      const double period = refresh_ > 0 ? 1.0 / refresh_ : mean;
      // A display that paces presents holds each frame to its period, to a fraction of a ms.
      const bool steady = sd < 0.0008 && mean > period * 0.93 && mean < period * 1.07;
      state_ = steady ? State::Honoured : State::Imitated;
      deadline_ = -1;
    }
  }
  const double rate = PacedRate();
  if (rate <= 0) {
    deadline_ = -1;
    // Presenting paces the loop; the ceiling only bites when it stops doing so.
    const double ceiling = target_ > 0 ? target_ * kVSyncTargetMargin : kVSyncCeilingFps;
    const double floor = vsync_ ? 1.0 / ceiling - (now - start) : 0;
    return std::max(0.0, floor);
  }
  const double period = 1.0 / rate;
  deadline_ = deadline_ < 0 ? start + period : deadline_ + period;
  if (deadline_ < now - period) deadline_ = now;  // fell behind by more than a frame: start afresh
  return std::max(0.0, deadline_ - now);
}

}  // namespace lx
