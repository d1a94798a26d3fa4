/*
 * Turns a signed time difference into a judgment code by testing bounds from latest to earliest;
 * the first that holds decides.
 */
#include "gameplay/judgment.h"

namespace lx {

int PotentialAccInTimingRange(float delta, const TimingRanges& r) {
  const auto& t = r.timing_range;
  // With the default ranges, -0.04 gives 10 and 0.04 gives 2.
  if (delta < -t[3]) return 15;
  if (delta < -t[2]) return 12;
  if (delta < -t[1]) return 11;
  if (delta < -t[0]) return 10;
  if (delta < 0) return 9;
  if (delta < t[0]) return 1;
  if (delta < t[1]) return 2;
  if (delta < t[2]) return 3;
  if (delta < t[3]) return 4;
  if (delta < t[4]) return 7;  // touched too early: a miss
  return 0;
}

int PotentialAccInTimingRangeSlides(float delta, float w) {
  if (delta < -w) return 15;
  if (delta < 0) return 9;
  if (delta < w) return 1;
  return 0;
}

}  // namespace lx
