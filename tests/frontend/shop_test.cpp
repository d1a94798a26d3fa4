// The shop over the shipped catalogue: where cards go and what they show, the purchase
// popup's preview, wallet lines and purchase, the reward window and collection cards.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/asset_path.h"
#include "catalogue/item_dt.h"
#include "catalogue/song_dt.h"
#include "fake_data_port.h"
#include "frontend/header_bar.h"
#include "frontend/online_ports.h"
#include "frontend/shop.h"
#include "playerdata/catalogue_adapter.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

using test::FakeDataPort;

// Fixture that gives each test its own freshly loaded song, item and shop tables plus a fake port
// holding the player's data. `ctx` stores pointers to these members, so a test can edit `shop` or
// the wallet and the next `Build` or `SetPopupDetails` sees the change. `views` is a snapshot
// built from the player, so it follows new ownership only after another `Rebuild()`.
class Shop : public ::testing::Test {
 protected:
  // The order matters: the player catalogue is made from the loaded songs and items, the player's
  // content lists are updated from that catalogue, and only then are the song views built from the
  // player. A failed ASSERT here makes gtest skip the test body, so no test runs on half-loaded
  // tables.
  void SetUp() override {
    AssetRootList roots({std::filesystem::path(LX_SOURCE_DIR) / "assets"});
    ASSERT_TRUE(songs.GetSongData(roots).ok());
    ASSERT_TRUE(items.GetItemData(roots).ok());
    ASSERT_TRUE(shop.LoadData(roots, false).ok());
    port.catalogue = MakePlayerCatalogue(songs, items);
    port.main.UpdateNewContentsForUserMainData(port.catalogue);
    Rebuild();
  }
  // The views and context as a screen builds them when it opens.
  ShopContext& Rebuild() {
    // Replaces the contents of `views`, so pointers to individual song views taken before a
    // `Rebuild()` must not be used after it. The pointer in `ctx.songs` addresses the vector
    // itself and stays good.
    views = BuildPlayerSongViews(songs, port, false);
    ctx.main = &port.main;
    ctx.shop = &shop;
    ctx.packs = MakeMusicPacks(shop.MusicPacks);
    ctx.songs = &views;
    ctx.items = &items;
    ctx.texts = &test::EnglishTexts();
    ctx.lang = "EN";
    return ctx;
  }
  // Refers to the wallet inside `port.main`. Tests that assign a whole new `port.main` call this
  // again afterwards instead of keeping the old reference.
  Wallet& wallet() { return port.main.EnsureWallet(); }
  // Grants ownership directly in memory, without a write through the port, so `port.writes` still
  // counts purchases alone. Type 0 takes a song number and type 21 a profile icon number.
  void Own(int32_t type, int32_t value) { port.main.UnlockItems({{type, value}}, 0, 0, 1); }
  // The wallet the oldest held write sends.
  static std::pair<int32_t, int32_t> SentWallet(const PathUpdateMap& m) {
    // The pair is Core first, Disc second. It needs a write that has a "/wallet" entry; a purchase
    // that turns out to buy nothing sends none, so the queued-purchase test checks with `contains`
    // instead.
    return {m["/wallet"]["core"].get<int32_t>(), m["/wallet"]["disc"].get<int32_t>()};
  }

  Lx_SongDt songs;
  Lx_ItemDt items;
  ShopProductDt shop;
  FakeDataPort port;
  std::vector<SongContentLoad> views;
  ShopContext ctx;
};

// ---- cards ----

