#pragma once
#include <cstdint>

namespace lx {

// "Halves to even" conversions to whole numbers (std::nearbyint under the
// default rounding mode, never std::round). Values outside the target range
// saturate and NaN gives 0, so no conversion is undefined.
int32_t RoundHalfEven(float value);
int32_t RoundHalfEven(double value);
int64_t RoundHalfEven64(double value);

}  // namespace lx
