#pragma once
#include <cstdint>

namespace lx {

enum class RoundingMode : int32_t { Round = 0, Floor = 1, Ceil = 2 };

// The bundle price rule, in single precision: the documented prices depend on it.
struct PriceCalculator {
  static int32_t CalculatePrice(bool allow_partial_discount, int32_t valid_item_count,
                                int32_t valid_price_value, int32_t total_value,
                                float max_discount_rate, int32_t rounding_digits,
                                RoundingMode mode);
  static int32_t ApplyDigitRounding(float value, int32_t digits, RoundingMode mode);
};

}  // namespace lx
