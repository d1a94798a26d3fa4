#pragma once
// The pieces the song, level and item views are built from: texts resolved for the chosen
// title script, the derived file paths and the best results of a level.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/content_load.h"
#include "catalogue/enums.h"
#include "catalogue/item_dt.h"
#include "catalogue/player_view_source.h"
#include "catalogue/song_dt.h"

namespace lx {

std::string SongDisplayedTitle(const SongContent& song, bool use_title_in_abc);
// The subtitle, or empty when it equals the displayed title.
std::string SongTitleAppend(const SongContent& song, bool use_title_in_abc);
std::string LevelDisplayedTitle(const SongContent& song, const LevelContent& level,
                                bool use_title_in_abc);
std::string LevelTitleAppend(const SongContent& song, const LevelContent& level,
                             bool use_title_in_abc);
// A level's alt_ text when not empty, else the song's.
inline const std::string& LevelOrSong(const std::string& alt, const std::string& song_value) {
  return alt.empty() ? song_value : alt;
}

std::string MusicFilePath(const SongContent& song, const LevelContent& level);
std::string MusicPreviewPath(const SongContent& song, const LevelContent& level);
std::string CoverPath(const SongContent& song, const LevelContent& level);
std::string ChartPath(const SongContent& song, const LevelContent& level, int dif);

struct LevelBest {
  float score = 0.0f;
  int32_t ex_score = 0;
  int32_t clear_state = 0;
  int32_t trial_count = 0;
  bool operator==(const LevelBest&) const = default;
};

// One record's extended score: 3 x note_count - its distance, when it was played and holds
// a distance; else 0.
int32_t RecordExScore(const LevelRecordView& record, int32_t note_count);
// Best results from the current and the older-format record (either may be absent).
LevelBest BestOfRecords(const LevelRecordView* current, const LevelRecordView* legacy,
                        int32_t note_count);

// A removed song (negative unlock type) stays visible to a player who unlocked it earlier.
inline bool IsRemovedSong(int32_t unlock_type, bool is_unlocked) {
  return unlock_type < 0 && !is_unlocked;
}

// A song the player has no entry for: locked, not loved, the initial level flags.
UnlockStateView FreshUnlockState();
// The level flag at `dif`; a position past the stored list counts as locked.
bool LevelUnlockedAt(const UnlockStateView& state, int dif);

// The player's unlock state of a song, or a fresh locked one when there is none (or no
// player data at all).
UnlockStateView ResolveSongUnlock(const PlayerViewSource* player, const std::string& song_key);

// The record of one level inside a song record; none when the song or level is absent.
const LevelRecordView* FindLevelRecord(const std::optional<SongRecordView>& song, int dif);

// The song view of one catalogue entry: texts for the chosen
// title script, the player's unlock flags, and per level its paths and best results.
// `record` and `record_legacy` may be absent. Levels are linked to their song.
SongContentLoad BuildSongContentLoad(bool use_title_in_abc, const SongContent& song,
                                     const UnlockStateView& unlock,
                                     const std::optional<SongRecordView>& record,
                                     const std::optional<SongRecordView>& record_legacy);
// Views of every catalogue song in order; `player` may be null (everything locked, unplayed).
std::vector<SongContentLoad> BuildSongViews(const Lx_SongDt& songs, const PlayerViewSource* player,
                                            bool use_title_in_abc);

struct ItemLoad {
  int32_t num = -1;
  int32_t rareity = 0;
  int64_t time = -1;  // -1: not owned
  bool loved = false;
  std::string name;
  std::string exp_str;
  bool extra_support1 = false;
  bool extra_support2 = false;

  ItemLoad() = default;
  ItemLoad(const Item& item, const UserItemView* entry, std::string_view lang);

  const std::string& GetItemName() const { return name; }
  std::string Rareity() const;
  std::string GetThumbnailPath(ItemType kind) const;
};

struct ItemLoadDtProfile {
  std::vector<ItemLoad> Illustrations, ProfileIcons, Nameplates, UserTitles1, UserTitles2;
  // `player` may be null: every item then counts as not owned.
  void LoadItemDt(const Lx_ItemDt& items, const PlayerViewSource* player, std::string_view lang);
};

struct ItemLoadDtGamePlay {
  std::vector<ItemLoad> LaneGears, Backgrounds, NoteSkins, ComboSkins, AccSkins;
  void LoadItemDt(const Lx_ItemDt& items, const PlayerViewSource* player, std::string_view lang);
};

std::vector<ItemLoad> BuildItemViews(const Lx_ItemDt& items, ItemType kind,
                                     const PlayerViewSource* player, std::string_view lang);

}  // namespace lx
