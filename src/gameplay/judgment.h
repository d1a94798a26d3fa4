#pragma once
// Timing codes. The low three bits are the judgment (1 best Perfect, 2 Perfect,
// 3 Great, 4 Good, 7 Miss), the bit of value 8 marks a late one, 0 is "nothing yet".
#include <array>

namespace lx {

inline constexpr int kCodeLate = 8;
inline constexpr int kCodePassed = 15;  // late miss: the note went by unjudged

struct TimingRanges {
  std::array<float, 5> timing_range{0.033f, 0.055f, 0.1f, 0.15f, 0.17f};
  std::array<float, 2> timing_range_slides{0.083f, 0.083f};  // slide points and ticks, traces
};

constexpr int JudgmentOf(int code) { return code & 7; }
constexpr bool IsLateCode(int code) { return (code & kCodeLate) != 0; }

// delta = time of the note's bit minus the play clock (positive: still ahead).
int PotentialAccInTimingRange(float delta, const TimingRanges& r);
// Slide points, bend points, ticks (window 0) and traces (window 1).
int PotentialAccInTimingRangeSlides(float delta, float window);

}  // namespace lx