TEST_F(Shop, CardsArePlacedByTabCodeTemplateAndPriceType) {
  // Extra products that must not be shown: an unknown tab, a sub-tab the scene lacks, and
  // a price in a currency the shop cannot take.
  ShopProduct odd = shop.ShopProducts[0];
  // A tab code is tab * 100 + sub-tab. 400 would be tab 4 while the tabs run from 0 to 3, 199 is
  // tab 1 with sub-tab 99, and -5 is below the range, so this product has no valid place at all.
  odd.tabs = {400, 199, -5};
  shop.ShopProducts.push_back(odd);
  ShopProduct tickets = shop.ShopProducts[0];
  tickets.price_type = 4;
  shop.ShopProducts.push_back(tickets);

  ShopModel model;
  model.Build(ctx);
  // The two products appended above are the last two in the table, so any ShopProducts card with
  // this index or a higher one came from one of them.
  const int odd_index = static_cast<int>(shop.ShopProducts.size()) - 2;
  for (const ShopProductInfo& c : model.AllCards()) {
    EXPECT_FALSE(c.list == ProductList::ShopProducts && c.index >= odd_index) << c.index;
    // Sub-tab 0 of tabs 2 and 3 mixes several kinds of item, so names there carry the kind in
    // front. On the narrower sub-tabs the name stands alone.
    EXPECT_EQ(c.display_type_on_name, (c.tab == 2 || c.tab == 3) && c.sub_tab == 0);
    EXPECT_EQ(TemplateFor(c.list, c.price_type), c.card);
  }
  // Every container of the scene has something to show.
  for (int t = 0; t < 4; ++t) {
    for (int s = 0; s < model.scene().sub_tab_counts[static_cast<size_t>(t)]; ++s) {
      EXPECT_FALSE(model.Cards(t, s).empty()) << t << "/" << s;
    }
  }
  // Singles: Core before Disc, in table order otherwise.
  std::vector<std::string> singles;
  for (const auto* c : model.Cards(0, 0)) singles.push_back(c->name);
  EXPECT_EQ(singles, (std::vector<std::string>{"Ember Circuit", "Velvet Static", "紙の彗星", "조수의 격자"}));
  // A product listed in two tabs gets a card in each; on the "all" sub-tab its name shows its kind.
  std::vector<std::string> where;
  for (const ShopProductInfo& c : model.AllCards()) {
    if (c.list == ProductList::ShopProducts && c.index == 4) {
      where.push_back(std::to_string(c.tab * 100 + c.sub_tab) + " " + c.name);
    }
  }
  // Index 4 is listed under codes 200 and 201. The first is sub-tab 0 of tab 2 and gets the
  // "Illustration: " prefix, the second is sub-tab 1 and does not.
  EXPECT_EQ(where, (std::vector<std::string>{"200 Illustration: Glass Garden", "201 Glass Garden"}));
}

TEST_F(Shop, CardsThePlayerCanStillGetComeFirst) {
  Own(21, 1);
  Own(21, 2);
  Own(21, 3);  // the whole icon bundle
  Own(21, 4);
  ShopModel model;
  model.Build(Rebuild());
  std::vector<std::pair<int, bool>> order;
  for (const auto* c : model.Cards(2, 2)) order.push_back({c->index, c->obtained});
  // Obtained cards move behind the others, and table order holds inside both groups: 7, 8, 25,
  // then 5, 6. A sort that did not keep equal cards in order could break this.
  EXPECT_EQ(order, (std::vector<std::pair<int, bool>>{{7, false}, {8, false}, {25, false}, {5, true}, {6, true}}));
  // The bundle shows the obtained mark (its button is hidden) even though its rule prices
  // an all-owned bundle at 0.
  const ShopProductInfo* bundle = model.Cards(2, 2)[3];
  EXPECT_TRUE(bundle->obtained);
  EXPECT_EQ(bundle->price_value, 0);
  // The currency tab keeps its order.
  std::vector<int> currency;
  for (const auto* c : model.Cards(1, 1)) currency.push_back(c->index);
  EXPECT_EQ(currency, (std::vector<int>{1, 2}));
}

TEST_F(Shop, TabShortcutIsReadOnceAndReset) {
  struct Case {
    int32_t stored;
    int tab, sub;
  };
  // 101 splits into tab 1 and sub-tab 1. A sub-tab that does not exist falls back to 0 but keeps
  // its tab, as 205 gives 2/0 and 199 gives 1/0. A code with no valid tab, such as 400 or -7, ends
  // at 0/0.
  const Case cases[] = {{101, 1, 1}, {0, 0, 0}, {302, 3, 2}, {205, 2, 0}, {400, 0, 0}, {-7, 0, 0}, {199, 1, 0}};
  for (const Case& c : cases) {
    test::TempPrefs prefs("shop_shortcut");
    prefs->SetInt(kShopTabShortcutKey, c.stored);
    ShopModel model;
    model.Build(ctx);
    model.ApplyShortcut(*prefs);
    EXPECT_EQ(model.current_tab(), c.tab) << c.stored;
    EXPECT_EQ(model.current_sub_tab(model.current_tab()), c.sub) << c.stored;
    // The shortcut is cleared to 0 even when its code was invalid. The default of -1 tells a
    // stored 0 apart from a key that is gone.
    EXPECT_EQ(prefs->GetInt(kShopTabShortcutKey, -1), 0) << c.stored;
  }
}

