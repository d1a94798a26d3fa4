#include "platform/numeric.h"

#include <cmath>
#include <limits>

namespace lx {

namespace {
template <class Int, class F>
Int Saturate(F rounded) {
  if (std::isnan(rounded)) return 0;
  // Both limits of a two's-complement range are exact powers of two in F.
  constexpr F lo = static_cast<F>(std::numeric_limits<Int>::min());
  constexpr F hi = -lo;
  if (rounded < lo) return std::numeric_limits<Int>::min();
  if (rounded >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(rounded);
}
}  // namespace

int32_t RoundHalfEven(float value) { return Saturate<int32_t>(std::nearbyint(value)); }
int32_t RoundHalfEven(double value) { return Saturate<int32_t>(std::nearbyint(value)); }
int64_t RoundHalfEven64(double value) { return Saturate<int64_t>(std::nearbyint(value)); }

}  // namespace lx
