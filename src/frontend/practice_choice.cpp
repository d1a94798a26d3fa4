/*
 * Keeps a first and last bar and a speed for practice, and hands them to the play as one
 * PracticeRange. Reset must come first with the chart's notes per bar; the tap and step methods
 * then keep both ends inside the chart and in order.
 */
#include "frontend/practice_choice.h"

#include <algorithm>
#include <cmath>

namespace lx::frontend {

void PracticeChoice::Reset(std::vector<int32_t> notes_per_bar) {
  per_bar_ = std::move(notes_per_bar);
  first_ = 0;
  // An empty chart gives the range 0 to 0, and notes() then counts nothing.
  last_ = std::max(0, bars() - 1);
  speed_ = 100;
  tap_end_ = false;
}

int32_t PracticeChoice::peak() const {
  int32_t p = 1;
  for (int32_t n : per_bar_) p = std::max(p, n);
  return p;
}

// Taps 8 and then 3 give 8 to 8 and then 3 to 8.
void PracticeChoice::TapBar(int bar) {
  if (bars() == 0) return;
  bar = std::clamp(bar, 0, bars() - 1);
  if (!tap_end_) {
    first_ = last_ = bar;
  } else if (bar < first_) {
    // Tapped before the start: that tap was meant as the start.
    last_ = first_;
    first_ = bar;
  } else {
    last_ = bar;
  }
  tap_end_ = !tap_end_;
}

void PracticeChoice::SetFirst(int bar) {
  if (bars() == 0) return;
  first_ = std::clamp(bar, 0, bars() - 1);
  last_ = std::max(last_, first_);
  // Stepping ends a half-finished pair of taps, so the next tap starts a new range.
  tap_end_ = false;
}

void PracticeChoice::SetLast(int bar) {
  if (bars() == 0) return;
  last_ = std::clamp(bar, 0, bars() - 1);
  first_ = std::min(first_, last_);
  tap_end_ = false;
}

void PracticeChoice::SetSpeedPercent(float percent) {
  // NaN would pass through the clamp, and converting it to int is undefined.
  if (!std::isfinite(percent)) return;
  const float lo = PracticeRange::kMinSpeed * 100, hi = PracticeRange::kMaxSpeed * 100;
  // Limits first, then rounds to the nearest step: 87 / 5 = 17.4 becomes 17, giving 85.
  const float stepped = std::nearbyint(std::clamp(percent, lo, hi) / kSpeedStep) * kSpeedStep;
  speed_ = static_cast<int>(stepped);
}

int32_t PracticeChoice::notes() const {
  int32_t n = 0;
  for (int b = first_; b <= last_ && b < bars(); ++b) n += per_bar_[size_t(b)];
  return n;
}

PracticeRange PracticeChoice::range() const { return PracticeRange{first_, last_, speed_ / 100.0f}; }

}  // namespace lx::frontend
