/*
 * Turns the catalogue's songs, levels and items into flat view records that carry resolved texts,
 * file paths and the player's results. BuildSongViews walks the song list, asks the player source
 * for the unlock state and the current and legacy records, and hands each song to
 * BuildSongContentLoad, which fills the levels through the small title, path and record functions.
 * BuildItemViews makes the views of one item kind, and the two LoadItemDt methods call it once per
 * list. No state is kept between calls; a null player takes the same path with fresh unlock flags
 * and no records or owned items.
 */
#include "catalogue/view_build.h"

#include <algorithm>

#include "catalogue/const.h"

namespace lx {

namespace {
std::string AsciiLower(std::string s) {
  // Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8
  // characters pass through intact.
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}
}  // namespace

std::string SongDisplayedTitle(const SongContent& song, bool use_title_in_abc) {
  return use_title_in_abc ? song.music_title_in_abc : song.music_title;
}

std::string SongTitleAppend(const SongContent& song, bool use_title_in_abc) {
  if (song.music_title_append == SongDisplayedTitle(song, use_title_in_abc)) return "";
  return song.music_title_append;
}

std::string LevelDisplayedTitle(const SongContent& song, const LevelContent& level,
                                bool use_title_in_abc) {
  // The alternative title is looked up in the chosen script only; if just the other script has
  // one, the song's title is used.
  const std::string& alt = use_title_in_abc ? level.alt_music_title_in_abc : level.alt_music_title;
  if (!alt.empty()) return alt;
  return SongDisplayedTitle(song, use_title_in_abc);
}

std::string LevelTitleAppend(const SongContent& song, const LevelContent& level,
                             bool use_title_in_abc) {
  if (!level.alt_music_title_append.empty()) {
    // A level subtitle that repeats the level's title yields an empty string, without falling back
    // to the song's subtitle.
    if (level.alt_music_title_append == LevelDisplayedTitle(song, level, use_title_in_abc)) return "";
    return level.alt_music_title_append;
  }
  return SongTitleAppend(song, use_title_in_abc);
}

// The whole path is lower-cased, directory included, unlike the preview and cover paths, which
// keep their case. With dir_str "Abc" and no alternative file the result is "music/abc/abc".
std::string MusicFilePath(const SongContent& song, const LevelContent& level) {
  const std::string& stem = level.alt_music_file.empty() ? song.dir_str : level.alt_music_file;
  return AsciiLower("music/" + song.dir_str + "/" + stem);
}

std::string MusicPreviewPath(const SongContent& song, const LevelContent& level) {
  return "MusicPreview/" + song.dir_str + "/" +
         (level.alt_music_p_file.empty() ? std::string("p") : level.alt_music_p_file);
}

std::string CoverPath(const SongContent& song, const LevelContent& level) {
  return "CoverImage/" + song.dir_str + "/" +
         (level.alt_cover.empty() ? std::string("cover") : level.alt_cover);
}

// The chart shares the music file's stem, so an alternative music file also selects another chart.
// The suffix counts from one: dif 0 on "music/abc/abc" gives "music/abc/abc1".
std::string ChartPath(const SongContent& song, const LevelContent& level, int dif) {
  return MusicFilePath(song, level) + std::to_string(dif + 1);
}

int32_t RecordExScore(const LevelRecordView& record, int32_t note_count) {
  if (record.trial_count < 1 || record.ex_score_max_minus < 0) return 0;
  // Widened first because 3 x note_count leaves the int32 range above 715,827,882 notes. With 500
  // notes and a distance of 120 the result is 1500 - 120 = 1380.
  int64_t ex = 3 * static_cast<int64_t>(note_count) - record.ex_score_max_minus;
  // A distance larger than the chart allows (the chart changed since) gives no score
  // rather than a negative one.
  return static_cast<int32_t>(std::clamp<int64_t>(ex, 0, INT32_MAX));
}

LevelBest BestOfRecords(const LevelRecordView* current, const LevelRecordView* legacy,
                        int32_t note_count) {
  // Stands in for a missing record, so the lines below need no null checks.
  const LevelRecordView empty{};
  const LevelRecordView& r = current ? *current : empty;
  const LevelRecordView& l = legacy ? *legacy : empty;
  LevelBest b;
  // Each field takes its own maximum, so the score may come from one record and the clear state
  // from the other.
  b.score = std::max(r.best_score, l.best_score);
  b.ex_score = std::max(RecordExScore(r, note_count), RecordExScore(l, note_count));
  b.clear_state = std::max(r.clear_lamp, l.clear_lamp);
  // Attempts add up across both records, 3 and 4 giving 7, instead of taking the larger. The sum
  // is 64-bit because two int32 counts can exceed the int32 range.
  int64_t trials = static_cast<int64_t>(r.trial_count) + l.trial_count;
  b.trial_count = static_cast<int32_t>(std::clamp<int64_t>(trials, INT32_MIN, INT32_MAX));
  return b;
}

UnlockStateView FreshUnlockState() {
  UnlockStateView s;
  auto flags = Const::GetInitUnlockStateForLevels(0);
  // Sets the level flags only; the other fields keep the defaults of UnlockStateView.
  s.levels.assign(flags.begin(), flags.end());
  return s;
}

UnlockStateView ResolveSongUnlock(const PlayerViewSource* player, const std::string& song_key) {
  if (player != nullptr) {
    if (auto state = player->SongUnlock(song_key)) return *state;
  }
  return FreshUnlockState();
}

bool LevelUnlockedAt(const UnlockStateView& state, int dif) {
  // Tested before the cast to size_t, which would turn a negative dif into a huge index.
  if (dif < 0 || dif >= static_cast<int>(state.levels.size())) return false;
  return state.levels[static_cast<size_t>(dif)];
}

const LevelRecordView* FindLevelRecord(const std::optional<SongRecordView>& song, int dif) {
  if (!song) return nullptr;
  auto it = song->levels.find(Const::DiffStr(dif));
  // The pointer leads into the caller's song record, so it must not be used after that record is
  // gone or reassigned.
  return it == song->levels.end() ? nullptr : &it->second;
}

SongContentLoad BuildSongContentLoad(bool use_title_in_abc, const SongContent& song,
                                     const UnlockStateView& unlock,
                                     const std::optional<SongRecordView>& record,
                                     const std::optional<SongRecordView>& record_legacy) {
  SongContentLoad v;
  v.num = song.Num();
  v.is_unlocked = unlock.is_unlocked;
  v.is_loved = unlock.loved;
  v.dir_str = song.dir_str;
  v.music_title_displayed = SongDisplayedTitle(song, use_title_in_abc);
  v.music_title_append = SongTitleAppend(song, use_title_in_abc);
  v.tag = song.tag;
  v.collection_index = song.collection_index;
  v.unlock_type = song.unlock_type;
  v.unlock_type_append = song.unlock_type_append;
  v.artist = song.artist;
  v.bpm = song.bpm;
  v.genre = song.genre;
  v.cover_designer = song.cover_designer;
  v.Level.reserve(song.Level.size());
  // Levels that are not valid are kept too, so a level's position in the view equals its dif.
  for (size_t j = 0; j < song.Level.size(); ++j) {
    const LevelContent& lc = song.Level[j];
    const int dif = static_cast<int>(j);
    LevelContentLoad lv;
    lv.is_valid = lc.valid;
    lv.is_unlocked = LevelUnlockedAt(unlock, dif);
    lv.dif = dif;
    lv.diff_label = lc.diff_label;
    lv.pattern_designer = lc.pattern_designer;
    lv.s_level = lc.s_level;
    lv.p_level = lc.p_level;
    lv.music_title_displayed = LevelDisplayedTitle(song, lc, use_title_in_abc);
    lv.music_title_append = LevelTitleAppend(song, lc, use_title_in_abc);
    lv.artist = LevelOrSong(lc.alt_artist, song.artist);
    lv.bpm = LevelOrSong(lc.alt_bpm, song.bpm);
    lv.genre = LevelOrSong(lc.alt_genre, song.genre);
    lv.cover_designer = LevelOrSong(lc.alt_cover_designer, song.cover_designer);
    lv.music_file_path = MusicFilePath(song, lc);
    lv.music_p_file_path = MusicPreviewPath(song, lc);
    lv.cover_path = CoverPath(song, lc);
    lv.chart_path = ChartPath(song, lc, dif);
    lv.note_count = lc.note_count;
    lv.note_graph = lc.note_graph;
    // Both records are measured against the catalogue's present note_count, so a changed count
    // shifts the ex_score of old records as well.
    LevelBest best = BestOfRecords(FindLevelRecord(record, dif), FindLevelRecord(record_legacy, dif),
                                   lc.note_count);
    lv.score = best.score;
    lv.ex_score = best.ex_score;
    lv.clear_state = best.clear_state;
    lv.trial_count = best.trial_count;
    v.Level.push_back(std::move(lv));
  }
  // Comes after the loop so that the level list is complete, with no more push_back to move its
  // elements.
  v.LinkLevels();
  return v;
}

std::vector<SongContentLoad> BuildSongViews(const Lx_SongDt& songs, const PlayerViewSource* player,
                                            bool use_title_in_abc) {
  std::vector<SongContentLoad> views;
  views.reserve(songs.Songs.size());
  for (size_t i = 0; i < songs.Songs.size(); ++i) {
    // The key comes from the position in the list, not from song.Num(), so reordering Songs would
    // pair songs with other player data.
    const std::string key = FourDigits(static_cast<int>(i));
    std::optional<SongRecordView> record, legacy;
    if (player != nullptr) {
      record = player->SongRecord(key);
      legacy = player->LegacySongRecord(key);
    }
    views.push_back(BuildSongContentLoad(use_title_in_abc, songs.Songs[i],
                                         ResolveSongUnlock(player, key), record, legacy));
  }
  return views;
}

// `entry` is read only here and may be null. The name is resolved for `lang` once, so another
// language needs new views.
ItemLoad::ItemLoad(const Item& item, const UserItemView* entry, std::string_view lang)
    : num(item.Num()),
      rareity(item.rareity),
      time(entry ? entry->open_time : -1),
      loved(entry ? entry->loved : false),
      name(item.GetItemName(lang)),
      exp_str(item.exp_str),
      extra_support1(item.extra_support1),
      extra_support2(item.extra_support2) {}

std::string ItemLoad::Rareity() const {
  // Zero has its own image outside the numbered set; a value of 3 gives "Image/Items/rareity_3".
  if (rareity == 0) return "Image/Common/none";
  return "Image/Items/rareity_" + std::to_string(rareity);
}

std::string ItemLoad::GetThumbnailPath(ItemType kind) const {
  return Const::GetCustomizableItemSprite(kind, num);
}

std::vector<ItemLoad> BuildItemViews(const Lx_ItemDt& items, ItemType kind,
                                     const PlayerViewSource* player, std::string_view lang) {
  std::vector<ItemLoad> out;
  const auto* list = items.ListOf(kind);
  // A kind without a list gives an empty result, the same as an empty list.
  if (list == nullptr) return out;
  out.reserve(list->size());
  for (const Item& item : *list) {
    std::optional<UserItemView> entry;
    if (player != nullptr) entry = player->OwnedItem(kind, item.num);
    // The pointer refers to this iteration's local entry, which is enough because the constructor
    // takes the values out at once.
    out.emplace_back(item, entry ? &*entry : nullptr, lang);
  }
  return out;
}

// Each list is replaced as a whole, so a repeated call refreshes the views instead of appending,
// and pointers to earlier elements become invalid.
void ItemLoadDtProfile::LoadItemDt(const Lx_ItemDt& items, const PlayerViewSource* player,
                                   std::string_view lang) {
  Illustrations = BuildItemViews(items, ItemType::Illustrations, player, lang);
  ProfileIcons = BuildItemViews(items, ItemType::ProfileIcons, player, lang);
  Nameplates = BuildItemViews(items, ItemType::Nameplates, player, lang);
  UserTitles1 = BuildItemViews(items, ItemType::UserTitles1, player, lang);
  UserTitles2 = BuildItemViews(items, ItemType::UserTitles2, player, lang);
}

// Separate from the profile lists, so either group can be rebuilt without touching the other.
void ItemLoadDtGamePlay::LoadItemDt(const Lx_ItemDt& items, const PlayerViewSource* player,
                                    std::string_view lang) {
  LaneGears = BuildItemViews(items, ItemType::LaneGears, player, lang);
  Backgrounds = BuildItemViews(items, ItemType::Backgrounds, player, lang);
  NoteSkins = BuildItemViews(items, ItemType::NoteSkins, player, lang);
  ComboSkins = BuildItemViews(items, ItemType::ComboSkins, player, lang);
  AccSkins = BuildItemViews(items, ItemType::AccSkins, player, lang);
}

}  // namespace lx
