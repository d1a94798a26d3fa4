#pragma once
// A play's precision: what its EX score falls short of three points a note (lower is
// better, 0 the best). The play, the records, the song table and the leaderboard all use
// this one definition; values outside 32 bits saturate instead of wrapping.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace lx {

constexpr int32_t Precision(int64_t total_notes, int64_t ex_score) {
  return static_cast<int32_t>(std::clamp<int64_t>(3 * total_notes - ex_score, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace lx
