#pragma once
// The player's main data record: profile, unlocks, owned items, rating, wallet.
// Its JSON form is the body of the local main-data file and of the cloud copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.h"
#include "platform/result.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/keys.h"
#include "playerdata/ordered_map.h"

namespace lx {

using Json = nlohmann::ordered_json;

struct Lx_UserOnUses {
  int32_t Illustration = 0;
  int32_t ProfileIcon = 0;
  int32_t Nameplate = 0;
  int32_t UserTitle1 = 0;
  int32_t UserTitle2 = 0;
  int32_t LaneGear = 0;
  int32_t Background = 0;
  int32_t NoteSkin = 0;
  int32_t ComboSkin = 0;
  int32_t AccSkin = 0;

  int32_t& Field(player::ItemCategory c);
  int32_t Field(player::ItemCategory c) const;
  bool operator==(const Lx_UserOnUses&) const = default;
};

struct Profile {
  std::optional<std::string> username;
  std::optional<std::string> playerID;
  std::optional<Lx_UserOnUses> itemOnUse;

  // The item in use for an item kind code (10-14, 20-24); 0 for any other code.
  int32_t GetItemIndexOnUse(int32_t item_type) const;
  bool operator==(const Profile&) const = default;
};

struct LevelContentUnlockState {
  bool is_unlocked = false;

  void OpenLevelContent(bool open) { is_unlocked = open; }
  Json ConvertToDic() const;
  bool operator==(const LevelContentUnlockState&) const = default;
};

struct SongContentUnlockState {
  bool is_unlocked = false;
  bool loved = false;
  std::vector<LevelContentUnlockState> levels;

  void OpenSongContent(bool open) { is_unlocked = open; }
  // "levels" becomes a map "0", "1", ... as the cloud store keeps it.
  Json ConvertToDic() const;
  // A new entry with the initial level list (BASIC..ADVANCED open).
  static SongContentUnlockState Initial(bool unlocked);
  bool operator==(const SongContentUnlockState&) const = default;
};

// Initial level flags: BASIC, NORMAL, ADVANCED open; the rest closed.
bool InitialLevelUnlocked(int level_index);
std::vector<LevelContentUnlockState> InitialLevelList();

using SongUnlockMap = OrderedMap<SongContentUnlockState>;

struct ContentUnlockState {
  SongUnlockMap songs;

  bool CheckUnlockedSongForTargetKey(const std::string& key) const;
  // Catalogue merge: catalogue order, stored entries copied, free songs added,
  // songs the catalogue no longer lists dropped.
  static SongUnlockMap UserSongList(const std::vector<PlayerCatalogueSong>& songContents,
                                    const SongUnlockMap* userSongs);
  bool operator==(const ContentUnlockState&) const = default;
};

struct Lx_UserItem {
  int64_t open_time = 0;
  bool loved = false;

  Json ConvertToDic() const;
  bool operator==(const Lx_UserItem&) const = default;
};

using UserItemMap = OrderedMap<Lx_UserItem>;

struct Lx_UserItemsDt {
  std::optional<UserItemMap> Illustrations;
  std::optional<UserItemMap> ProfileIcons;
  std::optional<UserItemMap> Nameplates;
  std::optional<UserItemMap> UserTitles1;
  std::optional<UserItemMap> UserTitles2;
  std::optional<UserItemMap> LaneGears;
  std::optional<UserItemMap> Backgrounds;
  std::optional<UserItemMap> NoteSkins;
  std::optional<UserItemMap> ComboSkins;
  std::optional<UserItemMap> AccSkins;

  std::optional<UserItemMap>& Of(player::ItemCategory c);
  const std::optional<UserItemMap>& Of(player::ItemCategory c) const;

  // Catalogue merge for one category.
  static UserItemMap UserItemList(const std::vector<PlayerCatalogueItem>& items, const UserItemMap* userItems);
  // Every category merged with the catalogue (no stored maps: a new player's set).
  static Lx_UserItemsDt FromCatalogue(const PlayerCatalogue& catalogue, const Lx_UserItemsDt* stored);
  bool operator==(const Lx_UserItemsDt&) const = default;
};

struct Wallet {
  int32_t core = 0;
  int32_t disc = 0;
  int32_t trialticket = 0;
  int32_t adpoint = 0;
  int32_t core_ev = 0;

  // All arithmetic saturates at the 32-bit bounds instead of wrapping.
  void UpdateCores(int32_t value);       // > 0 adds to core; < 0 spends core_ev first
  void UpdateEventCores(int32_t value);  // > 0 adds to core_ev; < 0 spends as UpdateCores
  void SpendCores(int32_t value);        // <= 0 does nothing
  void UpdateDiscs(int32_t value);       // reports the Disc achievements
  int64_t CoresAvailable() const { return static_cast<int64_t>(core) + core_ev; }
  Json Dic() const;
  bool operator==(const Wallet&) const = default;
};

// 32-bit addition that stops at the bounds.
int32_t SaturatingAdd(int32_t a, int64_t b);

struct Rewards {
  int32_t rewardtype = 0;
  int32_t rewardvalue = 0;

