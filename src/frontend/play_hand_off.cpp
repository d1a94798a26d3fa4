/*
 * Carries the chosen level into play and the outcome back through the static fields of
 * GamePlayInfo, which the scenes share. A menu calls SetGamePlayInfo first; the play port then
 * packs those fields into a PlayRequest and later stores the result and recording in them. Two
 * further lookups describe a level from nothing but its chart file's path, one for catalogue songs
 * and one for user songs.
 */
#include "frontend/play_hand_off.h"

#include <algorithm>

#include "catalogue/const.h"
#include "catalogue/text_table.h"
#include "catalogue/view_build.h"
#include "options/system_options.h"
#include "platform/fs.h"
#include "playerdata/keys.h"
#include "usersongs/song_file.h"

namespace lx {

void GamePlayInfo::SetGamePlayInfo(GaugeType gauge, bool trial, bool skippable, std::string quit, std::string next) {
  is_trial_play = trial;
  is_skippable = skippable;
  gaugeInfo = GaugeValues(gauge);
  scene_on_quit = std::move(quit);
  scene_on_complete = std::move(next);
  // Practice and watch settings last for one hand-off. A caller that wants either must set it
  // after this call, or it is wiped here.
  practice.reset();
  watch.reset();
}

void GamePlayInfo::SetGamePlayInfo(const LevelContentLoad& lvLoad, GaugeType gauge, bool trial, bool skippable,
                                   std::string quit, std::string next) {
  // The shorter overload does not touch contentInfo, so calling that one alone replays the level
  // chosen before with new settings.
  SetGamePlayInfo(gauge, trial, skippable, std::move(quit), std::move(next));
  contentInfo = lvLoad;
}

void GamePlayInfo::SetDetail(float score, int32_t ex_score, int32_t clear_state, const std::array<int32_t, 8>& acc,
                             int32_t extra_miss, const std::array<int32_t, 2>& fastslow, int32_t combo_max,
                             int32_t total_note_count) {
  detail = GameRecordDetail(score, ex_score, clear_state, acc, extra_miss, fastslow, combo_max, total_note_count);
  // A result entered this way counts as played by hand; the play port sets the flag from the
  // result instead.
  auto_played = false;
}

PlayLevel PlayLevelOf(const LevelContentLoad& lv) {
  PlayLevel p;
  p.chart_path = lv.chart_path;
  p.music_file_path = lv.music_file_path;
  p.cover_path = lv.cover_path;
  p.title = lv.music_title_displayed;
  p.artist = lv.artist;
  p.dif = lv.dif;
  p.s_level = lv.s_level;
  p.diff_label = lv.diff_label;
  return p;
}

std::string SongOffsetKey(const SongContentLoad& song) {
  // User songs are keyed by their own key and catalogue songs by number; a negative number has no
  // key and gives an empty one.
  if (song.IsUserSong()) return song.user_song_key;
  return song.num >= 0 ? player::FourDigitKey(song.num) : std::string{};
}

namespace {

// Changes ASCII letters only, so the outcome does not depend on the locale and the bytes of UTF-8
// names stay intact.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::optional<PlayLevel> CatalogueLevelOfChart(const Lx_SongDt& songs, const std::filesystem::path& chart,
                                               bool use_title_in_abc) {
  // Only the folder and the name say which level it is: the file may lie in any copy of
  // the content (the source tree, a build, an install).
  const std::filesystem::path folder = chart.parent_path();
  if (Lower(folder.parent_path().filename().string()) != "music") return std::nullopt;
  // For example, "/x/Music/Abc/Hard.txt" becomes "music/abc/hard": the extension and everything
  // above the music folder drop out. ChartPath has to give this same lower-case form for a level
  // to match.
  const std::string address = Lower("music/" + folder.filename().string() + "/" + chart.stem().string());
  for (const SongContent& song : songs.Songs)
    for (size_t d = 0; d < song.Level.size(); ++d) {
      const LevelContent& lc = song.Level[d];
      if (!lc.valid || ChartPath(song, lc, static_cast<int>(d)) != address) continue;
      // The view is built with a fresh unlock state and no player data, as only the level's
      // description is wanted. Its levels share the index d with the song's.
      const SongContentLoad view = BuildSongContentLoad(use_title_in_abc, song, FreshUnlockState(), std::nullopt, std::nullopt);
      return PlayLevelOf(view.Level[d]);
    }
  return std::nullopt;
}

std::optional<PlayLevel> UserSongLevelOfChart(const std::filesystem::path& chart_file) {
  // The song file must lie beside the chart; if it cannot be read or parsed, the chart is not
  // recognised as a user song.
  const auto text = fs::ReadText(chart_file.parent_path() / usersongs::kSongFileName);
  if (!text) return std::nullopt;
  const auto read = usersongs::ReadSongFile(*text);
  if (!read.ok()) return std::nullopt;
  // Points into read, which therefore has to stay in scope for the whole search.
  const usersongs::SongFile* song = &read.value();
  const std::string name = chart_file.filename().string();
  for (size_t i = 0; i < song->levels.size(); ++i) {
    const usersongs::SongFileLevel& l = song->levels[i];
    // Compared exactly, including case, unlike the catalogue lookup.
    if (l.chart != name) continue;
    PlayLevel p;
    p.title = song->title.empty() ? chart_file.parent_path().filename().string() : song->title;
    p.artist = song->artist;
    p.cover_path = song->cover;
    p.dif = usersongs::DifficultyFromName(l.difficulty);
    // A negative number means that the difficulty name was not recognised, so a free slot from 0
    // to 6 has to be found.
    if (p.dif < 0) {
      // Unnamed levels take the slots no named one asks for, in the file's order (the
      // library sorts them by note count; for the level's colour this is close enough).
      std::array<bool, 7> taken{};
      for (const auto& other : song->levels)
        if (int32_t d = usersongs::DifficultyFromName(other.difficulty); d >= 0 && d < 7) taken[size_t(d)] = true;
      int32_t unnamed_before = 0;
      for (size_t j = 0; j < i; ++j) unnamed_before += usersongs::DifficultyFromName(song->levels[j].difficulty) < 0;
      // Used when the named levels and earlier unnamed ones leave no slot free.
      p.dif = 6;
      // The countdown runs only on free slots, because the taken test comes first. Say the levels
      // are unnamed, slot 0, unnamed: for the last one unnamed_before is 1, slot 0 is skipped,
      // slot 1 brings the count to 0, and slot 2 is chosen.
      for (int32_t d = 0; d < 7; ++d)
        if (!taken[size_t(d)] && unnamed_before-- == 0) {
          p.dif = d;
          break;
        }
    }
    p.s_level = l.level.empty() ? std::string("?") : l.level;
    p.diff_label = l.label;
    return p;
  }
  return std::nullopt;
}

PlayRequest PlayRequestFromGamePlayInfo(const Lx_UserRecordDt* records) {
  PlayRequest r;
  r.level = PlayLevelOf(GamePlayInfo::contentInfo);
  r.gauge = GamePlayInfo::gaugeInfo;
  r.trial = GamePlayInfo::is_trial_play;
  r.skippable = GamePlayInfo::is_skippable;
  r.scene_on_quit = GamePlayInfo::scene_on_quit;
  r.scene_on_complete = GamePlayInfo::scene_on_complete;
  r.practice = GamePlayInfo::practice;
  r.watch = GamePlayInfo::watch;
  SystemOptions sys;
  // Options are loaded again for each request, so a language changed in the menus applies to the
  // next play.
  sys.LoadFromPlayerPrefs();
  r.script_lookup = ScriptLookupFor(sys.main_language);
  const auto& song = GamePlayInfo::contentInfo.parent;
  // Needs both the records and a parent song; otherwise the request keeps its default offset.
  if (records && song) r.song_offset_ms = records->SongOffsetMs(SongOffsetKey(*song));
  // Keyboard players learn the lanes' keys from the lanes: in the tutorial and the first plays.
  int plays = 0;
  if (records)
    for (const auto& [key, s] : records->gamePlayRecord.songs)
      for (const auto& [dif, lv] : s.levels) plays += lv.trial_count;
  r.tutorial = GamePlayInfo::contentInfo.chart_path == LevelContentLoad::Tutorial().chart_path;
  // Without records the count stays at zero, so such a player is treated as new.
  r.lane_key_hints = r.tutorial || plays < kPlaysWithKeyHints;
  return r;
}

// Bundles three callbacks: one makes the request, one takes the result and one takes the
// recording. The records getter runs at each request instead of once here, so it can follow a
// change of player data; it may be empty or return null.
PlayPort GamePlayInfoPort(std::function<const Lx_UserRecordDt*()> records) {
  return {[records] {
            // Watching a replay leaves the last play and its result as they are.
            if (!GamePlayInfo::watch) {
              // Cleared before play starts, so a run that ends without handing over a recording
              // cannot leave the previous one looking like its own.
              GamePlayInfo::recording.reset();
              GamePlayInfo::result_kept = false;
            }
            return PlayRequestFromGamePlayInfo(records ? records() : nullptr);
          },
          [](const PlayResult& d) {
            GamePlayInfo::detail = d;
            GamePlayInfo::auto_played = d.auto_played;
          },
          [](std::shared_ptr<const PlayRecording> r) { GamePlayInfo::recording = std::move(r); }};
}

}  // namespace lx
