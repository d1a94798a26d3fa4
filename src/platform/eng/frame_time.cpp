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

}  // namespace lx
