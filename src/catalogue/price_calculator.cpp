/*
 * Works out what a product costs a player who may already have some of its items. PriceOfProduct
 * sums the prices of all counted items and of those still obtainable, CalculatePrice scales the
 * discount by the share between the two, and ApplyDigitRounding brings the result to a whole
 * number within int32_t.
 */
#include "catalogue/price_calculator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue/shop_dt.h"

namespace lx {

namespace {
// NaN has to go first, since both range tests are false for it and casting it is undefined. The
// upper bound is the largest float below 2^31, so that value too becomes the maximum.
int32_t ClampToInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
}  // namespace

// Rounds to a multiple of 10^digits: 1234 with two digits is 12.34 units, so Floor gives 1200 and
// Ceil 1300.
int32_t PriceCalculator::ApplyDigitRounding(float value, int32_t digits, RoundingMode mode) {
  if (digits < 0) digits = 0;
  if (digits > 9) digits = 9;
  float unit = 1.0f;
  for (int32_t i = 0; i < digits; ++i) unit *= 10.0f;
  float q = value / unit;
  float r = 0.0f;
  switch (mode) {
    case RoundingMode::Ceil: r = std::ceil(q); break;
    case RoundingMode::Floor: r = std::floor(q); break;
    // Under the default floating-point mode halves go to the even side: 25 with one digit becomes
    // 20, 35 becomes 40.
    case RoundingMode::Round: r = std::nearbyint(q); break;
  }
  return ClampToInt32(unit * r);
}

int32_t PriceCalculator::CalculatePrice(bool allow_partial_discount, int32_t valid_item_count,
                                        int32_t valid_price_value, int32_t total_value,
                                        float max_discount_rate, int32_t rounding_digits,
                                        RoundingMode mode) {
  // Without partial discount the full total is due, items already obtained included.
  if (!allow_partial_discount) return total_value;
  float rate = 0.0f;
  // A bundle of free items has no share to discount (and no 0/0).
  if (valid_item_count >= 2 && total_value > 0) {
    rate = (static_cast<float>(valid_price_value) / static_cast<float>(total_value)) *
           max_discount_rate;
  }
  // Single precision throughout (the library is built without contraction): the documented
  // prices, such as 180 for 200 of 400 at rate 0.2, only come out this way.
  float keep = 1.0f - rate;
  // With a total of 400 and rate 0.2, a player still missing everything pays 320, while 200 left
  // costs 180: half the share earns half the rate.
  float price = keep * static_cast<float>(valid_price_value);
  return ApplyDigitRounding(price, rounding_digits, mode);
}

ProductPrice PriceOfProduct(const ShopProduct& product,
                            const std::function<bool(int32_t, int32_t)>& unobtainable) {
  ProductPrice r;
  // Summed in 64 bits so that large totals can be capped at the int32_t maximum below instead of
  // overflowing.
  int64_t total = 0, valid = 0;
  // Stays true when no item counts, so a product with an empty list reads as all obtained.
  bool all = true;
  for (const ShopProductItem& it : product.Items) {
    // A negative item number names nothing: it is neither priced nor granted.
    if (it.item_value < 0) continue;
    total += it.price;
    if (!unobtainable(it.item_type, it.item_value)) {
      valid += it.price;
      ++r.valid_item_count;
      all = false;
    }
  }
  r.total_value = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
  r.price_value_original =
      static_cast<int32_t>(std::min<int64_t>(valid, std::numeric_limits<int32_t>::max()));
  r.all_obtained = all;
  r.price_value = PriceCalculator::CalculatePrice(
      product.allow_partial_discount, r.valid_item_count, r.price_value_original, r.total_value,
      product.discount_rate, 0, RoundingMode::Floor);
  return r;
}

}  // namespace lx
