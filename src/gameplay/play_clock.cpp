/*
 * Extends the last update's line to now, corrects it towards the target and stores the result as
 * the next line's start.
 */
#include "gameplay/play_clock.h"

#include <algorithm>
#include <cmath>

namespace lx {

void MusicClock::Snap(double now, double clock, double rate) {
  time_ = now;
  clock_ = clock;
  rate_ = rate;
  running_ = true;
}

double MusicClock::Update(double now, double target, double rate) {
  if (!running_) {
    Snap(now, target, rate);
    return clock_;
  }
  const double predicted = clock_ + (now - time_) * rate_;
  const double error = target - predicted;
  // An error of 0.010 s is corrected by 0.0015 s; one of 0.060 s goes straight to the target.
  double c = std::abs(error) > kSnap ? target : predicted + std::clamp(error, -kMaxSlew, kMaxSlew);
  if (c < clock_) c = clock_;  // never backwards
  time_ = now;
  clock_ = c;
  rate_ = rate;
  return clock_;
}

}  // namespace lx
