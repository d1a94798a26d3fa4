/*
 * Holds the rules that change a player's main record: merging stored songs and items with the
 * catalogue, moving wallet balances, applying purchases and rewards, and marking plays already
 * paid for. Purchase methods take the price as signed differences, apply them to the wallet, then
 * open the content, creating missing parts through the Ensure accessors. Songs and items are found
 * by the four-digit form of their number, and a merge rebuilds each map from the catalogue instead
 * of editing the stored one. PlayerEnv supplies the device identifier, the application version and
 * the achievement callback.
 */
#include "playerdata/user_main_dt.h"

#include <algorithm>
#include <limits>

#include "playerdata/player_env.h"

namespace lx {

using player::ItemCategory;

// Clamps in 64 bits before narrowing, so a sum past either bound sticks there: 2147483647 plus 5
// stays 2147483647. The 64-bit sum itself is not guarded, so b must stay near 32-bit size.
int32_t SaturatingAdd(int32_t a, int64_t b) {
  // b is at most a 32-bit value plus another, so the sum fits in 64 bits.
  int64_t s = static_cast<int64_t>(a) + b;
  s = std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(s);
}

// ---- profile ----

int32_t& Lx_UserOnUses::Field(ItemCategory c) {
  // Each case returns a reference to the member itself, so callers such as the JSON reader can
  // write through it. A value outside the cases ends at AccSkin.
  switch (c) {
    case ItemCategory::Illustrations: return Illustration;
    case ItemCategory::ProfileIcons: return ProfileIcon;
    case ItemCategory::Nameplates: return Nameplate;
    case ItemCategory::UserTitles1: return UserTitle1;
    case ItemCategory::UserTitles2: return UserTitle2;
    case ItemCategory::LaneGears: return LaneGear;
    case ItemCategory::Backgrounds: return Background;
    case ItemCategory::NoteSkins: return NoteSkin;
    case ItemCategory::ComboSkins: return ComboSkin;
    case ItemCategory::AccSkins: return AccSkin;
  }
  return AccSkin;
}

// Reuses the mutable overload so the category mapping exists once; the cast leads to no write,
// because the result is returned by value.
int32_t Lx_UserOnUses::Field(ItemCategory c) const { return const_cast<Lx_UserOnUses*>(this)->Field(c); }

int32_t Profile::GetItemIndexOnUse(int32_t item_type) const {
  // An unknown kind code, a profile without itemOnUse and a field holding 0 all give 0, so callers
  // cannot tell them apart.
  auto c = player::CategoryOfItemType(item_type);
  if (!c || !itemOnUse) return 0;
  return itemOnUse->Field(*c);
}

// ---- unlock states ----

bool InitialLevelUnlocked(int level_index) { return level_index >= 0 && level_index < 3; }

// Yields kLevelCount entries, of which indexes 0 to 2 are open and the rest closed.
std::vector<LevelContentUnlockState> InitialLevelList() {
  std::vector<LevelContentUnlockState> levels(player::kLevelCount);
  for (int i = 0; i < player::kLevelCount; ++i) levels[static_cast<size_t>(i)].is_unlocked = InitialLevelUnlocked(i);
  return levels;
}

Json LevelContentUnlockState::ConvertToDic() const {
  Json j = Json::object();
  j["is_unlocked"] = is_unlocked;
  return j;
}

SongContentUnlockState SongContentUnlockState::Initial(bool unlocked) {
  SongContentUnlockState s;
  s.is_unlocked = unlocked;
  s.loved = false;
  s.levels = InitialLevelList();
  return s;
}

Json SongContentUnlockState::ConvertToDic() const {
  Json j = Json::object();
  j["is_unlocked"] = is_unlocked;
  j["loved"] = loved;
  Json lv = Json::object();
  // Keys are list positions, so a two-level list gives "0" and "1". SongUnlockJson writes the same
  // levels as an array, so the two forms are not interchangeable.
  for (size_t i = 0; i < levels.size(); ++i) lv[std::to_string(i)] = levels[i].ConvertToDic();
  j["levels"] = std::move(lv);
  return j;
}

// A song without an entry counts as locked, the same as an entry whose flag is false.
bool ContentUnlockState::CheckUnlockedSongForTargetKey(const std::string& key) const {
  const SongContentUnlockState* s = songs.find(key);
  return s && s->is_unlocked;
}

// A stored entry wins over the catalogue's unlock type, so a free song stored as locked stays
// locked. A song that is neither stored nor free gets no entry at all, which later lookups read as
// locked.
SongUnlockMap ContentUnlockState::UserSongList(const std::vector<PlayerCatalogueSong>& songContents,
                                               const SongUnlockMap* userSongs) {
  SongUnlockMap out;
  for (const PlayerCatalogueSong& song : songContents) {
    if (song.num < 0) continue;  // a number that did not parse matches nothing
    std::string key = player::FourDigitKey(song.num);
    if (userSongs) {
      if (const SongContentUnlockState* stored = userSongs->find(key)) {
        out.set(key, *stored);
        continue;
      }
    }
    if (song.unlock_type == player::kUnlockFree) out.set(key, SongContentUnlockState::Initial(true));
  }
  return out;
}

// ---- items ----

Json Lx_UserItem::ConvertToDic() const {
  Json j = Json::object();
  j["open_time"] = open_time;
  j["loved"] = loved;
  return j;
}

std::optional<UserItemMap>& Lx_UserItemsDt::Of(ItemCategory c) {
  switch (c) {
    case ItemCategory::Illustrations: return Illustrations;
    case ItemCategory::ProfileIcons: return ProfileIcons;
    case ItemCategory::Nameplates: return Nameplates;
    case ItemCategory::UserTitles1: return UserTitles1;
    case ItemCategory::UserTitles2: return UserTitles2;
    case ItemCategory::LaneGears: return LaneGears;
    case ItemCategory::Backgrounds: return Backgrounds;
    case ItemCategory::NoteSkins: return NoteSkins;
    case ItemCategory::ComboSkins: return ComboSkins;
    case ItemCategory::AccSkins: return AccSkins;
  }
  return AccSkins;
}

const std::optional<UserItemMap>& Lx_UserItemsDt::Of(ItemCategory c) const {
  return const_cast<Lx_UserItemsDt*>(this)->Of(c);
}

// Follows the same merge as UserSongList, but uses item.num directly as the key and skips no entry
// for its number. An item open from the start gets open_time 0, which IsItemOpened accepts as
// open; a stored item keeps its own time and loved flag.
UserItemMap Lx_UserItemsDt::UserItemList(const std::vector<PlayerCatalogueItem>& items, const UserItemMap* userItems) {
  UserItemMap out;
  for (const PlayerCatalogueItem& item : items) {
    if (userItems) {
      if (const Lx_UserItem* stored = userItems->find(item.num)) {
        out.set(item.num, *stored);
        continue;
      }
    }
    if (item.init_open) out.set(item.num, Lx_UserItem{0, false});
  }
  return out;
}

// Relies on category values running from 0 to kItemCategoryCount - 1. Every category in that range
// comes out as a present map, possibly empty; a null stored category is merged as if nothing had
// been stored for it.
Lx_UserItemsDt Lx_UserItemsDt::FromCatalogue(const PlayerCatalogue& catalogue, const Lx_UserItemsDt* stored) {
  Lx_UserItemsDt out;
  for (int i = 0; i < player::kItemCategoryCount; ++i) {
    auto c = static_cast<ItemCategory>(i);
    const UserItemMap* user = nullptr;
    if (stored && stored->Of(c)) user = &*stored->Of(c);
    out.Of(c) = UserItemList(catalogue.ItemsOf(c), user);
  }
  return out;
}

// ---- wallet ----

namespace {
// Spends `amount` (> 0) Core, event Core first.
void SpendFromWallet(Wallet& w, int64_t amount) {
  // If event Core covers the amount, core is untouched; otherwise the shortfall comes off core,
  // which may drop below zero. With core 100 and core_ev 30, spending 50 adds 30 - 50 = -20 to
  // core, leaving 80 and 0.
  if (w.core_ev >= amount) {
    w.core_ev = static_cast<int32_t>(w.core_ev - amount);
  } else {
    // Must come before core_ev is cleared, since the shortfall is computed from it.
    w.core = SaturatingAdd(w.core, static_cast<int64_t>(w.core_ev) - amount);
    w.core_ev = 0;
  }
}
}  // namespace

// Widening before the negation matters: the lowest 32-bit value has no positive 32-bit
// counterpart. Zero changes nothing.
void Wallet::UpdateCores(int32_t value) {
  if (value > 0) core = SaturatingAdd(core, value);
  else if (value < 0) SpendFromWallet(*this, -static_cast<int64_t>(value));
}

// A negative value takes the same path as in UpdateCores, so it can reach core once event Core
// runs out.
void Wallet::UpdateEventCores(int32_t value) {
  if (value > 0) core_ev = SaturatingAdd(core_ev, value);
  else if (value < 0) SpendFromWallet(*this, -static_cast<int64_t>(value));
}

void Wallet::SpendCores(int32_t value) {
  if (value > 0) SpendFromWallet(*this, value);
}

// Reports by current balance, not by crossing: every call made at or above a threshold reports it
// again, even with value 0. At 6,000 Disc the 5,000 and 1,000 achievements are sent and the 10,000
// one is not.
void Wallet::UpdateDiscs(int32_t value) {
  disc = SaturatingAdd(disc, value);
  const PlayerEnv& env = PlayerEnv::Instance();
  if (!env.report_achievement) return;
  // The order must match disc_achievement_ids, because one index selects both the threshold and
  // the identifier.
  static constexpr int32_t kThresholds[3] = {10000, 5000, 1000};
  for (int i = 0; i < 3; ++i)
    if (disc >= kThresholds[i]) env.report_achievement(env.disc_achievement_ids[static_cast<size_t>(i)], 100.0);
}

Json Wallet::Dic() const {
  Json j = Json::object();
  j["core"] = core;
  j["disc"] = disc;
  j["trialticket"] = trialticket;
  j["adpoint"] = adpoint;
  j["core_ev"] = core_ev;
  return j;
}

// ---- postbox ----

std::string Postbox::GetMessage(std::string_view lang) const {
  // Any code other than KR or JP selects English. If the selected text is null the result is an
  // empty string; there is no second fallback from KR or JP to English.
  const std::optional<std::string>* m = &MessageEN;
  if (lang == "KR") m = &MessageKR;
  else if (lang == "JP") m = &MessageJP;
  return m->value_or(std::string());
}

// ---- main record ----

Lx_UserMainDt::Lx_UserMainDt(int64_t potential_code, int64_t unix)
    : Lx_UserMainDt(potential_code, unix, *PlayerCatalogue::Current()) {}

// Passes no stored maps to the merges, so the record starts with just the free songs and the items
// open from the start. rewardedPlays stays null until the first mark.
Lx_UserMainDt::Lx_UserMainDt(int64_t potential_code, int64_t unix, const PlayerCatalogue& catalogue) {
  Profile p;
  // The ID is set before the name, which is cut from it. The min keeps substr from throwing if the
  // ID is shorter than nine characters.
  p.playerID = player::TwelveDigitId(potential_code);
  // The name shows the ID from its tenth character on: the last three digits.
  p.username = "Researcher #" + p.playerID->substr(std::min<size_t>(9, p.playerID->size()));
  Lx_UserOnUses uses;
  uses.ProfileIcon = 6;
  uses.UserTitle1 = 1;
  uses.Background = 1;
  p.itemOnUse = uses;
  profile = std::move(p);

  ContentUnlockState u;
  u.songs = ContentUnlockState::UserSongList(catalogue.songs, nullptr);
  unlockState = std::move(u);
  items = Lx_UserItemsDt::FromCatalogue(catalogue, nullptr);
  rating = 0;
  recentTimestamp = unix;
  recentDevice = PlayerEnv::Instance().device_id;
  appVersion = "0.0.0.0";
  legacyRecord = Legacy_GamePlayRecord{};
  wallet = Wallet{};
  postbox = OrderedMap<Postbox>{};
}

// Current() has to yield a catalogue, because the result is dereferenced at once.
void Lx_UserMainDt::InitNewUserMainData() { InitNewUserMainData(*PlayerCatalogue::Current()); }

// Differs from the new player's constructor in leaving the name, ID and items in use null, setting
// the timestamp to zero and recording the running application version.
void Lx_UserMainDt::InitNewUserMainData(const PlayerCatalogue& catalogue) {
  profile = Profile{};
  ContentUnlockState u;
  u.songs = ContentUnlockState::UserSongList(catalogue.songs, nullptr);
  unlockState = std::move(u);
  items = Lx_UserItemsDt::FromCatalogue(catalogue, nullptr);
  rating = 0;
  recentTimestamp = 0;
  recentDevice = PlayerEnv::Instance().device_id;
  appVersion = PlayerEnv::Instance().app_version;
  legacyRecord = Legacy_GamePlayRecord{};
  wallet = Wallet{};
  postbox = OrderedMap<Postbox>{};
}

void Lx_UserMainDt::UpdateNewContentsForUserMainData() { UpdateNewContentsForUserMainData(*PlayerCatalogue::Current()); }

// Both merges read the old maps while building new ones, and the old parts are replaced only once
// the results are complete. Running it again with the same catalogue changes nothing.
void Lx_UserMainDt::UpdateNewContentsForUserMainData(const PlayerCatalogue& catalogue) {
  ContentUnlockState merged;
  merged.songs = ContentUnlockState::UserSongList(catalogue.songs, unlockState ? &unlockState->songs : nullptr);
  unlockState = std::move(merged);
  items = Lx_UserItemsDt::FromCatalogue(catalogue, items ? &*items : nullptr);
}

// Leaves appVersion as it was; only the time and the device are stamped.
void Lx_UserMainDt::UpdateTimestampAndDeviceInfo(int64_t unix) {
  recentTimestamp = unix;
  recentDevice = PlayerEnv::Instance().device_id;
}

// The reference points into the optional, so it is valid until wallet is reset or the record goes
// away; creating other parts does not disturb it.
Wallet& Lx_UserMainDt::EnsureWallet() {
  if (!wallet) wallet = Wallet{};
  return *wallet;
}

ContentUnlockState& Lx_UserMainDt::EnsureUnlockState() {
  if (!unlockState) unlockState = ContentUnlockState{};
  return *unlockState;
}

// Creates up to two levels: the whole items part, then the map of this one category. The other
// categories stay null.
UserItemMap& Lx_UserMainDt::EnsureItems(ItemCategory c) {
  if (!items) items = Lx_UserItemsDt{};
  auto& m = items->Of(c);
  if (!m) m = UserItemMap{};
  return *m;
}

// The differences are signed, so a price of 300 Core is passed as -300 and drawn from event Core
// first. Repeating a call opens nothing new but applies the differences again.
void Lx_UserMainDt::UnlockSongs(const std::vector<int32_t>& songs, int32_t core_difference, int32_t disc_difference) {
  Wallet& w = EnsureWallet();
  w.UpdateCores(core_difference);
  w.UpdateDiscs(disc_difference);
  SongUnlockMap& map = EnsureUnlockState().songs;
  for (int32_t num : songs) {
    if (num < 0) continue;
    std::string key = player::FourDigitKey(num);
    // An existing entry changes only its own flag and keeps loved and its levels; a new one starts
    // with the initial level list.
    if (SongContentUnlockState* s = map.find(key)) s->is_unlocked = true;
    else map.set(key, SongContentUnlockState::Initial(true));  // the cloud update writes the whole entry
  }
}

void Lx_UserMainDt::UnlockLevels(int32_t song_index_num, const std::vector<int32_t>& targetLevels,
                                 int32_t core_difference, int32_t disc_difference) {
  Wallet& w = EnsureWallet();
  w.UpdateCores(core_difference);
  w.UpdateDiscs(disc_difference);
  if (song_index_num < 0) return;
  SongUnlockMap& map = EnsureUnlockState().songs;
  std::string key = player::FourDigitKey(song_index_num);
  SongContentUnlockState* s = map.find(key);
  // A level bought for a song with no entry (a locked song's trial) gets a locked
  // song entry to hold it, matching what the cloud update writes.
  if (!s) s = &map.set(key, SongContentUnlockState::Initial(false));
  // Level numbers outside 0 to kLevelCount - 1 are skipped, which also bounds how far the list
  // below can grow.
  for (int32_t lv : targetLevels) {
    if (lv < 0 || lv >= player::kLevelCount) continue;
    // A stored list may be shorter than the catalogue's level count. For lv 4 and two stored
    // levels, this appends index 2 as open and 3 and 4 as closed, and then 4 is opened. The size
    // is read before the push, so it equals the new slot's index.
    while (s->levels.size() <= static_cast<size_t>(lv))
      s->levels.push_back(LevelContentUnlockState{InitialLevelUnlocked(static_cast<int>(s->levels.size()))});
    s->levels[static_cast<size_t>(lv)].is_unlocked = true;
  }
}

// Overwrites the time even if the item was already open, but keeps its loved flag.
void Lx_UserMainDt::SetItemOpen(UserItemMap& dict, const std::string& key, int64_t timestamp) {
  if (Lx_UserItem* it = dict.find(key)) it->open_time = timestamp;
  else dict.set(key, Lx_UserItem{timestamp, false});
}

// Applies the price first and then the rewards in list order. A repeated currency reward adds up,
// while a repeated song or item leaves a single entry.
void Lx_UserMainDt::UnlockItems(const std::vector<Rewards>& products, int32_t core_difference, int32_t disc_difference,
                                int64_t unix_time) {
  Wallet& w = EnsureWallet();
  w.UpdateCores(core_difference);
  w.UpdateDiscs(disc_difference);
  for (const Rewards& r : products) {
    switch (r.rewardtype) {
      case player::kItemSong: {
        if (r.rewardvalue < 0) break;
        SongUnlockMap& map = EnsureUnlockState().songs;
        std::string key = player::FourDigitKey(r.rewardvalue);
        if (SongContentUnlockState* s = map.find(key)) s->is_unlocked = true;
        else map.set(key, SongContentUnlockState::Initial(true));
        break;
      }
      // Currency rewards go straight to their field: a negative core value here would lower core
      // without drawing on event Core, and Disc added here reports no achievement.
      case player::kItemCore: w.core = SaturatingAdd(w.core, r.rewardvalue); break;
      case player::kItemDisc: w.disc = SaturatingAdd(w.disc, r.rewardvalue); break;
      case player::kItemTrialTicket: w.trialticket = SaturatingAdd(w.trialticket, r.rewardvalue); break;
      case player::kItemAdPoint: w.adpoint = SaturatingAdd(w.adpoint, r.rewardvalue); break;
      case player::kItemCoreEvent: w.core_ev = SaturatingAdd(w.core_ev, r.rewardvalue); break;
      default: {
        // Kinds without an item category are ignored, which is how a reward switched off by
        // DeactivateRewards (type -1) passes through without effect.
        auto c = player::CategoryOfItemType(r.rewardtype);
        if (!c || r.rewardvalue < 0) break;
        SetItemOpen(EnsureItems(*c), player::FourDigitKey(r.rewardvalue), unix_time);
        break;
      }
    }
  }
}

// Widens before negating so that the lowest count cannot overflow. A negative count adds tickets.
void Lx_UserMainDt::SpendTrialTicket(int32_t count) {
  Wallet& w = EnsureWallet();
  w.trialticket = SaturatingAdd(w.trialticket, -static_cast<int64_t>(count));
}

// Sorting as text puts the oldest first, as ids begin with their time. With 64 marks it names one
// key; with 66 it names three, leaving 63 so that the new mark makes 64.
std::vector<std::string> Lx_UserMainDt::RewardMarksToDrop() const {
  std::vector<std::string> keys;
  if (!rewardedPlays || rewardedPlays->size() < kRewardedPlaysKept) return keys;
  for (const auto& [k, v] : *rewardedPlays) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  keys.resize(rewardedPlays->size() - kRewardedPlaysKept + 1);
  return keys;
}

void Lx_UserMainDt::MarkPlayRewarded(const std::string& play_id, int64_t ms) {
  // The keys are copies, so erasing from the map does not disturb the loop. The list is empty when
  // rewardedPlays is null, so nothing is dereferenced before the emplace below.
  for (const std::string& k : RewardMarksToDrop()) rewardedPlays->erase(k);
  if (!rewardedPlays) rewardedPlays.emplace();
  rewardedPlays->set(play_id, ms);
}

// A negative open_time means present but not opened; zero counts as opened.
bool Lx_UserMainDt::IsItemOpened(const UserItemMap* dict, const std::string& key) {
  if (!dict) return false;
  const Lx_UserItem* it = dict->find(key);
  return it && it->open_time >= 0;
}

// True means there is nothing left to buy: the content is already owned, or the kind or number is
// invalid. Currencies can be obtained repeatedly, so they give false for any value that is not
// negative.
bool Lx_UserMainDt::ItemUnobtainable(int32_t item_type, int32_t item_value,
                                     const std::vector<PlayerCatalogueMusicPack>& MusicPacksRef) const {
  if (item_value < 0) return true;
  switch (item_type) {
    case player::kItemSong:
      return unlockState && unlockState->CheckUnlockedSongForTargetKey(player::FourDigitKey(item_value));
    case player::kItemCore:
    case player::kItemDisc:
    case player::kItemTrialTicket:
    case player::kItemAdPoint:
    case player::kItemCoreEvent:
      return false;
    case player::kItemMusicPack:
      // A pack the list does not hold cannot be bought.
      if (static_cast<size_t>(item_value) >= MusicPacksRef.size()) return true;
      return MusicPackUnobtainable(MusicPacksRef[static_cast<size_t>(item_value)]);
    default: {
      auto c = player::CategoryOfItemType(item_type);
      if (!c) return true;
      // A missing items part or category becomes a null map, which IsItemOpened reads as not
      // opened, so the item can still be obtained.
      const UserItemMap* dict = items && items->Of(*c) ? &*items->Of(*c) : nullptr;
      return IsItemOpened(dict, player::FourDigitKey(item_value));
    }
  }
}

// Only the songs in a pack decide. One song that is locked or has no entry makes the pack
// obtainable; a pack without songs leaves result true and so counts as unobtainable.
bool Lx_UserMainDt::MusicPackUnobtainable(const PlayerCatalogueMusicPack& MusicPackRef) const {
  bool result = true;
  for (const PlayerCatalogueProductItem& item : MusicPackRef.Items) {
    if (item.item_type != player::kItemSong) continue;
    const SongContentUnlockState* s =
        unlockState && item.item_value >= 0 ? unlockState->songs.find(player::FourDigitKey(item.item_value)) : nullptr;
    if (!s) return false;
    result = result && s->is_unlocked;
    if (!result) return false;
  }
  return result;
}

}  // namespace lx
