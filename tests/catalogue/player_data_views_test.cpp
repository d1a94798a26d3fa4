/*
 * Checks the shipped catalogue tables against player data. The tables are loaded from the asset
 * sources and joined into a PlayerCatalogue, from which a player is built; a UserDataViewSource
 * then presents that player to the unlock and record lookups. Prices take a second path, where
 * PriceOfProduct asks the player about items through a callback. The expected numbers are facts of
 * the shipped data, so a change to those tables can call for a change here.
 */
#include <gtest/gtest.h>

#include "catalogue/const.h"
#include "catalogue/content_check.h"
#include "catalogue/price_calculator.h"
#include "playerdata/catalogue_adapter.h"
#include "catalogue/view_build.h"

namespace lx {
namespace {

struct Shipped {
  Lx_SongDt songs;
  Lx_ItemDt items;
  ShopProductDt shop;
  Shipped() {
    AssetRootList roots({std::filesystem::path(LX_ASSETS_SRC)});
    // EXPECT rather than ASSERT, because ASSERT returns from the function and gtest does not allow
    // that in a constructor.
    EXPECT_TRUE(songs.GetSongData(roots).ok());
    EXPECT_TRUE(items.GetItemData(roots).ok());
    EXPECT_TRUE(shop.LoadData(roots, false).ok());
  }
};

// The shipped tables joined with the player-data records.
TEST(PlayerDataViews, NewPlayerOwnsTheDefaultItemsAndFreeSongs) {
  Shipped t;
  PlayerCatalogue cat = MakePlayerCatalogue(t.songs, t.items);
  ASSERT_EQ(cat.songs.size(), 9u);
  EXPECT_EQ(cat.GetLevelConstant("0006", "MIRAGE"), 134.0f);
  EXPECT_EQ(cat.GetLevelConstant("0006", "BOUNDLESS"), 0.0f);

  Lx_UserMainDt player(100000000000, 1700000000000, cat);
  ASSERT_TRUE(player.profile && player.profile->itemOnUse);
  Lx_UserRecordDt no_records;
  UserDataViewSource source(player, no_records);
  // Every item a new player wears is one they own.
  for (const ItemKindInfo& kind : ItemKinds()) {
    int worn = player.profile->GetItemIndexOnUse(static_cast<int32_t>(kind.type));
    auto entry = source.OwnedItem(kind.type, FourDigits(worn));
    ASSERT_TRUE(entry.has_value()) << kind.member << " " << worn;
    // Default items carry 0, not the 1700000000000 passed to the constructor above.
    EXPECT_EQ(entry->open_time, 0);
  }
  // Free songs start unlocked; the others have no entry and show as locked.
  for (size_t i = 0; i < t.songs.Songs.size(); ++i) {
    UnlockStateView u = ResolveSongUnlock(&source, FourDigits(static_cast<int>(i)));
    EXPECT_EQ(u.is_unlocked, t.songs.Songs[i].unlock_type == 0) << i;
    // Holds for locked songs too: index 2 is open and index 3 (ABYSS) closed, whatever the song's
    // unlock_type.
    EXPECT_TRUE(LevelUnlockedAt(u, 2));
    EXPECT_FALSE(LevelUnlockedAt(u, 3));
  }
}

TEST(PlayerDataViews, RecordsAndPricesFromThePlayersData) {
  Shipped t;
  PlayerCatalogue cat = MakePlayerCatalogue(t.songs, t.items);
  Lx_UserMainDt player(100000000042, 1700000000000, cat);

  Lx_UserRecordDt records;
  LevelRecord r;
  r.best_score = 912345.0f;
  r.ex_score_max_minus = 40;
  r.trial_count = 2;
  r.clear_lamp = 3;
  records.gamePlayRecord.songs.set("0003", {}).levels.set("ABYSS", r);
  Legacy_SongRecord legacy;
  // levels, legacyRecord and its songs have to be emplaced before anything is set through them.
  legacy.levels.emplace();
  legacy.levels->set("ABYSS", {950000.0f, 90, 1, 1, 2});
  player.legacyRecord.emplace();
  player.legacyRecord->songs.emplace();
  player.legacyRecord->songs->set("0003", legacy);

  UserDataViewSource source(player, records);
  auto cur = source.SongRecord("0003");
  auto old = source.LegacySongRecord("0003");
  const int notes = t.songs.Songs[3].Level[3].note_count;
  LevelBest best = BestOfRecords(FindLevelRecord(cur, 3), FindLevelRecord(old, 3), notes);
  // Score and ex score are chosen separately: 950000 beats 912345 and comes from the legacy
  // record, while 40 below the maximum of 3 per note beats 90 and comes from the current one.
  EXPECT_EQ(best, (LevelBest{950000.0f, 3 * notes - 40, 3, 3}));
  EXPECT_EQ(BestOfRecords(FindLevelRecord(cur, 2), FindLevelRecord(old, 2), notes), LevelBest{});
  EXPECT_FALSE(source.SongRecord("0004").has_value());

  // The orbit pack (30 + 10 Core, 0.2 partial discount) before and after owning a song.
  auto packs = MakeMusicPacks(t.shop.MusicPacks);
  auto PriceForPlayer = [](const ShopProduct& p, const Lx_UserMainDt& who,
                           const std::vector<PlayerCatalogueMusicPack>& refs) {
    return PriceOfProduct(p, [&](int32_t type, int32_t value) {
      // The pack list lets the player resolve a pack inside a collection to its songs.
      return who.ItemUnobtainable(type, value, refs);
    });
  };
  const ShopProduct& pack = t.shop.MusicPacks[0];
  EXPECT_EQ(PriceForPlayer(pack, player, packs).price_value, 32);
  // Song 6 is the 10 Core part: the price was 40 * 0.8 = 32, and now only the 30 Core song is
  // left.
  player.UnlockItems({{0, 6}}, 0, 0, 1700000000001);
  ProductPrice after = PriceForPlayer(pack, player, packs);
  EXPECT_EQ(after.price_value, 30);  // one obtainable item: its plain price
  EXPECT_EQ(after.price_value_original, 30);
  // The overdrive collection holds the pack plus the owned song.
  const ShopProduct& overdrive = t.shop.MusicCollections[3];
  EXPECT_EQ(PriceForPlayer(overdrive, player, packs).price_value, 30);
  // Song 3 was the last one missing, and with it the pack inside the collection counts as obtained
  // as well.
  player.UnlockItems({{0, 3}}, 0, 0, 1700000000002);
  EXPECT_TRUE(PriceForPlayer(overdrive, player, packs).all_obtained);
}

}  // namespace
}  // namespace lx
