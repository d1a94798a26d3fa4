/*
 * Copies the loaded song, item and shop tables into the small catalogue structs, and answers view
 * queries from the player's main and record data. The builders walk whole tables once and return
 * values of their own. The view source looks up by key on each call and returns copies, or nullopt
 * where a section or entry is absent.
 */
#include "playerdata/catalogue_adapter.h"

namespace lx {

PlayerCatalogue MakePlayerCatalogue(const Lx_SongDt& songs, const Lx_ItemDt& items) {
  PlayerCatalogue c;
  c.songs.reserve(songs.Songs.size());
  // Adds one entry per table row, removed songs included, because GetLevelConstant uses the song
  // number as the position in this list. Skipping a row would shift every later song.
  for (const SongContent& s : songs.Songs) {
    PlayerCatalogueSong ps;
    ps.num = s.Num();
    ps.unlock_type = s.unlock_type;
    for (const LevelContent& l : s.Level) ps.levels.push_back({l.valid, l.p_level, l.note_count});
    c.songs.push_back(std::move(ps));
  }
  for (int i = 0; i < player::kItemCategoryCount; ++i) {
    auto cat = static_cast<player::ItemCategory>(i);
    // Both sides list the kinds under the same names; match by name, not by position.
    for (const ItemKindInfo& kind : ItemKinds()) {
      if (player::CategoryName(cat) != kind.member) continue;
      // A kind without a list leaves its category empty.
      if (const std::vector<Item>* list = items.ListOf(kind.type))
        for (const Item& it : *list) c.items[static_cast<size_t>(i)].push_back({it.num, it.init_open});
    }
  }
  return c;
}

std::vector<PlayerCatalogueMusicPack> MakeMusicPacks(const std::vector<ShopProduct>& MusicPacks) {
  std::vector<PlayerCatalogueMusicPack> out;
  out.reserve(MusicPacks.size());
  for (const ShopProduct& p : MusicPacks) {
    PlayerCatalogueMusicPack pack;
    for (const ShopProductItem& it : p.Items) pack.Items.push_back({it.item_type, it.item_value});
    out.push_back(std::move(pack));
  }
  return out;
}

namespace {
SongRecordView ToView(const lx::SongRecord& s) {
  SongRecordView v;
  for (const auto& [name, r] : s.levels)
    v.levels[name] = LevelRecordView{r.best_score, r.ex_score_max_minus, r.clear_count, r.trial_count, r.clear_lamp};
  return v;
}
}  // namespace

std::optional<UnlockStateView> UserDataViewSource::SongUnlock(const std::string& song_key) const {
  if (!main_.unlockState) return std::nullopt;
  const SongContentUnlockState* s = main_.unlockState->songs.find(song_key);
  if (!s) return std::nullopt;
  UnlockStateView v;
  v.is_unlocked = s->is_unlocked;
  v.loved = s->loved;
  // Only the flags are copied, in stored order, so a position here is still the level index.
  for (const auto& l : s->levels) v.levels.push_back(l.is_unlocked);
  return v;
}

std::optional<SongRecordView> UserDataViewSource::SongRecord(const std::string& song_key) const {
  const lx::SongRecord* s = records_.gamePlayRecord.songs.find(song_key);
  if (!s) return std::nullopt;
  return ToView(*s);
}

std::optional<SongRecordView> UserDataViewSource::LegacySongRecord(const std::string& song_key) const {
  // Both the legacy record and its song map are optional. A song without a level list counts as
  // having no record.
  if (!main_.legacyRecord || !main_.legacyRecord->songs) return std::nullopt;
  const Legacy_SongRecord* s = main_.legacyRecord->songs->find(song_key);
  if (!s || !s->levels) return std::nullopt;
  SongRecordView v;
  for (const auto& [name, r] : *s->levels)
    v.levels[name] = LevelRecordView{r.best_score, r.ex_score_max_minus, r.clear_count, r.trial_count, r.clear_lamp};
  return v;
}

std::optional<UserItemView> UserDataViewSource::OwnedItem(ItemType kind, const std::string& item_key) const {
  // Codes outside 10-14 and 20-24, such as songs or discs, have no category and end in nullopt.
  auto c = player::CategoryOfItemType(static_cast<int32_t>(kind));
  if (!c || !main_.items || !main_.items->Of(*c)) return std::nullopt;
  const Lx_UserItem* it = main_.items->Of(*c)->find(item_key);
  if (!it) return std::nullopt;
  return UserItemView{it->open_time, it->loved};
}

}  // namespace lx
