/*
 * Checks how a bundle's price follows from what the player already owns. CalculatePrice is tested
 * with ready-made sums, ApplyDigitRounding on its own, and PriceOfProduct with item lists from
 * which the sums must first be gathered through an ownership callback. The last test covers the
 * fixed song prices of the unlock popup, whose items go through the same PriceOfProduct.
 */
#include <gtest/gtest.h>

#include <set>

#include "catalogue/price_calculator.h"
#include "catalogue/shop_dt.h"

namespace lx {
namespace {

TEST(PriceCalculator, BundleRuleInSinglePrecision) {
  struct Case { bool partial; int count, valid, total; float rate; int want; const char* what; };
  // With partial discount the rate shrinks to rate * valid / total: 200 of 400 at 0.2 gives 0.1,
  // and 200 * 0.9 = 180. Precision matters: in double, 400 * (1 - 0.2f) falls just short of 320
  // and would floor to 319.
  const Case cases[] = {
      {true, 3, 400, 400, 0.2f, 320, "100+100+200, nothing owned"},
      {true, 2, 200, 400, 0.2f, 180, "the 200 item owned: rate 0.1"},
      {true, 1, 100, 400, 0.2f, 100, "one obtainable item keeps its plain price"},
      {false, 0, 0, 400, 0.2f, 400, "no partial discount: the full sum even when all owned"},
      {false, 3, 400, 400, 0.5f, 400, "no partial discount ignores the rate"},
      {true, 2, 0, 0, 0.2f, 0, "items all priced 0 cost 0"},
      {true, 0, 0, 400, 0.2f, 0, "everything owned"},
      {true, 4, 4030, 4030, 0.25f, 3022, "floor of 3022.5"},
      {true, 2, 30, 40, 0.2f, 25, "30 of 40 at 0.2: 25.5 floored"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PriceCalculator::CalculatePrice(c.partial, c.count, c.valid, c.total, c.rate, 0,
                                              RoundingMode::Floor),
              c.want)
        << c.what;
  }
}

TEST(PriceCalculator, DigitRounding) {
  struct Case { float value; int digits; RoundingMode mode; int want; };
  // digits is the number of trailing decimal places set to zero, so 1999.9 with 2 becomes 1900.
  // Round sends halves to the even neighbour: 12.5 tens give 120, 13.5 tens give 140.
  const Case cases[] = {
      {123.4f, 1, RoundingMode::Floor, 120}, {121.0f, 1, RoundingMode::Ceil, 130},
      {120.0f, 1, RoundingMode::Ceil, 120},  {125.0f, 1, RoundingMode::Round, 120},
      {135.0f, 1, RoundingMode::Round, 140}, {0.5f, 0, RoundingMode::Round, 0},
      {1.5f, 0, RoundingMode::Round, 2},     {2.5f, 0, RoundingMode::Round, 2},
      {1999.9f, 2, RoundingMode::Floor, 1900}, {179.99f, 0, RoundingMode::Floor, 179},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PriceCalculator::ApplyDigitRounding(c.value, c.digits, c.mode), c.want)
        << c.value << " " << c.digits << " " << static_cast<int>(c.mode);
  }
}

ShopProduct Bundle(bool partial, float rate, std::vector<ShopProductItem> items) {
  ShopProduct p;
  p.allow_partial_discount = partial;
  p.discount_rate = rate;
  p.price_type = 1;
  p.Items = std::move(items);
  return p;
}

TEST(PriceCalculator, ProductPriceFromOwnedItems) {
  const ShopProduct songs = Bundle(true, 0.2f, {{0, 1, 100}, {0, 2, 100}, {0, 3, 200}});
  struct Case { ShopProduct p; std::set<int> owned; int price, original; bool all; };
  // price_value_original adds up only the items not yet owned, so it is 0 in the fifth case
  // although the full 200 is still charged. all_obtained follows ownership and not price: two
  // unowned items priced 0 leave it false.
  const Case cases[] = {
      {songs, {}, 320, 400, false},
      {songs, {3}, 180, 200, false},
      {songs, {1, 3}, 100, 100, false},
      {songs, {1, 2, 3}, 0, 0, true},
      {Bundle(false, 0.2f, {{0, 1, 100}, {0, 2, 100}}), {1, 2}, 200, 0, true},
      {Bundle(true, 0.3f, {{0, 1, 0}, {0, 2, 0}}), {}, 0, 0, false},
      // A negative item number names nothing: not priced, not even in the full sum.
      {Bundle(false, 0.0f, {{0, 1, 100}, {21, -1, 500}}), {}, 100, 100, false},
      {Bundle(true, 0.2f, {{0, 1, 100}, {0, -4, 100}, {0, 2, 100}}), {}, 160, 200, false},
  };
  for (const Case& c : cases) {
    // The callback would report a negative number as unowned, so leaving such items out is up to
    // PriceOfProduct. Counting -4 in the total alone would give 200 * (1 - 0.2 * 200 / 300) = 173
    // instead of 160.
    ProductPrice r = PriceOfProduct(c.p, [&](int32_t, int32_t v) { return c.owned.count(v) > 0; });
    EXPECT_EQ(r.price_value, c.price);
    EXPECT_EQ(r.price_value_original, c.original);
    EXPECT_EQ(r.all_obtained, c.all);
  }
}

TEST(PriceCalculator, UnlockPopupFixedSongPrices) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 2000}, {3, -1}, {4, 10}, {5, -1}, {-1, -1}};
  for (auto [type, price] : cases) {
    EXPECT_EQ(UnlockPopupSongPrice(type), price) << type;
    ShopProductItem it = SongUnlockItem(7, type);
    EXPECT_EQ(it.item_type, 0);
    EXPECT_EQ(it.item_value, 7);
    // A price of -1 is passed on as it is and not turned into 0, which is the real price of types
    // 0 and 1.
    EXPECT_EQ(it.price, price);
  }
  // Two Disc songs cost 4000 whatever the discount settings: the popup runs without them.
  ShopProduct two = Bundle(false, 0.5f, {SongUnlockItem(2, 2), SongUnlockItem(7, 2)});
  EXPECT_EQ(PriceOfProduct(two, [](int32_t, int32_t) { return false; }).price_value, 4000);
}

}  // namespace
}  // namespace lx
