#pragma once
// Frame timing: scaled, unscaled and smoothed frame time, a time scale and a frame counter.
#include <cstdint>

namespace lx {

class FrameClock {
 public:
  // Advances one frame by the real time that passed since the last one.
  void Advance(double real_dt);

  double DeltaTime() const { return delta_; }              // scaled by the time scale (game time)
  double UnscaledDeltaTime() const { return unscaled_delta_; }
  // A steadier frame time for clocks that must track real time (the play clock): it follows
  // the real frame time smoothly and, summed over any run, stays within one frame of it.
  double SmoothDeltaTime() const { return smooth_unscaled_ * scale_; }
  double SmoothUnscaledDeltaTime() const { return smooth_unscaled_; }
  double Time() const { return time_; }                    // game time since start
  double UnscaledTime() const { return unscaled_time_; }   // real time since start
  double SmoothSum() const { return smooth_sum_; }         // sum of the smoothed unscaled frame times
  int64_t FrameCount() const { return frames_; }

  double TimeScale() const { return scale_; }
  void SetTimeScale(double s) { scale_ = s < 0 ? 0 : s; }
  // Upper bound on one frame of game time, so a long stall does not jump the game far ahead.
  void SetMaxDeltaTime(double s) { max_delta_ = s; }

 private:
  double delta_ = 0, unscaled_delta_ = 0;
  double time_ = 0, unscaled_time_ = 0;
  double scale_ = 1.0;
  double max_delta_ = 1.0 / 3.0;
  double average_ = 0;           // running average of the real frame time
  double smooth_unscaled_ = 0;
  double smooth_sum_ = 0;
  int64_t frames_ = 0;
};

}  // namespace lx
