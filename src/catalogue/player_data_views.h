#pragma once
// The catalogue joined with the real player records: the view source over Lx_UserMainDt and
// Lx_UserRecordDt, the catalogue digest the player data reads, and product prices for a
// player.
#include <vector>

#include "catalogue/item_dt.h"
#include "catalogue/player_view_source.h"
#include "catalogue/price_calculator.h"
#include "catalogue/shop_dt.h"
#include "catalogue/song_dt.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx {

// Either record may be null (not loaded yet): the views are then locked and unplayed.
class UserDataViewSource : public PlayerViewSource {
 public:
  UserDataViewSource(const Lx_UserMainDt* main, const Lx_UserRecordDt* records)
      : main_(main), records_(records) {}

  std::optional<UnlockStateView> SongUnlock(const std::string& song_key) const override;
  std::optional<SongRecordView> SongRecord(const std::string& song_key) const override;
  std::optional<SongRecordView> LegacySongRecord(const std::string& song_key) const override;
  std::optional<UserItemView> OwnedItem(ItemType kind, const std::string& item_key) const override;

 private:
  const Lx_UserMainDt* main_;
  const Lx_UserRecordDt* records_;
};

// What the player data needs to know of the catalogues (set once at boot).
PlayerCatalogue MakePlayerCatalogue(const Lx_SongDt& songs, const Lx_ItemDt& items);
std::vector<PlayerCatalogueMusicPack> MakePlayerMusicPacks(const ShopProductDt& shop);

// The price a player pays for a product (items the player can no longer get drop out).
ProductPrice PriceForPlayer(const ShopProduct& product, const Lx_UserMainDt& player,
                            const std::vector<PlayerCatalogueMusicPack>& packs);

}  // namespace lx
