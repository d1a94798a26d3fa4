/*
 * Builds the header bar's view from player data and the item catalogue, then checks its colours,
 * title, rating, wallet and button positions. The view is a plain value, so each test changes the
 * fixture's data and builds it again. The last test joins a popup, the scene shutter and the
 * preference store: the answer given in the box decides whether the shop tab is stored and the
 * scene change begins.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/item_dt.h"
#include "frontend/header_bar.h"
#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "platform/prefs_store.h"
#include "playerdata/user_main_dt.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

Item MakeItem(const std::string& num, const std::string& name_en, const std::string& exp = "") {
  Item it;
  it.num = num;
  it.name_EN = name_en;
  it.name_KR = name_en + "-kr";
  it.exp_str = exp;
  return it;
}

// The values are picked to show formatting: spaces around the name to be trimmed, cores split as
// 120 + 30, and a rating of 12345 that reads as 12.345. A nameplate's exp_str holds the text
// colour and the shadow colour, separated by a comma.
struct Fixture {
  Lx_ItemDt items;
  Lx_UserMainDt data;
  Fixture() {
    items.Nameplates = {MakeItem("0000", "plain", "nothing,at all"), MakeItem("0001", "gold", "#FFD700,#000000AA"),
                        MakeItem("0002", "named", "Red,cyan"), MakeItem("0003", "half", "#abc,#12")};
    items.UserTitles1 = {MakeItem("0000", ""), MakeItem("0001", "Brave")};
    items.UserTitles2 = {MakeItem("0000", "Novice"), MakeItem("0001", "Observer")};
    data.profile = Profile{};
    data.profile->username = "  Researcher #042 ";
    data.profile->itemOnUse = Lx_UserOnUses{};
    data.wallet = Wallet{};
    data.wallet->core = 120;
    data.wallet->core_ev = 30;
    data.wallet->disc = 4567;
    data.rating = 12345;
  }
};

TEST(HeaderBar, ColoursFromTheNameplate) {
  struct Case {
    int plate;
    std::optional<Rgba> text, shadow;
  };
  // The two colours are read separately, so plate 3 keeps its text colour although its shadow is
  // unusable. Three digits are doubled, #abc becoming AA BB CC, and alpha is 255 unless eight
  // digits give it.
  const Case cases[] = {
      {0, std::nullopt, std::nullopt},
      {1, Rgba{255, 215, 0, 255}, Rgba{0, 0, 0, 0xAA}},
      {2, Rgba{255, 0, 0, 255}, Rgba{0, 255, 255, 255}},
      {3, Rgba{0xAA, 0xBB, 0xCC, 255}, std::nullopt},  // "#12" has two digits: not a colour
      {9, std::nullopt, std::nullopt},                 // no such item
  };
  for (const auto& c : cases) {
    Fixture f;
    f.data.profile->itemOnUse->Nameplate = c.plate;
    const HeaderBarView v = BuildHeaderBar(f.data, f.items, "EN", true);
    EXPECT_EQ(v.text_colour, c.text) << c.plate;
    EXPECT_EQ(v.shadow_colour, c.shadow) << c.plate;
    // Name and pictures are set whatever the colours do.
    EXPECT_EQ(v.username, "Researcher #042");
    // The sprite comes from the index alone, so plate 9 has one to compare even without a
    // catalogue item.
    EXPECT_EQ(v.nameplate_sprite, Const::GetCustomizableItemSprite(ItemType::Nameplates, c.plate));
  }
  EXPECT_EQ(ParseHtmlColour("#FFF"), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ParseHtmlColour("#ff000080"), (Rgba{255, 0, 0, 128}));
  EXPECT_FALSE(ParseHtmlColour("#GGG"));
  // Hex digits need the leading #, while bare colour names such as "Red" are accepted in either
  // case.
  EXPECT_FALSE(ParseHtmlColour("FF0000"));
  EXPECT_FALSE(ParseHtmlColour(""));
}

TEST(HeaderBar, TitleRatingWallet) {
  Fixture f;
  HeaderBarView v = BuildHeaderBar(f.data, f.items, "EN", true);
  EXPECT_EQ(v.user_title, "Novice");  // first title index 0: no leading space
  EXPECT_TRUE(v.rating_visible);
  EXPECT_EQ(v.rating_text, "12<size=28>.345</size>");
  EXPECT_EQ(v.core_text, "150");  // cores available include the event cores
  EXPECT_EQ(v.disc_text, "4567");

  f.data.profile->itemOnUse->UserTitle1 = 1;
  f.data.profile->itemOnUse->UserTitle2 = 1;
  // A negative rating is shown as zero, not with a minus sign.
  f.data.rating = -5;
  v = BuildHeaderBar(f.data, f.items, "KR", false);
  EXPECT_EQ(v.user_title, "Brave-kr Observer-kr");
  EXPECT_FALSE(v.rating_visible);
  EXPECT_EQ(v.rating_text, "0<size=28>.000</size>");
}

TEST(HeaderBar, NamesArePlainAndBounded) {
  Fixture f;
  f.data.profile->username = "<size=300>HUGE</size>and more text here";
  const HeaderBarView v = BuildHeaderBar(f.data, f.items, "EN", true);
  // Plain text field: the tags stay visible characters; the length is bounded.
  EXPECT_EQ(v.username, "<size=300>HUGE</size");
  Lx_UserMainDt empty;  // a record read with null parts
  // Missing profile and wallet must give empty text and "0", not a read of an unset value.
  const HeaderBarView e = BuildHeaderBar(empty, f.items, "EN", true);
  EXPECT_EQ(e.username, "");
  EXPECT_EQ(e.core_text, "0");
}

TEST(HeaderBar, ButtonsSkipInactiveOnes) {
  // An inactive button gets no position and leaves no gap: the third moves up to -100, one step of
  // 100 after the first.
  const auto pos = ArrangeActiveButtons({true, false, true, true});
  ASSERT_EQ(pos.size(), 4u);
  EXPECT_EQ(pos[0], 0.0f);
  EXPECT_FALSE(pos[1]);
  EXPECT_EQ(pos[2], -100.0f);
  EXPECT_EQ(pos[3], -200.0f);
}

TEST(HeaderBar, ShopShortcutAsksFirst) {
  const auto file = test::TempFile("header_prefs");
  PrefsStore prefs(file);
  SceneHistory history;
  for (int answer : {1, 2}) {
    // Popups and shutter are new for each answer, because the first pass leaves its shutter in the
    // middle of a move; history and prefs are shared.
    PopupStack popups(nullptr, nullptr);
    ShutterController shutter("Lx_SelectMusic", true, history);
    shutter.OnSceneStart();
    auto id = GotoShopPopupConfirm(popups, shutter, prefs, 201, true);
    ASSERT_TRUE(id);
    EXPECT_EQ(popups.Box(*id)->code, 2014);
    popups.Press(*id, answer);
    if (answer == 1) {
      EXPECT_EQ(prefs.GetInt(kShopTabShortcutKey, -1), 201);
      EXPECT_EQ(shutter.target_scene(), "Lx_ShopProducts");
      EXPECT_EQ(history.Previous(), "Lx_SelectMusic");
      popups.Press(*id, 1);  // held: no second move
      // The count is taken after the repeated press, so a second move would show up as extra
      // events.
      EXPECT_EQ(shutter.TakeEvents().size(), 3u);
    } else {
      // Answer 2 closes the box and leaves the shutter idle, so the player stays on the same
      // screen.
      EXPECT_EQ(shutter.phase(), ShutterController::Phase::Idle);
      EXPECT_FALSE(popups.Box(*id)->open);
    }
    // Removes the tab stored by answer 1, so it does not carry over into the next pass.
    prefs.DeleteKey(kShopTabShortcutKey);
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace lx::frontend
