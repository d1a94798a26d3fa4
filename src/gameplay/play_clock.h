#pragma once
// The play clock while the music plays: it follows the music position the player hears,
// but moves smoothly. Each frame it advances at the music's own rate and takes at most
// kMaxSlew of whatever error is left, so notes never jump or go back; only an error beyond
// kSnap (a seek, a device that restarted) is taken at once.
namespace lx {

class MusicClock {
 public:
  static constexpr double kMaxSlew = 0.0015;  // seconds of correction per frame
  static constexpr double kSnap = 0.05;

  // Starts, or starts again after a pause, exactly at `clock` at monotonic time `now`.
  void Snap(double now, double clock, double rate = 1.0);
  // A frame at monotonic `now`: `target` is the clock the music says, `rate` how fast the
  // music moves per monotonic second (0 while it stands). Returns the frame's clock.
  double Update(double now, double target, double rate);
  // The clock's line at another monotonic time near the last update (events, the display).
  double At(double t) const { return clock_ + (t - time_) * rate_; }
  bool running() const { return running_; }
  void Stop() { running_ = false; }
  double clock() const { return clock_; }
  double rate() const { return rate_; }

 private:
  double time_ = 0, clock_ = 0, rate_ = 1;
  bool running_ = false;
};

}  // namespace lx