TEST_F(Shop, PriceBoxWidths) {
  struct Case {
    int32_t price, original;
    bool discounted;
    float price_box, discount_box;
  };
  // Without a discount the width is 24 per digit plus 80, up to 300: ten digits would need 320.
  // With a discount the small box takes 20 per digit of the original price, up to 80, and the
  // price box becomes that width plus 24 per digit of the price plus 100. For 320 from 400 that is
  // 60 + 72 + 100 = 232.
  const Case cases[] = {
      {5, 5, false, 104, 0},          // 24 x 1 + 80
      {2000, 2000, false, 176, 0},    // 24 x 4 + 80
      {1234567890, 0, false, 300, 0},  // capped
      {32, 40, true, 188, 40},        // 20 x 2; 40 + 48 + 100
      {320, 400, true, 232, 60},
      {12000, 15000, true, 300, 80},  // both capped
  };
  for (const Case& c : cases) {
    const PriceBoxWidths w = CardPriceBoxWidths(c.price, c.original, c.discounted);
    EXPECT_EQ(w.price_box, c.price_box) << c.price;
    EXPECT_EQ(w.discount_box, c.discount_box) << c.price;
  }
  // The popup's box is 24 per digit plus 48, so 40 gives 96 and 400 gives 120. Zero still counts
  // as one digit and gives 72.
  const std::pair<int32_t, float> popup[] = {{40, 96}, {400, 120}, {0, 72}};
  for (auto [original, width] : popup) EXPECT_EQ(PopupDiscountBoxWidth(original), width) << original;
  // Count boxes take 20 per character but are never narrower than 44, which is why "5" gives 44
  // and not 20.
  const std::pair<const char*, float> count[] = {{"5", 44}, {"500", 60}, {"12345", 100}};
  for (auto [text, width] : count) EXPECT_EQ(CountBoxWidth(text), width) << text;
}

TEST_F(Shop, CardNamesDetailsAndImages) {
  struct Case {
    ProductList list;
    int index;
    bool type_on_name;
    const char* name;
    const char* detail;
    const char* image;
  };
  // The kind prefix on the name follows `type_on_name`, while the detail does not change with it.
  // Currency is detailed by amount, "5 Core", not by product name. In the collection the pack is
  // spelled out as its two songs, Glass Orbit and Ember Circuit, followed by a blank line before
  // the remaining singles.
  const Case cases[] = {
      {ProductList::MusicSingles, 2, false, "Ember Circuit", "[\u266C] Ember Circuit", "CoverImage/ember_circuit/cover"},
      {ProductList::MusicSingles, 2, true, "[\u266C] Ember Circuit", "[\u266C] Ember Circuit",
       "CoverImage/ember_circuit/cover"},
      {ProductList::ShopProducts, 0, false, "Core Shard", "5 Core", "Lx_Image/ShopProducts/ItemThumbnails/core_shard"},
      {ProductList::ShopProducts, 9, true, "Nameplate: Dusk", "Nameplate: Dusk",
       "Lx_Image/CustomizableItems/Thumbnails/NamePlates/0001"},
      {ProductList::ShopProducts, 9, false, "Dusk", "Nameplate: Dusk",
       "Lx_Image/CustomizableItems/Thumbnails/NamePlates/0001"},
      {ProductList::MusicCollections, 4, false, "Complete Set",
       "[\u266C] 紙の彗星\n[\u266C] Glass Orbit\n[\u266C] Ember Circuit\n\n[\u266C] Velvet Static\n[\u266C] 조수의 격자",
       "Lx_Image/ShopProducts/ItemThumbnails/col_complete"},
  };
  for (const Case& c : cases) {
    // List, index and the name flag are what the card has to carry beforehand; `UpdateProductInfo`
    // fills in name, detail and image from the product and the context.
    ShopProductInfo card;
    card.list = c.list;
    card.index = c.index;
    card.display_type_on_name = c.type_on_name;
    UpdateProductInfo(card, ProductOf(shop, c.list, c.index), ctx);
    EXPECT_EQ(card.name, c.name);
    EXPECT_EQ(card.detail, c.detail);
    EXPECT_EQ(card.image, c.image);
  }
  // A fixed name from the scene wins over the product's.
  ShopProductInfo named;
  // This product is otherwise named "Core Shard", as in the table above, so "Core" can only have
  // come from the code set here.
  named.product_code = "item_core";
  UpdateProductInfo(named, shop.ShopProducts[0], ctx);
  EXPECT_EQ(named.name, "Core");
}

// ---- the popup ----

