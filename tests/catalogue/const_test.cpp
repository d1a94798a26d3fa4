#include <gtest/gtest.h>

#include "catalogue/const.h"

namespace lx {
namespace {

TEST(Const, RankSpriteByScoreClearStateAndPlays) {
  struct Case { int trials; float score; int clear; const char* image; };
  // Scores sit on both sides of a limit: 995000 still gives V+, 994999 drops to V0. Below 500000
  // the clear state decides, so 400000 is D0 with clear state 3 or 4 but F with 1 or 2. With zero
  // or negative trials the result is "none", even for a full score.
  const Case cases[] = {
      {1, 1000000.0f, 5, "Rank_P"},  {1, 999999.0f, 4, "Rank_V+"}, {1, 995000.0f, 2, "Rank_V+"},
      {1, 994999.0f, 2, "Rank_V0"},  {1, 990000.0f, 2, "Rank_V0"}, {1, 989999.0f, 2, "Rank_S+"},
      {1, 970000.0f, 2, "Rank_S+"},  {1, 950000.0f, 2, "Rank_S0"}, {1, 920000.0f, 2, "Rank_A+"},
      {1, 870000.0f, 2, "Rank_A0"},  {1, 800000.0f, 2, "Rank_B+"}, {1, 700000.0f, 2, "Rank_B0"},
      {1, 500000.0f, 1, "Rank_C0"},  {1, 499999.0f, 2, "Rank_F"},  {1, 400000.0f, 2, "Rank_F"},
      {1, 400000.0f, 1, "Rank_F"},   {1, 400000.0f, 3, "Rank_D0"}, {1, 400000.0f, 4, "Rank_D0"},
      {0, 1000000.0f, 5, "none"},    {-1, 400000.0f, 4, "none"},   {7, 0.0f, 0, "Rank_F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Const::GetRankSprite(c.trials, c.score, c.clear),
              std::string("Lx_Image/RankSprites/Rank/") + c.image)
        << c.trials << " " << c.score << " " << c.clear;
  }
  // The overload without a play count must rank like a level that has been played.
  EXPECT_EQ(Const::GetRankSprite(995000.0f, 2), "Lx_Image/RankSprites/Rank/Rank_V+");
}

TEST(Const, DifficultyNamesAndColours) {
  const char* names[] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};
  const Rgba colours[] = {{0x96, 0xEB, 0x62, 255}, {0x2A, 0xAB, 0xFA, 255}, {0xFE, 0x6E, 0x20, 255},
                          {0xA7, 0x5B, 0xF5, 255}, {0xF0, 0x94, 0xC4, 255}, {0x14, 0x34, 0x4A, 255},
                          {0xDD, 0x00, 0xFF, 255}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Const::DiffStr(i), names[i]);
    EXPECT_EQ(Const::DiffIndex(names[i]), i);
    EXPECT_EQ(Const::DiffColor(i), colours[i]);
  }
  for (int bad : {-1, 7, 100}) {
    // An index outside 0 to 6 is no error: it gives a placeholder name and the same colour as
    // BOUNDLESS.
    EXPECT_EQ(Const::DiffStr(bad), "???");
    EXPECT_EQ(Const::DiffColor(bad), (Rgba{0x14, 0x34, 0x4A, 255}));
  }
  // Names are matched by exact case, and an unknown one gives -1.
  EXPECT_EQ(Const::DiffIndex("basic"), -1);
}

TEST(Const, InitialUnlockStates) {
  EXPECT_TRUE(Const::GetInitUnlockStateForSong(0));
  for (int t : {1, 2, 3, 4, -1}) EXPECT_FALSE(Const::GetInitUnlockStateForSong(t));
  // The first three difficulties start open and the other four closed, whatever the unlock type of
  // the song, even for -1.
  const std::array<bool, 7> expected = {true, true, true, false, false, false, false};
  for (int t : {0, 1, 2, 3, 4, -1}) EXPECT_EQ(Const::GetInitUnlockStateForLevels(t), expected);
}

TEST(Const, PicturePathsAndNames) {
  struct Case { std::string got, want; };
  // The calls run while the table is built, so the loop below only compares strings. FourDigits
  // pads but never cuts: 12345 keeps its five digits, and the minus sign of -1 comes on top of the
  // four.
  const Case cases[] = {
      {Const::GetClearStateSprite(false, 1), "Lx_Image/RankSprites/ClearState/ClearState_Fail"},
      {Const::GetClearStateSprite(true, 5), "Lx_Image/RankSprites/ClearState_Side/ClearState_Perfect"},
      {Const::GetClearStateSprite(false, 3), "Lx_Image/RankSprites/ClearState/ClearState_ClearHard"},
      {Const::GetClearStateSprite(false, 0), "Lx_Image/RankSprites/ClearState/none"},
      {Const::GetClearStateSprite(true, 6), "Lx_Image/RankSprites/ClearState_Side/none"},
      {Const::GetCurrencyItemSprite(ItemType::CoreEvent), "Lx_Image/Items/ItemWallet/item_core"},
      {Const::GetCurrencyItemSprite(ItemType::Disc), "Lx_Image/Items/ItemWallet/item_disc"},
      {Const::GetCurrencyItemSprite(ItemType::Song), "Lx_Image/Items/ItemWallet/item_unknown"},
      {Const::GetCustomizableItemSprite(ItemType::Nameplates, 7),
       "Lx_Image/CustomizableItems/Thumbnails/NamePlates/0007"},
      {Const::GetCustomizableItemSprite(ItemType::LaneGears, 12),
       "Lx_Image/CustomizableItems/Thumbnails/LaneGears/0012"},
      {Const::GetCustomizableItemSprite(ItemType::UserTitles2, 3),
       "Lx_Image/CustomizableItems/Thumbnails/UserTitle"},
      {Const::GetCustomizableItemSprite(ItemType::Core, 1),
       "Lx_Image/CustomizableItems/Thumbnails/item_unknown"},
      {Const::CurrencyStr(ItemType::TrialTicket), "item_trialticket"},
      {Const::CurrencyStr(ItemType::CoreEvent), "???"},
      {Const::ItemKindTextKey(ItemType::CoreEvent), "item_core"},
      {Const::ItemKindTextKey(ItemType::UserTitles1), "item_usertitles1"},
      {Const::ItemKindTextKey(ItemType::MusicPack), "item_unknown"},
      {FourDigits(12), "0012"},
      {FourDigits(12345), "12345"},
      {FourDigits(-1), "-0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace lx