  void DeactivateRewards() {
    rewardtype = -1;
    rewardvalue = 0;
  }
  bool operator==(const Rewards&) const = default;
};

struct Postbox {
  std::optional<std::string> key;
  std::optional<std::vector<Rewards>> rewards;
  int64_t due = 0;
  std::optional<std::string> MessageKR;
  std::optional<std::string> MessageEN;
  std::optional<std::string> MessageJP;

  std::string GetMessage(std::string_view lang) const;
  bool CheckTimeValid(int64_t unix) const { return due >= unix || due < 0; }
  bool operator==(const Postbox&) const = default;
};

struct Legacy_LevelRecord {
  float best_score = 0.0f;
  int32_t ex_score_max_minus = 0;
  int32_t clear_count = 0;
  int32_t trial_count = 0;
  int32_t clear_lamp = 0;
  bool operator==(const Legacy_LevelRecord&) const = default;
};
LX_JSON_RECORD(Legacy_LevelRecord, best_score, ex_score_max_minus, clear_count, trial_count, clear_lamp)

struct Legacy_SongRecord {
  std::optional<OrderedMap<Legacy_LevelRecord>> levels;
  bool operator==(const Legacy_SongRecord&) const = default;
};

struct Legacy_GamePlayRecord {
  std::optional<OrderedMap<Legacy_SongRecord>> songs;
  bool operator==(const Legacy_GamePlayRecord&) const = default;
};

struct Lx_UserMainDt {
  std::optional<Profile> profile;
  std::optional<ContentUnlockState> unlockState;
  std::optional<Lx_UserItemsDt> items;
  int32_t rating = 0;
  int64_t recentTimestamp = 0;
  std::optional<std::string> recentDevice;
  std::optional<std::string> appVersion;
  std::optional<Legacy_GamePlayRecord> legacyRecord;
  std::optional<Wallet> wallet;
  std::optional<OrderedMap<Postbox>> postbox;
  // Plays whose reward the account was granted: play id -> when (ms). Written in the
  // same cloud update as the reward itself, so a reward whose answer was lost, or
  // whose game was killed before it heard the answer, is granted once. Only the newest
  // marks are kept; a reward still waiting on a device while the account was paid for
  // that many newer plays elsewhere would be paid again.
  std::optional<OrderedMap<int64_t>> rewardedPlays;
  static constexpr std::size_t kRewardedPlaysKept = 64;

  // All fields null or zero.
  Lx_UserMainDt() = default;
  // A new player's record.
  Lx_UserMainDt(int64_t potential_code, int64_t unix);
  Lx_UserMainDt(int64_t potential_code, int64_t unix, const PlayerCatalogue& catalogue);

  // Reads the JSON form and merges it with the catalogue; none when the text is
  // not the JSON form (logged).
  static Result<Lx_UserMainDt> FromJson(std::string_view json);
  static Result<Lx_UserMainDt> FromJson(std::string_view json, const PlayerCatalogue& catalogue);
  // Reads the JSON form without the catalogue merge (the local file path).
  static Result<Lx_UserMainDt> ReadJson(std::string_view json);
  std::string ToJson() const;
  Json ToJsonValue() const;

  // The placeholder used before any data is loaded.
  void InitNewUserMainData();
  void InitNewUserMainData(const PlayerCatalogue& catalogue);
  void UpdateNewContentsForUserMainData();
  void UpdateNewContentsForUserMainData(const PlayerCatalogue& catalogue);

  void UpdateTimestampAndDeviceInfo(int64_t unix);
  void UpdateRating(int32_t new_value) { rating = new_value; }

  // Song numbers as in the catalogue (the key is the number as four digits).
  void UnlockSongs(const std::vector<int32_t>& songs, int32_t core_difference, int32_t disc_difference);
  void UnlockLevels(int32_t song_index_num, const std::vector<int32_t>& targetLevels, int32_t core_difference,
                    int32_t disc_difference);
  void UnlockItems(const std::vector<Rewards>& products, int32_t core_difference, int32_t disc_difference,
                   int64_t unix_time);
  static void SetItemOpen(UserItemMap& dict, const std::string& key, int64_t timestamp);
  void SpendTrialTicket(int32_t count);

  bool PlayRewarded(const std::string& play_id) const { return rewardedPlays && rewardedPlays->contains(play_id); }
  // The oldest marks that make room for one more (ids begin with their time).
  std::vector<std::string> RewardMarksToDrop() const;
  void MarkPlayRewarded(const std::string& play_id, int64_t ms);

  bool ItemUnobtainable(int32_t item_type, int32_t item_value,
                        const std::vector<PlayerCatalogueMusicPack>& MusicPacksRef) const;
  static bool IsItemOpened(const UserItemMap* dict, const std::string& key);
  bool MusicPackUnobtainable(const PlayerCatalogueMusicPack& MusicPackRef) const;

  // Accessors that create a missing part with its defaults, so that operations on
  // a record read with null parts never dereference nothing.
  Wallet& EnsureWallet();
  ContentUnlockState& EnsureUnlockState();
  UserItemMap& EnsureItems(player::ItemCategory c);

  bool operator==(const Lx_UserMainDt&) const = default;
};

}  // namespace lx
