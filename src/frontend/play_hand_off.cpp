#include "frontend/play_hand_off.h"

#include "catalogue/text_table.h"
#include "options/system_options.h"
#include "playerdata/keys.h"

namespace lx {

void GamePlayInfo::SetGamePlayInfo(GaugeType gauge, bool trial, bool skippable, std::string quit, std::string next) {
  is_trial_play = trial;
  is_skippable = skippable;
  gaugeInfo = GaugeValues(gauge);
  scene_on_quit = std::move(quit);
  scene_on_complete = std::move(next);
  practice.reset();
  watch.reset();
}

void GamePlayInfo::SetGamePlayInfo(const LevelContentLoad& lvLoad, GaugeType gauge, bool trial, bool skippable,
                                   std::string quit, std::string next) {
  SetGamePlayInfo(gauge, trial, skippable, std::move(quit), std::move(next));
  contentInfo = lvLoad;
}

void GamePlayInfo::SetDetail(float score, int32_t ex_score, int32_t clear_state, const std::array<int32_t, 8>& acc,
                             int32_t extra_miss, const std::array<int32_t, 2>& fastslow, int32_t combo_max,
                             int32_t total_note_count) {
  detail = GameRecordDetail(score, ex_score, clear_state, acc, extra_miss, fastslow, combo_max, total_note_count);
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
  if (song.IsUserSong()) return song.user_song_key;
  return song.num >= 0 ? player::FourDigitKey(song.num) : std::string{};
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
  sys.LoadFromPlayerPrefs();
  r.script_lookup = ScriptLookupFor(sys.main_language);
  const auto& song = GamePlayInfo::contentInfo.parent;
  if (records && song) r.song_offset_ms = records->SongOffsetMs(SongOffsetKey(*song));
  // Keyboard players learn the lanes' keys from the lanes: in the tutorial and the first plays.
  int plays = 0;
  if (records)
    for (const auto& [key, s] : records->gamePlayRecord.songs)
      for (const auto& [dif, lv] : s.levels) plays += lv.trial_count;
  r.tutorial = GamePlayInfo::contentInfo.chart_path == LevelContentLoad::Tutorial().chart_path;
  r.lane_key_hints = r.tutorial || plays < kPlaysWithKeyHints;
  return r;
}

PlayPort GamePlayInfoPort(std::function<const Lx_UserRecordDt*()> records) {
  return {[records] {
            // Watching a replay leaves the last play and its result as they are.
            if (!GamePlayInfo::watch) {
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