TEST_F(Shop, PopupWalletLinesAndAffordability) {
  ShopProduct disc500;  // 500 Disc, priced in Core
  disc500.price_type = 1;
  // An item is type, number, price: type 2 with 500 grants 500 Disc, and the 10 is charged in the
  // product's `price_type`, here Core.
  disc500.Items = {{2, 500, 10}};
  ShopProduct tickets = disc500;
  tickets.price_type = 4;
  struct Case {
    const char* what;
    const ShopProduct* p;
    int32_t core, disc;
    const char* core_line;
    const char* disc_line;
    bool affordable;
    const char* main_text;
  };
  // The charged currency shows its balance and a red remainder, 12 - 10 = 2, and the granted one a
  // green sum, 1000 + 500 = 1500. When the balance falls short, the charged line is just the red
  // balance with no arrow, yet the granted line still shows its sum. With price type 4 neither
  // balance is charged, so Core stays a plain 50 and the product counts as unaffordable.
  const Case cases[] = {
      {"granting Disc for Core", &disc500, 12, 1000, "12<color=#F33448> \u2192 2</color>",
       "1000<color=#009820> \u2192 1500</color>", true, "Buy this item?"},
      {"exactly the balance", &disc500, 10, 0, "10<color=#F33448> \u2192 0</color>", "0<color=#009820> \u2192 500</color>",
       true, "Buy this item?"},
      {"one short", &disc500, 9, 0, "<color=#F33448>9</color>", "0<color=#009820> \u2192 500</color>", false,
       "You don't have enough currency."},
      {"event Core counts too", &disc500, 12, 0, "12<color=#F33448> \u2192 2</color>", "0<color=#009820> \u2192 500</color>",
       true, "Buy this item?"},
      {"a currency the shop cannot take", &tickets, 50, 50, "50", "50<color=#009820> \u2192 550</color>", false,
       "You don't have enough currency."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The event rows hold part of the Core as event Core, which is spent first.
    const bool event = std::string_view(c.what).starts_with("event");
    // For the event row this gives 4 ordinary and 8 event Core. Neither part covers the price of
    // 10 alone, so the row passes only if the popup adds them up to 12.
    wallet().core = event ? c.core - 8 : c.core;
    wallet().core_ev = event ? 8 : 0;
    wallet().disc = c.disc;
    UnlockShopProduct popup;
    popup.SetPopupDetails(*c.p, ctx);
    const UnlockPopupView& v = popup.View();
    EXPECT_EQ(v.core_line, c.core_line);
    EXPECT_EQ(v.disc_line, c.disc_line);
    EXPECT_EQ(v.affordable, c.affordable);
    EXPECT_EQ(v.purchase_visible, c.affordable);
    // For a product not yet owned exactly one of the two buttons shows. An owned product shows
    // neither, as the test for owned products checks.
    EXPECT_EQ(v.goto_shop_visible, !c.affordable);
    EXPECT_EQ(v.main_text, c.main_text);
  }
}

TEST_F(Shop, PopupForSongsChargesTheFixedPrices) {
  wallet().disc = 5000;
  wallet().core = 3;
  UnlockShopProduct popup;
  // This overload takes song numbers and the currency instead of a product. Each Disc song costs
  // 2000, so two cost 4000 and leave 1000 of the 5000.
  popup.SetPopupDetails({2, 7}, ItemType::Disc, ctx);  // two Disc songs
  const UnlockPopupView& v = popup.View();
  EXPECT_EQ(v.heading, "Unlock Song");
  EXPECT_EQ(v.price_value, 4000);
  EXPECT_FALSE(v.discounted);
  EXPECT_EQ(v.disc_line, "5000<color=#F33448> \u2192 1000</color>");
  EXPECT_EQ(v.core_line, "3");  // the other currency: its plain balance
  EXPECT_EQ(v.main_text, "Unlock this song?");
  UnlockShopProduct core;
  core.SetPopupDetails({6}, ItemType::Core, ctx);  // Ember Circuit: 10 Core
  EXPECT_EQ(core.View().price_value, 10);
  EXPECT_FALSE(core.View().affordable);
  EXPECT_EQ(core.View().main_text, "You don't have enough currency.");
}

TEST_F(Shop, PopupOfAnOwnedProductOffersNoPurchase) {
  wallet().disc = 100000;
  Own(21, 1);
  Own(21, 2);
  Own(21, 3);
  UnlockShopProduct popup;
  popup.SetPopupDetails(shop.ShopProducts[5], ctx);  // the icon bundle
  EXPECT_TRUE(popup.View().all_obtained);
  EXPECT_FALSE(popup.View().purchase_visible);
  EXPECT_FALSE(popup.View().goto_shop_visible);
  // A refused click must return false and also stay silent: the callback fails the test if it is
  // called at all.
  EXPECT_FALSE(popup.OnClickPurchase(port, [](bool) { FAIL(); }));
  // Without the bundle rule an owned product would still cost its full sum: no purchase either.
  Own(10, 1);
  Own(11, 2);
  ShopProduct gift = shop.ShopProducts[24];
  gift.price_type = 2;
  // Both items are owned, yet the price remains 100 + 100 = 200, and the 100000 Disc would cover
  // it. The purchase button therefore has to be hidden by ownership, not by price or balance.
  gift.Items = {{10, 1, 100}, {11, 2, 100}};
  popup.SetPopupDetails(gift, ctx);
  EXPECT_EQ(popup.View().price_value, 200);
  EXPECT_FALSE(popup.View().purchase_visible);
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(Shop, PreviewLayout) {
  UnlockShopProduct popup;  // width 1040, spacing 16: songs 496 wide, items 325.33 wide
  popup.SetPopupDetails(shop.MusicCollections[4], ctx);  // song, pack, song, song
  const auto& p = popup.View().preview;
  struct Want {
    PreviewKind kind;
    float x, y, h;
    const char* text;
  };
  // Positions start at the top left and y falls downwards, each row starting 16 below the one
  // before: -16 - 44 - 16 = -76, then -76 - 112 - 16 = -204. The pack takes a whole row and ends
  // the run of songs, so the songs after it get a new header. The last two share a row, the second
  // at x = 16 + 496 + 16 = 528.
  const Want want[] = {
      {PreviewKind::GroupHeader, 16, -16, 44, "Songs"},
      {PreviewKind::Song, 16, -76, 112, ""},
      {PreviewKind::MusicPack, 16, -204, 48 + 112 + 16, "Orbit Pack"},
      {PreviewKind::GroupHeader, 16, -396, 44, "Songs"},
      {PreviewKind::Song, 16, -456, 112, ""},
      {PreviewKind::Song, 528, -456, 112, ""},
  };
  ASSERT_EQ(p.size(), std::size(want));
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].kind, want[i].kind) << i;
    EXPECT_EQ(p[i].x, want[i].x) << i;
    EXPECT_EQ(p[i].y, want[i].y) << i;
    EXPECT_EQ(p[i].h, want[i].h) << i;
    if (*want[i].text) {
      EXPECT_EQ(p[i].text, want[i].text) << i;
    }
  }
  // The last row starts at 456 and is 112 high, with the usual 16 of spacing below it.
  EXPECT_EQ(popup.View().content_height, 456 + 112 + 16);
  ASSERT_EQ(p[2].songs.size(), 2u);  // the pack's two songs side by side inside the block
  // Songs inside a pack are placed relative to the pack's block, not to the whole preview. The 48
  // is the space kept for the pack's own title.
  EXPECT_EQ(p[2].songs[0].y, -48);
  EXPECT_EQ(p[2].songs[1].x, 16 + 480 + 16);  // (1008 - 48) / 2 wide, inside the block
  EXPECT_EQ(p[1].title, "紙の彗星");
  EXPECT_EQ(p[5].levels, ColouredLevels(views[7]));

  // Items: one header, three per row; currencies show their amount in a count box.
  popup.SetPopupDetails(shop.ShopProducts[11], ctx);  // four title words
  const auto& q = popup.View().preview;
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0].text, "Items");
  EXPECT_EQ(q[3].y, q[1].y);
  // Entry 0 is the header and entries 1 to 3 fill the first row, so the fourth item wraps to x =
  // 16, one item height of 150 and a gap of 16 lower.
  EXPECT_EQ(q[4].y, q[1].y - 150 - 16);
  EXPECT_EQ(q[4].x, 16);
  EXPECT_EQ(q[1].text, "Title (Front)");
  EXPECT_EQ(q[1].item_name, "Shining");
  popup.SetPopupDetails(shop.ShopProducts[1], ctx);
  EXPECT_EQ(popup.View().preview[1].kind, PreviewKind::Currency);
  EXPECT_EQ(popup.View().preview[1].text, "5000 Disc");
  // The box is sized from the amount alone, 4 digits * 20 = 80, although the text also holds the
  // currency name.
  EXPECT_EQ(popup.View().preview[1].count_box, 80);
}

