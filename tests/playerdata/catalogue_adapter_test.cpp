/*
 * Checks the player data code against the game's real song, item and shop tables instead of
 * made-up ones. The fixture loads the tables from the source tree and builds a PlayerCatalogue
 * from the songs and items. The tests then create a new player from that catalogue and compare
 * unlocked songs, owned items and level constants with the tables themselves, so they hold when
 * table content changes. The last test looks at the same data through UserDataViewSource.
 */
#include <gtest/gtest.h>

#include "platform/asset_path.h"
#include "playerdata/catalogue_adapter.h"

namespace lx {
namespace {

// The shipped tables, read the way the game reads them at boot.
class ShippedCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetRootList roots({std::filesystem::path(LX_SOURCE_DIR) / "assets"});
    ASSERT_TRUE(songs.GetSongData(roots).ok());
    ASSERT_TRUE(items.GetItemData(roots).ok());
    shop.LoadData(roots, true);
    // Has to follow the two loads above, since it is built from their content.
    cat = MakePlayerCatalogue(songs, items);
  }
  Lx_SongDt songs;
  Lx_ItemDt items;
  ShopProductDt shop;
  PlayerCatalogue cat;
};

TEST_F(ShippedCatalogue, NewPlayerGetsTheFreeSongsAndStartingItems) {
  ASSERT_EQ(cat.songs.size(), songs.Songs.size());
  Lx_UserMainDt d(100000000000, 0, cat);
  std::vector<std::string> keys;
  for (const auto& [k, s] : d.unlockState->songs) keys.push_back(k);
  std::vector<std::string> want;
  for (const SongContent& s : songs.Songs)
    if (s.unlock_type == 0) want.push_back(player::FourDigitKey(s.Num()));
  // The vectors are compared in order, so the unlocked songs must come in the same order as the
  // table.
  EXPECT_EQ(keys, want);
  // Without this, two empty lists would pass as equal.
  EXPECT_FALSE(want.empty());
  // What a new player wears is owned from the start.
  const Lx_UserOnUses& on = *d.profile->itemOnUse;
  EXPECT_TRUE(Lx_UserMainDt::IsItemOpened(&*d.items->ProfileIcons, player::FourDigitKey(on.ProfileIcon)));
  EXPECT_TRUE(Lx_UserMainDt::IsItemOpened(&*d.items->UserTitles1, player::FourDigitKey(on.UserTitle1)));
  EXPECT_TRUE(Lx_UserMainDt::IsItemOpened(&*d.items->Backgrounds, player::FourDigitKey(on.Background)));
}

TEST_F(ShippedCatalogue, LevelConstantsAgreeWithTheCatalogueExceptForRemovedSongs) {
  for (size_t i = 0; i < songs.Songs.size(); ++i) {
    // The position in the song table is used as the key, so song 12 is looked up as "0012".
    std::string key = player::FourDigitKey(static_cast<int64_t>(i));
    for (int lv = 0; lv < 7; ++lv) {
      std::string name = player::DiffStr(lv);
      // A removed song must give 0 in the player catalogue even where the song table still has a
      // constant.
      float want = songs.Songs[i].IsRemovedType() ? 0.0f : songs.GetLevelConstant(key, name);
      EXPECT_EQ(cat.GetLevelConstant(key, name), want) << key << " " << name;
    }
  }
  EXPECT_EQ(cat.GetLevelConstant("9999", "BASIC"), 0.0f);
}

TEST_F(ShippedCatalogue, ViewSourceShowsThePlayersRecords) {
  Lx_UserMainDt d(1, 0, cat);
  Lx_UserRecordDt r;
  // Gives the player one record, for song "0000" at BASIC, whose last number is the clear lamp of
  // 4 read back below.
  GamePlayRecordManager::MergePlayRecord(r, "0000", "BASIC", LevelRecord{950000, 12, 1, 1, 4}, "u", 0);
  UserDataViewSource view(d, r);
  auto unlock = view.SongUnlock("0000");
  ASSERT_TRUE(unlock);
  EXPECT_TRUE(unlock->is_unlocked);
  EXPECT_EQ(unlock->levels, (std::vector<bool>{true, true, true, false, false, false, false}));
  auto rec = view.SongRecord("0000");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->levels.at("BASIC").clear_lamp, 4);
  // Songs without a record give an empty result, not a record of zeros.
  EXPECT_FALSE(view.SongRecord("0001"));
  EXPECT_FALSE(view.LegacySongRecord("0000"));
  auto icon = view.OwnedItem(ItemType::ProfileIcons, "0006");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->open_time, 0);
  EXPECT_FALSE(view.OwnedItem(ItemType::Core, "0000"));

  // Music packs of the shop feed the unobtainable check.
  auto packs = MakeMusicPacks(shop.MusicPacks);
  ASSERT_EQ(packs.size(), shop.MusicPacks.size());
  // Asking by pack number must give the same answer as asking about the pack itself.
  for (size_t p = 0; p < packs.size(); ++p)
    EXPECT_EQ(d.ItemUnobtainable(50, static_cast<int32_t>(p), packs), d.MusicPackUnobtainable(packs[p]));
}

}  // namespace
}  // namespace lx
