/*
 * Checks what the shop shows: names by language, tab codes, what can be sold, the songs behind
 * packs and collections, and the validation of product and item tables. Collections are built from
 * a ShopProductDt filled by hand, while the validation tests hand JSON text to the Parse functions
 * and compare the lines gathered in TableIssues word for word. A reworded message therefore breaks
 * these tests, as does a different order of the item kinds.
 */
#include <gtest/gtest.h>

#include "catalogue/collection_dt.h"
#include "catalogue/item_dt.h"
#include "catalogue/shop_dt.h"

namespace lx {
namespace {

Item NamedItem() {
  Item it;
  // JP is empty while every other name is filled, so a wrong fallback from an empty name to
  // English would show.
  it.name_KR = "kr"; it.name_EN = "en"; it.name_JP = ""; it.name_CN = "cn"; it.name_TW = "tw";
  it.name_RU = "ru"; it.name_VI = "vi"; it.name_FR = "fr"; it.name_ES = "es"; it.name_PT = "pt";
  return it;
}

TEST(Names, ByLanguageWithEnglishForUnknownCodes) {
  Item it = NamedItem();
  ShopProduct p;
  p.product_name_KR = "kr"; p.product_name_EN = "en"; p.product_name_JP = "";
  p.product_name_CN = "cn"; p.product_name_TW = "tw"; p.product_name_RU = "ru";
  p.product_name_VI = "vi"; p.product_name_FR = "fr"; p.product_name_ES = "es";
  p.product_name_PT = "pt";
  // Codes match in upper case only, so jp is as unknown as DE and falls back to English.
  const std::pair<const char*, const char*> cases[] = {
      {"KR", "kr"}, {"EN", "en"}, {"JP", ""},  // an empty name stays empty
      {"CN", "cn"}, {"TW", "tw"}, {"RU", "ru"}, {"VI", "vi"}, {"FR", "fr"}, {"ES", "es"},
      {"PT", "pt"}, {"DE", "en"}, {"", "en"}, {"jp", "en"}, {"N/A", "en"}};
  for (auto [lang, want] : cases) {
    EXPECT_EQ(it.GetItemName(lang), want) << lang;
    EXPECT_EQ(p.GetItemName(lang), want) << lang;
  }
}

TEST(Shop, TabsAndSaleability) {
  // The code is main * 100 + sub, with main from 0 to 3: 204 is tab 2, sub 4. At 400 the main tab
  // becomes -1 while the sub tab is still worked out as 0.
  const std::tuple<int, int, int> tabs[] = {{0, 0, 0},   {2, 0, 2},   {101, 1, 1}, {204, 2, 4},
                                            {399, 3, 99}, {400, -1, 0}, {-1, -1, -1}};
  for (auto [code, main, sub] : tabs) {
    EXPECT_EQ(ShopTabMain(code), main) << code;
    EXPECT_EQ(ShopTabSub(code), sub) << code;
  }
  // Of the types tried only Core (1) and Disc (2) can be sold; 0 is not for sale either, just like
  // the negative value.
  const std::pair<int, bool> sale[] = {{1, true}, {2, true}, {0, false}, {3, false},
                                       {6, false}, {-1, false}};
  for (auto [type, ok] : sale) {
    ShopProduct p;
    p.price_type = type;
    EXPECT_EQ(p.ForSale(), ok) << type;
  }
}

// Only the EN and FR names are filled, enough to see which language a title was taken from.
ShopProduct Product(std::vector<ShopProductItem> items, int price_type = 1) {
  ShopProduct p;
  p.product_name_EN = "P";
  p.product_name_FR = "P fr";
  p.price_type = price_type;
  p.Items = std::move(items);
  return p;
}

TEST(Collections, ExpandPacksInOrderAndSkipBadIndices) {
  ShopProductDt shop;
  for (int i = 0; i < 4; ++i) {
    shop.MusicPacks.push_back(Product({{0, 10 + i, 5}, {0, 20 + i, 5}}));
  }
  shop.MusicCollections.push_back(Product({{0, 7, 10}, {50, 3, 20}}, 2));
  // Item type 50 refers to a pack by its index. Packs 9 and -1 do not exist and type 20 is not a
  // song, so only song 1 remains in the list; the price still counts 20 + 0 + 0 + 3 = 23.
  shop.MusicCollections.push_back(Product({{50, 9, 20}, {0, 1, 0}, {50, -1, 0}, {20, 2, 3}}, -1));
  shop.MusicCollections.push_back(Product({}));
  Lx_CollectionDt col;
  col.GetCollectionsAndMusicPacksData(shop, "FR");

  ASSERT_EQ(col.MusicPacks.size(), 4u);
  EXPECT_EQ(col.MusicPacks[3].Songs, (std::vector<int32_t>{13, 23}));
  EXPECT_EQ(col.MusicPacks[3].num, 3);
  EXPECT_EQ(col.MusicPacks[3].price_value, 10);
  ASSERT_EQ(col.MusicCollections.size(), 3u);
  const CollectionContent& c0 = col.MusicCollections[0];
  // Pack 3 is replaced by its songs 13 and 23 at its own place in the list, after song 7.
  EXPECT_EQ(c0.Songs, (std::vector<int32_t>{7, 13, 23}));
  EXPECT_EQ(c0.collection_title, "P fr");
  EXPECT_EQ(c0.collection_title_append, "");
  EXPECT_EQ(c0.price_type, 2);
  EXPECT_EQ(c0.price_value, 30);
  EXPECT_EQ(col.MusicCollections[1].Songs, (std::vector<int32_t>{1}));
  EXPECT_EQ(col.MusicCollections[1].price_value, 23);
  EXPECT_TRUE(col.MusicCollections[2].Songs.empty());
  // Four packs have indices 0 to 3, so 4 is the first one outside and gives null.
  EXPECT_EQ(col.PackAt(4), nullptr);

  // Building again replaces rather than appends.
  col.GetCollectionsAndMusicPacksData(shop, "EN");
  EXPECT_EQ(col.MusicCollections.size(), 3u);
  EXPECT_EQ(col.MusicCollections[0].collection_title, "P");
}

TEST(Shop, ProductValidation) {
  struct Case { const char* json; const char* line; };
  // Each text holds one fault. Where the fault is not the price type, that member is 1 or -1,
  // which are both accepted.
  const Case cases[] = {
      {R"({"L":[{"price_type":3,"Items":[]}]})",
       "F: L[0]: price_type 3 is neither Core (1) nor Disc (2); use a negative value for not for sale"},
      {R"({"L":[{"price_type":1,"discount_rate":1.5,"Items":[]}]})",
       "F: L[0]: discount_rate should lie between 0 and 1"},
      {R"({"L":[{"price_type":1,"Items":[{"item_type":7,"item_value":1,"price":1}]}]})",
       "F: L[0]: Items[0]: item_type 7 is unknown"},
      {R"({"L":[{"price_type":1,"Items":[{"item_type":0,"item_value":1,"price":-5}]}]})",
       "F: L[0]: Items[0]: price -5 should lie in 0..1000000"},
      {R"({"L":[{"price_type":1,"product_name_EN":"Gift","thumbnail":"../x","Items":[]}]})",
       "F: L[0] (Gift): thumbnail \"../x\" is not a plain file name"},
      {R"({"L":[{"price_type":-1}]})", "F: L[0]: member \"Items\" is missing or not a list"},
      {R"({"L":[{"tabs":[1,"a"],"price_type":-1,"Items":[]}]})",
       "F: L[0]: member \"tabs\" is not a list of integers"},
  };
  for (const Case& c : cases) {
    TableIssues issues;
    ShopProductDt::Parse(c.json, "F", "L", issues);
    // Exactly one line, so a fault must not drag further messages along. ASSERT also keeps front()
    // from being called on an empty list.
    ASSERT_EQ(issues.errors.size(), 1u) << c.json;
    EXPECT_EQ(issues.errors.front(), c.line);
  }
}

TEST(Items, ValidationAndDefaults) {
  const ItemKindInfo& icons = ItemKinds()[1];
  ASSERT_EQ(icons.type, ItemType::ProfileIcons);
  // Writes n entries numbered by position, of which only the one at open_index is open from the
  // start.
  auto table = [](int n, int open_index) {
    std::string s = R"({"ProfileIcons":[)";
    for (int i = 0; i < n; ++i) {
      char num[8];
      std::snprintf(num, sizeof num, "%04d", i);
      s += std::string(i ? "," : "") + R"({"num":")" + num + R"(","init_open":)" +
           (i == open_index ? "true" : "false") + "}";
    }
    return s + "]}";
  };
  TableIssues ok;
  // A new player wears icon 0006, so it has to exist and be open. Eight entries with 6 open pass;
  // below, six entries end at 0005, and seven with 0 open leave 0006 closed.
  EXPECT_EQ(Lx_ItemDt::Parse(table(8, 6), "I", icons, ok).size(), 8u);
  EXPECT_TRUE(ok.ok());

  TableIssues few;
  Lx_ItemDt::Parse(table(6, 0), "I", icons, few);
  EXPECT_EQ(few.errors, std::vector<std::string>{
                            "I: ProfileIcons lacks the default item 0006 that a new player wears"});
  TableIssues closed;
  Lx_ItemDt::Parse(table(7, 0), "I", icons, closed);
  EXPECT_EQ(closed.errors,
            std::vector<std::string>{"I: ProfileIcons[6]: the default item must have init_open true"});

  const ItemKindInfo& plates = ItemKinds()[2];
  ASSERT_EQ(plates.type, ItemType::Nameplates);
  TableIssues bad;
  // Checking goes on after a fault: entry 1 yields two lines, for its number and for its single
  // colour, and entry 2 one more, in table order.
  Lx_ItemDt::Parse(
      R"({"Nameplates":[{"num":"0000","init_open":true,"exp_str":"#FFFFFF,#000000"},)"
      R"({"num":"1","exp_str":"#FFFFFF"},{"num":"0002","exp_str":"#FFFFFF,blue"}]})",
      "N", plates, bad);
  EXPECT_EQ(bad.errors, (std::vector<std::string>{
                            "N: Nameplates[1]: num \"1\" should be \"0001\", its position written with four digits",
                            "N: Nameplates[1]: exp_str \"#FFFFFF\" should hold two HTML colours",
                            "N: Nameplates[2]: exp_str \"#FFFFFF,blue\" should hold two HTML colours"}));
}

TEST(Items, KindsInCatalogueOrder) {
  const ItemType order[] = {ItemType::Illustrations, ItemType::ProfileIcons, ItemType::Nameplates,
                            ItemType::UserTitles1,   ItemType::UserTitles2,  ItemType::LaneGears,
                            ItemType::Backgrounds,   ItemType::NoteSkins,    ItemType::ComboSkins,
                            ItemType::AccSkins};
  // The bound is kItemKindCount and not the length of order, so the array has to list as many
  // kinds as the constant says. ItemKindSlot must undo the lookup by position.
  for (int i = 0; i < kItemKindCount; ++i) {
    EXPECT_EQ(ItemKinds()[static_cast<size_t>(i)].type, order[i]);
    EXPECT_EQ(ItemKindSlot(order[i]), i);
  }
  // Core is an ItemType without an item table, hence no slot.
  EXPECT_EQ(ItemKindSlot(ItemType::Core), -1);
  Lx_ItemDt dt;
  dt.NoteSkins.resize(2);
  EXPECT_NE(dt.ItemAt(ItemType::NoteSkins, 1), nullptr);
  EXPECT_EQ(dt.ItemAt(ItemType::NoteSkins, 2), nullptr);
  EXPECT_EQ(dt.ItemAt(ItemType::NoteSkins, -1), nullptr);
  // Song is no item kind either, so there is no table to look in and the result is null even for
  // index 0.
  EXPECT_EQ(dt.ItemAt(ItemType::Song, 0), nullptr);
}

}  // namespace
}  // namespace lx