TEST_F(Shop, ANegativeItemNumberIsNeitherPricedNorGranted) {
  wallet().disc = 5000;
  ShopProduct p;
  p.price_type = 2;
  // Only the first item counts. If the negative numbers were priced too, the sum would be 500 +
  // 700 + 2000 = 3200 rather than 500.
  p.Items = {{21, 2, 500}, {21, -1, 700}, {0, -3, 2000}};
  UnlockShopProduct popup;
  popup.SetPopupDetails(p, ctx);
  EXPECT_EQ(popup.View().price_value, 500);
  EXPECT_EQ(popup.products(), (std::vector<Rewards>{{21, 2}}));
  ASSERT_EQ(popup.View().preview.size(), 2u);  // the header and the one real item
  ASSERT_TRUE(popup.OnClickPurchase(port, [](bool) {}));
  EXPECT_EQ(SentWallet(port.writes[0]).second, 4500);
  std::vector<std::string> items;
  for (auto it = port.writes[0].begin(); it != port.writes[0].end(); ++it) {
    // Keeps just the paths that grant something, so the wallet and other bookkeeping entries do
    // not matter here. The comparison below depends on order and expects `open_time` ahead of
    // `loved`.
    if (it.key().starts_with("/items/") || it.key().starts_with("/unlockState/")) items.push_back(it.key());
  }
  EXPECT_EQ(items, (std::vector<std::string>{"/items/ProfileIcons/0002/open_time", "/items/ProfileIcons/0002/loved"}));
}

