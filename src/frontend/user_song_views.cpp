/*
 * Turns the library of player songs into the song and level views the screens use, and feeds
 * finished plays back into the records. Views and the collection card are tied together only by
 * number, so both must be built from the same first_num and the library's song count. Records are
 * tied to the song key and difficulty instead, so they survive renumbering.
 */
#include "frontend/user_song_views.h"

#include "catalogue/const.h"
#include "catalogue/view_build.h"

namespace lx::frontend {

// The mount name is the first part of the resource paths built below; imported charts have a mount
// of their own, so their file names cannot clash with those in the song folder.
std::string UserSongMount(const std::string& key) { return "usersong-" + key; }
std::string UserSongImportMount(const std::string& key) { return "usersong-" + key + "-import"; }

std::vector<SongContentLoad> BuildUserSongViews(const usersongs::Library& library,
                                                const usersongs::UserSongRecords& records, int32_t first_num,
                                                int32_t collection_index) {
  std::vector<SongContentLoad> out;
  for (size_t i = 0; i < library.songs.size(); ++i) {
    const usersongs::UserSong& s = library.songs[i];
    const std::string mount = UserSongMount(s.key);
    SongContentLoad v;
    // With first_num 1000, three songs get 1000, 1001 and 1002.
    v.num = first_num + static_cast<int32_t>(i);
    v.is_unlocked = true;
    v.user_song_key = s.key;
    v.collection_index = collection_index;
    v.dir_str = s.folder.filename().string();
    v.music_title_displayed = s.title;
    v.artist = s.artist;
    v.bpm = s.bpm;
    v.genre = s.genre;
    // One slot per difficulty, so the index equals dif. Slots without a chart stay in place but
    // are not marked valid.
    v.Level.resize(7);
    for (int dif = 0; dif < 7; ++dif) {
      LevelContentLoad& lv = v.Level[static_cast<size_t>(dif)];
      lv.dif = dif;
      lv.is_unlocked = true;
      const usersongs::UserLevel* l = s.LevelAt(dif);
      if (!l) continue;
      lv.is_valid = true;
      // A level without its own label shows the standard name of its difficulty.
      lv.diff_label = l->label.empty() ? Const::DiffStr(dif) : l->label;
      lv.pattern_designer = l->designer;
      lv.s_level = l->level_text;
      lv.p_level = l->level_value;
      lv.music_title_displayed = s.title;
      lv.artist = s.artist;
      lv.bpm = s.bpm;
      lv.genre = s.genre;
      lv.music_file_path = mount + "/" + s.music.filename().string();
      // Both music paths point to the same file.
      lv.music_p_file_path = lv.music_file_path;
      lv.preview_start = static_cast<float>(s.preview_start);
      lv.cover_path = s.cover.empty() ? std::string(kPlayerSongCover) : mount + "/" + s.cover.filename().string();
      // For key "k1" an imported chart is addressed under "usersong-k1-import/" by its file name,
      // any other under "usersong-k1/" by its chart name.
      lv.chart_path = l->imported ? UserSongImportMount(s.key) + "/" + l->chart_path.filename().string()
                                  : mount + "/" + l->chart_name;
      lv.note_count = l->note_count;
      lv.note_graph = l->note_graph;
      // Without a record the score fields keep their defaults.
      if (const LevelRecord* r = records.Find(s.key, dif)) {
        const LevelRecordView rv{r->best_score, r->ex_score_max_minus, r->clear_count, r->trial_count, r->clear_lamp};
        // There is only one source of records here, so the second is null.
        const LevelBest b = BestOfRecords(&rv, nullptr, l->note_count);
        lv.score = b.score;
        lv.ex_score = b.ex_score;
        lv.clear_state = b.clear_state;
        lv.trial_count = b.trial_count;
      }
    }
    v.LinkLevels();
    out.push_back(std::move(v));
  }
  return out;
}

CollectionContent UserSongCollection(std::string title, int32_t num, int32_t first_num, size_t count) {
  CollectionContent c;
  c.num = num;
  c.collection_title = std::move(title);
  // Repeats the numbering of BuildUserSongViews; a count of 0 gives an empty card.
  for (size_t i = 0; i < count; ++i) c.Songs.push_back(first_num + static_cast<int32_t>(i));
  return c;
}

UserSongPlayResult FoldUserSongPlay(usersongs::UserSongRecords& records, const usersongs::Library& library,
                                    const LevelContentLoad& level, const PlayOutcome& play) {
  UserSongPlayResult r;
  // For a level outside the player's songs nothing is touched: recorded stays false and both
  // ratings 0.
  if (!level.parent || !level.parent->IsUserSong()) return r;
  // Must be read before AddPlay, which changes the records the rating is computed from.
  r.rating_from = records.Rating(library);
  // Set now so that an auto-played result shows an unchanged rating.
  r.rating_to = r.rating_from;
  if (play.auto_played) return r;  // shown, never recorded
  const LevelRecord updater =
      GamePlayRecordManager::FromPlay(play.score, play.total_note_count, play.ex_score, play.clear_state);
  // The outcome is what AddPlay reports; the rating is computed again in either case.
  r.recorded = records.AddPlay(level.parent->user_song_key, level.dif, updater);
  r.rating_to = records.Rating(library);
  return r;
}

}  // namespace lx::frontend
