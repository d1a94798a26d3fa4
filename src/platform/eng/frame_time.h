#pragma once
// Frame timing: scaled, unscaled and smoothed frame time, a time scale and a frame counter;
// and the pacer that decides how long the loop waits between frames.
#include <array>
#include <cstdint>

namespace lx {

// With vertical sync on, the loop still never runs faster than a quarter above its target
// (or this without one): a driver that stops pacing presents, or a still menu that presents
// nothing new, must not leave it spinning flat out.
inline constexpr double kVSyncCeilingFps = 480.0;
inline constexpr double kVSyncTargetMargin = 1.25;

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

// Paces the loop on a grid of deadlines (1 / rate apart), so a frame rate of 60 comes out as
// 60, not as whatever whole milliseconds of sleep add up to. With vertical sync asked for,
// it first watches a few frames: where presenting waits for the display steadily, the
// display paces the loop; where it does not (no display, a driver that ignores the request
// or only roughly imitates it), the pacer keeps the display's rate itself.
class FramePacer {
 public:
  static constexpr int kProbeFrames = 45;

  // Frames per second without vertical sync (0 or less: as fast as it goes).
  void SetTarget(double fps) { target_ = fps; }
  double Target() const { return target_; }
  // Asks for vertical sync at a display of `refresh_hz` (0 when unknown).
  void SetVSync(bool on, double refresh_hz);
  bool VSyncWanted() const { return vsync_; }
  // Known once the probe is over: whether presenting waits for the display.
  bool VSyncHonoured() const { return vsync_ && state_ == State::Honoured; }
  bool Probing() const { return vsync_ && state_ == State::Probing; }

  // A frame started at `start`; it is over (`presented`: it showed a new picture) and `now`
  // is the time. Returns how long to wait before the next frame starts.
  double After(double start, double now, bool presented = true);
  // The rate the pacer keeps itself (0 when presenting paces the loop or there is none).
  double PacedRate() const;

 private:
  enum class State { Probing, Honoured, Imitated };
  double target_ = 60;
  bool vsync_ = false;
  double refresh_ = 0;
  State state_ = State::Probing;
  double deadline_ = -1;
  double last_start_ = -1;
  std::array<double, kProbeFrames> intervals_{};
  int probed_ = 0;
};

}  // namespace lx