TEST_F(Shop, ColouredLevelStrings) {
  SongContentLoad s;
  auto level = [](int dif, const char* text) {
    LevelContentLoad l;
    l.is_valid = true;
    l.dif = dif;
    l.s_level = text;
    return l;
  };
  s.Level = {level(0, "3"), level(1, "7"), level(2, "10+"), level(3, "13"), level(4, "14"), level(5, "15"), level(6, "9")};
  // An invalid level disappears together with its separator, so 13 is followed directly by 15. The
  // level with `dif` 6 is shown as "PRL" instead of its own text, "9".
  s.Level[4].is_valid = false;
  EXPECT_EQ(ColouredLevels(s),
            "<color=#5CBC4C>3</color> \u00B7 <color=#2AABFA>7</color> \u00B7 <color=#FE6E20>10+</color> \u00B7 "
            "<color=#A75BF5>13</color> \u00B7 <color=#14344A>15</color> \u00B7 <color=#DD00FF>PRL</color>");
}

// ---- the purchase ----

TEST_F(Shop, PurchaseIsCloudFirstAndNeverChargesTwice) {
  wallet().core = 100;
  const int32_t core_before = 100;
  UnlockShopProduct popup;
  // The pack's price is (30 + 10) * (1 - 0.2) = 32, which also sets the `discounted` flag.
  popup.SetPopupDetails(shop.MusicPacks[0], ctx);  // Orbit Pack: 30 + 10 at 0.2
  ASSERT_EQ(popup.View().price_value, 32);
  ASSERT_TRUE(popup.View().discounted);
  std::vector<bool> answers;
  ASSERT_TRUE(popup.OnClickPurchase(port, [&](bool ok) { answers.push_back(ok); }));
  EXPECT_FALSE(popup.View().purchase_enabled);
  // While the first write waits for its answer, a second click is refused and adds no write.
  // Otherwise one purchase could be charged twice.
  EXPECT_FALSE(popup.OnClickPurchase(port, [&](bool ok) { answers.push_back(ok); }));  // a second tap
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(SentWallet(port.writes[0]).first, core_before - 32);
  EXPECT_TRUE(port.writes[0]["/unlockState/songs/0003"].is_object());
  EXPECT_EQ(wallet().core, core_before);  // nothing in memory before the cloud took it
  // The answer is what applies the change to `port.main`, saves locally once and then reports to
  // the caller. Until this point the 32 Core are missing only from the write that was sent.
  port.Answer(true);
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(wallet().core, core_before - 32);
  EXPECT_TRUE(port.main.unlockState->CheckUnlockedSongForTargetKey("0003"));
  EXPECT_TRUE(port.main.unlockState->CheckUnlockedSongForTargetKey("0006"));
  EXPECT_EQ(port.local_saves, 1);

  // The same product again: everything owned, nothing to buy.
  popup.SetPopupDetails(shop.MusicPacks[0], Rebuild());
  EXPECT_TRUE(popup.View().all_obtained);
  EXPECT_FALSE(popup.OnClickPurchase(port, [](bool) {}));
}

TEST_F(Shop, APurchaseQueuedBehindAnotherThatBoughtItsItemsWritesNothing) {
  wallet().core = 100;
  UnlockShopProduct a, b;  // two windows on the same song
  a.SetPopupDetails(shop.MusicSingles[2], ctx);
  // Both popups are opened before either buys, so `b` still offers the song after `a` has bought
  // it. The ownership check that counts is the one made while the write is being built.
  b.SetPopupDetails(shop.MusicSingles[2], ctx);
  std::vector<std::string> heard;
  ASSERT_TRUE(a.OnClickPurchase(port, [&](bool ok) { heard.push_back(ok ? "a ok" : "a failed"); }));
  port.Answer(true);
  // The fake builds at once; the real queue builds when the write reaches its head, which
  // here is after the first one was applied.
  ASSERT_TRUE(b.OnClickPurchase(port, [&](bool ok) { heard.push_back(ok ? "b ok" : "b failed"); }));
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_FALSE(port.writes[1].contains("/wallet"));
  port.Answer(true);
  // The port answers true to both, but `b` reports failure because its change bought nothing. The
  // wallet loses the song's 10 Core once, from 100 to 90.
  EXPECT_EQ(heard, (std::vector<std::string>{"a ok", "b failed"}));
  EXPECT_EQ(wallet().core, 90);
}

