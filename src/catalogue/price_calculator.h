#pragma once
#include <cstdint>
#include <functional>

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

struct ShopProduct;

// A product's price for one player, as shop cards, collection cards and the popup show it.
struct ProductPrice {
  int32_t price_value = 0;           // what the player pays
  int32_t price_value_original = 0;  // undiscounted price of the obtainable items
  int32_t total_value = 0;           // all item prices
  int32_t valid_item_count = 0;      // obtainable items
  bool all_obtained = false;         // every item is unobtainable
};

// Items with a negative number are left out. `unobtainable(item_type, item_value)` says whether the player can no longer get an item
// (the player data decides: owned already, or not grantable).
ProductPrice PriceOfProduct(const ShopProduct& product,
                            const std::function<bool(int32_t, int32_t)>& unobtainable);

}  // namespace lx
