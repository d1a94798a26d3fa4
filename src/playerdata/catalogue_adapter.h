#pragma once
// Joins the player data with the loaded catalogue tables: the catalogue fields
// the player data reads, and the player's records seen through the catalogue's
// view interface.
#include <vector>

#include "catalogue/item_dt.h"
#include "catalogue/player_view_source.h"
#include "catalogue/shop_dt.h"
#include "catalogue/song_dt.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx {

PlayerCatalogue MakePlayerCatalogue(const Lx_SongDt& songs, const Lx_ItemDt& items);
std::vector<PlayerCatalogueMusicPack> MakeMusicPacks(const std::vector<ShopProduct>& MusicPacks);

// The player's current data as the views read it. Holds references: the records
// must outlive it (they live in the data-sync manager).
class UserDataViewSource : public PlayerViewSource {
 public:
  UserDataViewSource(const Lx_UserMainDt& main, const Lx_UserRecordDt& records) : main_(main), records_(records) {}

  std::optional<UnlockStateView> SongUnlock(const std::string& song_key) const override;
  std::optional<SongRecordView> SongRecord(const std::string& song_key) const override;
  std::optional<SongRecordView> LegacySongRecord(const std::string& song_key) const override;
  std::optional<UserItemView> OwnedItem(ItemType kind, const std::string& item_key) const override;

 private:
  const Lx_UserMainDt& main_;
  const Lx_UserRecordDt& records_;
};

}  // namespace lx