TEST_F(Shop, ARepeatedAnswerIsHeardOnce) {
  wallet().disc = 3000;
  UnlockShopProduct popup;
  popup.SetPopupDetails(shop.MusicSingles[0], ctx);
  int calls = 0;
  // A port that answers the same write twice.
  struct EchoPort : FakeDataPort {
    using FakeDataPort::WriteMainDataChange;
    // The real answer is copied into `again` before the slot is overwritten. Capturing the slot by
    // reference instead would make the new callback call itself without end.
    void WriteMainDataChange(const std::string& id, MainDataChange change, std::function<void(cloud::Done)> done) override {
      FakeDataPort::WriteMainDataChange(id, change, done);
      auto again = answers.back();
      answers.back() = [again](cloud::Done r) {
        again(r);
        again(r);
      };
    }
  } echo;
  echo.catalogue = port.catalogue;
  // The echo port works on its own copy of the player, made after the wallet was filled, so the
  // charge is checked on `echo.main` and not on the `port.main` that `ctx` points to.
  echo.main = port.main;
  ASSERT_TRUE(popup.OnClickPurchase(echo, [&](bool) { ++calls; }));
  echo.Answer(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(echo.main.EnsureWallet().disc, 1000);
}

TEST_F(Shop, ShownPricesAreChargedForEveryProductAndSong) {
  // Every product of the pack and every song's unlock, from a rich wallet and a fresh
  // player: the write lowers the wallet by exactly the price the popup showed.
  const Lx_UserMainDt fresh = port.main;
  int checked = 0;
  auto check = [&](const std::string& what, const std::function<void(UnlockShopProduct&)>& open) {
    SCOPED_TRACE(what);
    // Assigning in place keeps `ctx.main` pointing at the current player. The song views from
    // `SetUp` stay correct as well, because each case begins again from the same fresh player.
    port.main = fresh;
    port.writes.clear();
    port.answers.clear();
    port.landed.clear();
    wallet().core = 1000000;
    wallet().disc = 1000000;
    UnlockShopProduct popup;
    open(popup);
    // Products that cannot be bought, for example because nothing is left to own or the currency
    // is not accepted, are skipped and not counted.
    if (!popup.View().purchase_visible) return;
    const int32_t price = popup.View().price_value;
    const bool core = popup.targetCurrencyType() == ItemType::Core;
    // Currency bought as part of a product flows back into the wallet in the same write, so it is
    // added before comparing. Buying 500 Disc for 10 Core, for instance, must send 999990 Core and
    // 1000500 Disc.
    int32_t granted_core = 0, granted_disc = 0;
    for (const Rewards& r : popup.products()) {
      if (r.rewardtype == 1) granted_core += r.rewardvalue;
      if (r.rewardtype == 2) granted_disc += r.rewardvalue;
    }
    ASSERT_TRUE(popup.OnClickPurchase(port, [](bool) {}));
    ASSERT_EQ(port.writes.size(), 1u);
    const auto [c, d] = SentWallet(port.writes[0]);
    EXPECT_EQ(c, 1000000 + granted_core - (core ? price : 0));
    EXPECT_EQ(d, 1000000 + granted_disc - (core ? 0 : price));
    port.Answer(true);
    EXPECT_EQ(wallet().core, c);
    EXPECT_EQ(wallet().disc, d);
    ++checked;
  };
  const std::pair<const char*, const std::vector<ShopProduct>*> lists[] = {{"single", &shop.MusicSingles},
                                                                           {"pack", &shop.MusicPacks},
                                                                           {"collection", &shop.MusicCollections},
                                                                           {"product", &shop.ShopProducts}};
  for (auto [name, list] : lists) {
    for (size_t i = 0; i < list->size(); ++i) {
      check(std::string(name) + " " + std::to_string(i), [&](UnlockShopProduct& p) { p.SetPopupDetails((*list)[i], ctx); });
    }
  }
  for (const SongContentLoad& s : views) {
    // Unlock type 2 is paid in Disc and type 4 in Core; songs with other unlock types are not
    // opened through the popup here.
    if (s.unlock_type != 2 && s.unlock_type != 4) continue;
    const ItemType currency = s.unlock_type == 2 ? ItemType::Disc : ItemType::Core;
    check("song " + std::to_string(s.num), [&](UnlockShopProduct& p) { p.SetPopupDetails({s.num}, currency, ctx); });
  }
  // Guards against an empty pass: if nearly everything were skipped as not purchasable, the checks
  // inside the lambda would never run.
  EXPECT_GE(checked, 30);
}

TEST_F(Shop, GotoShopOpensTheCurrencyTabOfThePrice) {
  test::TempPrefs prefs("shop_goto");
  UnlockShopProduct popup;
  popup.SetPopupDetails({6}, ItemType::Core, ctx);
  // Core opens sub-tab 0 of the currency tab, code 100, and Disc opens sub-tab 1, code 101. The
  // model then reads the stored code back, so both sides have to agree on the encoding.
  EXPECT_EQ(popup.GotoShop(*prefs), 100);
  EXPECT_EQ(prefs->GetInt(kShopTabShortcutKey, 0), 100);
  popup.SetPopupDetails({2}, ItemType::Disc, ctx);
  EXPECT_EQ(popup.GotoShop(*prefs), 101);
  ShopModel model;
  model.Build(ctx);
  model.ApplyShortcut(*prefs);
  EXPECT_EQ(model.current_tab(), 1);
  EXPECT_EQ(model.current_sub_tab(1), 1);
}

// ---- the reward window ----

TEST_F(Shop, RewardWindowListsOnlyWhatWasNotOwned) {
  Own(0, 2);    // Paper Comet
  Own(21, 1);   // Headphones
  struct Case {
    Rewards r;
    bool listed;
  };
  // Owned rewards and negative numbers are dropped, and types 3 and 99 are not shown in this
  // window. Zero is a valid number, as {50, 0} shows, and currency is listed because it cannot
  // already be owned.
  const Case cases[] = {
      {{0, 2}, false},  {{0, 7}, true},  {{21, 1}, false}, {{21, 2}, true}, {{2, 500}, true},
      {{3, 10}, false}, {{0, -1}, false}, {{21, -3}, false}, {{50, 0}, true}, {{99, 1}, false},
  };
  std::vector<Rewards> rewards;
  for (const Case& c : cases) rewards.push_back(c.r);
  // One song and two items per page. With one song and three items left, that makes one song page,
  // two item pages and then the call that closes the window.
  RewardWindowPopup w(1, 2);
  w.Init(rewards, ctx);
  EXPECT_EQ(w.songs(), (std::vector<Rewards>{{0, 7}}));
  EXPECT_EQ(w.items(), (std::vector<Rewards>{{21, 2}, {2, 500}, {50, 0}}));

  // Songs first, one page each, then items page by page; then the window closes.
  RewardPageView p = w.ProceedRewardWindow(ctx);
  EXPECT_EQ(p.window, RewardPageView::Window::Songs);
  EXPECT_EQ(p.animation, "OpenRewardPopup_Songs");
  EXPECT_EQ(p.slots[0].title, "조수의 격자");
  EXPECT_EQ(p.slots[0].image, "CoverImage/tidal_lattice/cover");
  p = w.ProceedRewardWindow(ctx);
  EXPECT_EQ(p.window, RewardPageView::Window::Items);
  EXPECT_EQ(p.slots[0].name, "Profile Icon: Comet");
  EXPECT_EQ(p.slots[0].detail, "Unlocked!");
  EXPECT_EQ(p.slots[1].name, "Disc");
  EXPECT_EQ(p.slots[1].value, "500");
  EXPECT_EQ(p.slots[1].detail, "Obtained!");
  p = w.ProceedRewardWindow(ctx);
  ASSERT_EQ(p.window, RewardPageView::Window::Items);
  EXPECT_TRUE(p.slots[0].visible);
  // The last page has a single item left, so the second slot must be hidden rather than keep
  // showing the Disc from the page before.
  EXPECT_FALSE(p.slots[1].visible);
  EXPECT_EQ(w.ProceedRewardWindow(ctx).window, RewardPageView::Window::None);
  EXPECT_TRUE(w.items().empty());
}

// ---- collection cards ----

TEST_F(Shop, CollectionCardsUseTheBundlePriceAndListTheirParts) {
  struct Case {
    int index;
    std::vector<std::pair<int32_t, int32_t>> owned;
    int32_t price;
    bool button;
    std::vector<std::string> lines;  // "" for hidden slots, "+" marks owned
  };
  // Visible lines fill the three slots from the end, so a collection with singles alone uses just
  // the last one. A pack is marked as owned only when all its songs are: owning song 6 but not
  // song 3 leaves "Orbit Pack" unmarked and the button shown.
  const Case cases[] = {
      {0, {}, 0, false, {"", "", ""}},
      {3, {}, 32, true, {"", "Orbit Pack", "1 single tracks"}},
      {3, {{0, 3}, {0, 6}}, 0, false, {"", "+Orbit Pack", "+1 single tracks"}},
      {4, {{0, 6}}, 45, true, {"", "Orbit Pack", "3 single tracks"}},
      {2, {}, 4125, true, {"", "", "3 single tracks"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // A new player each round keeps songs owned in one row from changing the price in the next.
    // The unlock state is created first, then the content lists, and only then is ownership added.
    port.main = Lx_UserMainDt{};
    port.main.EnsureUnlockState();
    port.main.UpdateNewContentsForUserMainData(port.catalogue);
    for (auto [t, v] : c.owned) Own(t, v);
    // `Rebuild()` runs after the `Own` calls so that the song views passed to the card already
    // reflect them.
    const CollectionContentInfo card = BuildCollectionCard(shop.MusicCollections[static_cast<size_t>(c.index)], Rebuild(), 3);
    EXPECT_EQ(card.price_value, c.price);
    EXPECT_EQ(card.purchase_visible, c.button);
    std::vector<std::string> lines;
    for (const auto& l : card.lines) lines.push_back(l.visible ? (l.owned ? "+" : "") + l.text : "");
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace lx::frontend
