/*
 * Translates between the stored player records and the loaded catalogue. The view source copies
 * values out on each call, so a view does not follow later changes, and it returns nullopt when
 * the record or entry is absent. The digest functions copy songs, items and packs the other way,
 * and PriceForPlayer prices a product against the player's records.
 */
#include "catalogue/player_data_views.h"

namespace lx {

std::optional<UnlockStateView> UserDataViewSource::SongUnlock(const std::string& song_key) const {
  if (main_ == nullptr || !main_->unlockState) return std::nullopt;
  const SongContentUnlockState* s = main_->unlockState->songs.find(song_key);
  if (s == nullptr) return std::nullopt;
  UnlockStateView v;
  v.is_unlocked = s->is_unlocked;
  v.loved = s->loved;
  for (const auto& lv : s->levels) v.levels.push_back(lv.is_unlocked);
  return v;
}

std::optional<SongRecordView> UserDataViewSource::SongRecord(const std::string& song_key) const {
  if (records_ == nullptr) return std::nullopt;
  const ::lx::SongRecord* s = records_->gamePlayRecord.songs.find(song_key);
  if (s == nullptr) return std::nullopt;
  SongRecordView v;
  for (const auto& [name, r] : s->levels) {
    // Filled by position, so this order must match the fields of LevelRecordView; swapping two of
    // the integers would still compile.
    v.levels[name] = {r.best_score, r.ex_score_max_minus, r.clear_count, r.trial_count, r.clear_lamp};
  }
  return v;
}

std::optional<SongRecordView> UserDataViewSource::LegacySongRecord(const std::string& song_key) const {
  if (main_ == nullptr || !main_->legacyRecord || !main_->legacyRecord->songs) return std::nullopt;
  const Legacy_SongRecord* s = main_->legacyRecord->songs->find(song_key);
  if (s == nullptr) return std::nullopt;
  SongRecordView v;
  // A song that is present without a level map yields an empty view, not nullopt.
  if (s->levels) {
    for (const auto& [name, r] : *s->levels) {
      v.levels[name] = {r.best_score, r.ex_score_max_minus, r.clear_count, r.trial_count, r.clear_lamp};
    }
  }
  return v;
}

// A kind without a player category, a category with no stored map and an item not in the map all
// give the same nullopt.
std::optional<UserItemView> UserDataViewSource::OwnedItem(ItemType kind, const std::string& item_key) const {
  if (main_ == nullptr || !main_->items) return std::nullopt;
  auto category = player::CategoryOfItemType(static_cast<int32_t>(kind));
  if (!category) return std::nullopt;
  const auto& map = main_->items->Of(*category);
  if (!map) return std::nullopt;
  const Lx_UserItem* it = map->find(item_key);
  if (it == nullptr) return std::nullopt;
  return UserItemView{it->open_time, it->loved};
}

PlayerCatalogue MakePlayerCatalogue(const Lx_SongDt& songs, const Lx_ItemDt& items) {
  PlayerCatalogue c;
  // Songs and levels keep catalogue order, invalid levels included, so positions in the digest
  // match those in the catalogue.
  for (const SongContent& s : songs.Songs) {
    PlayerCatalogueSong ps;
    ps.num = s.Num();
    ps.unlock_type = s.unlock_type;
    for (const LevelContent& lv : s.Level) ps.levels.push_back({lv.valid, lv.p_level, lv.note_count});
    c.songs.push_back(std::move(ps));
  }
  for (const ItemKindInfo& kind : ItemKinds()) {
    auto category = player::CategoryOfItemType(static_cast<int32_t>(kind.type));
    if (!category) continue;
    auto& out = c.items[static_cast<size_t>(*category)];
    for (const Item& it : *items.ListOf(kind.type)) out.push_back({it.num, it.init_open});
  }
  return c;
}

std::vector<PlayerCatalogueMusicPack> MakePlayerMusicPacks(const ShopProductDt& shop) {
  std::vector<PlayerCatalogueMusicPack> packs;
  // A pack without items still gets an entry, which keeps pack positions equal to those in
  // MusicPacks.
  for (const ShopProduct& p : shop.MusicPacks) {
    PlayerCatalogueMusicPack pack;
    for (const auto& it : p.Items) pack.Items.push_back({it.item_type, it.item_value});
    packs.push_back(std::move(pack));
  }
  return packs;
}

ProductPrice PriceForPlayer(const ShopProduct& product, const Lx_UserMainDt& player,
                            const std::vector<PlayerCatalogueMusicPack>& packs) {
  // Capturing by reference is enough because PriceOfProduct only calls the function and does not
  // keep it.
  return PriceOfProduct(product, [&](int32_t type, int32_t value) {
    return player.ItemUnobtainable(type, value, packs);
  });
}

}  // namespace lx
