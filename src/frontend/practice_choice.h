#pragma once
// The practice range as music selection lets the player pick it: bars tapped on the density
// graph (the first tap the start, the next the end), or stepped, and a speed in steps of 5 %.
#include <cstdint>
#include <vector>

#include "gameplay/practice.h"

namespace lx::frontend {

class PracticeChoice {
 public:
  static constexpr int kSpeedStep = 5;  // per cent
  // A chart's notes per bar; the range starts as the whole chart at full speed.
  void Reset(std::vector<int32_t> notes_per_bar);
  int bars() const { return static_cast<int>(per_bar_.size()); }
  const std::vector<int32_t>& notes_per_bar() const { return per_bar_; }
  int32_t peak() const;  // the busiest bar's notes (at least 1)

  void TapBar(int bar);
  void SetFirst(int bar);  // the end follows when it would come before
  void SetLast(int bar);   // the start follows when it would come after
  void SetSpeedPercent(float percent);
  bool next_tap_is_end() const { return tap_end_; }
  int speed_percent() const { return speed_; }
  // Notes in the range.
  int32_t notes() const;
  // What the play is handed (chart bars, speed as a fraction).
  PracticeRange range() const;

 private:
  std::vector<int32_t> per_bar_;
  int first_ = 0, last_ = 0, speed_ = 100;
  bool tap_end_ = false;
};

}  // namespace lx::frontend
