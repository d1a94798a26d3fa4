// The play is handed its level through GamePlayInfo and hands its outcome back there.
#include <gtest/gtest.h>

#include "frontend/play_hand_off.h"

namespace lx {
namespace {

TEST(GamePlayInfoHandOff, TheRequestIsWhatGamePlayInfoHoldsAndTheOutcomeIsWrittenBack) {
  LevelContentLoad lv;
  lv.chart_path = "music/neon_tide/neon_tide3";
  lv.music_file_path = "music/neon_tide/neon_tide";
  lv.cover_path = "CoverImage/neon_tide/cover";
  lv.music_title_displayed = "Neon Tide";
  lv.artist = "Lumavex";
  lv.dif = 6;
  lv.s_level = "12";
  lv.diff_label = "PRL";
  // The fields are static and outlive a test, so the record is emptied first. The score of 5 is
  // then a marker that would vanish if setting up a play also cleared the outcome.
  GamePlayInfo::detail = GameRecordDetail{};
  GamePlayInfo::detail.score = 5;
  GamePlayInfo::SetGamePlayInfo(lv, GaugeType::None, true, false, "Lx_SelectMusic", "Lx_ResultScore");
  EXPECT_EQ(GamePlayInfo::gaugeInfo.type, 0);
  EXPECT_TRUE(GamePlayInfo::is_trial_play);
  EXPECT_EQ(GamePlayInfo::scene_on_complete, "Lx_ResultScore");
  EXPECT_EQ(GamePlayInfo::detail.score, 5) << "setting up a play leaves the last outcome";

  // The port holds no snapshot. Each read() builds a request from the static fields as they stand,
  // so this one handle later sees the practice range appear and go again, while r keeps its old
  // values.
  const PlayPort h = GamePlayInfoPort();
  const PlayRequest r = h.read();
  EXPECT_EQ(r.level.chart_path, lv.chart_path);
  EXPECT_EQ(r.level.music_file_path, lv.music_file_path);
  EXPECT_EQ(r.level.cover_path, lv.cover_path);
  EXPECT_EQ(r.level.title, "Neon Tide");
  EXPECT_EQ(r.level.artist, "Lumavex");
  EXPECT_EQ(r.level.dif, 6);
  EXPECT_EQ(r.level.s_level, "12");
  EXPECT_EQ(r.level.diff_label, "PRL");
  EXPECT_EQ(r.gauge.type, 0);
  EXPECT_EQ(r.gauge.gauge_miss_basepoint, 0.0f);
  EXPECT_TRUE(r.trial);
  EXPECT_FALSE(r.skippable);
  EXPECT_EQ(r.scene_on_quit, "Lx_SelectMusic");
  EXPECT_EQ(r.scene_on_complete, "Lx_ResultScore");
  ASSERT_TRUE(r.script_lookup);

  EXPECT_EQ(r.song_offset_ms, 0) << "no record store, no offset";
  // The song's own offset comes from the records, by the song's key.
  auto song = std::make_shared<SongContentLoad>();
  // Number 12 has to become the four-digit key "0012" to find -30. The entry under "0013" is there
  // to catch a lookup that takes the wrong song.
  song->num = 12;
  GamePlayInfo::contentInfo.parent = song;
  Lx_UserRecordDt records;
  records.SetSongOffsetMs("0012", -30);
  records.SetSongOffsetMs("0013", 80);
  // The store comes through a callback that returns a pointer to a local, so this port is used and
  // dropped within the statement.
  EXPECT_EQ(GamePlayInfoPort([&] { return &records; }).read().song_offset_ms, -30);

  // A practice range reaches the play; the next play set up is a plain one again.
  EXPECT_FALSE(r.practice);
  GamePlayInfo::practice = PracticeRange{3, 6, 0.75f};
  const PlayRequest p = h.read();
  ASSERT_TRUE(p.practice);
  EXPECT_EQ(p.practice->first_bar, 3);
  EXPECT_EQ(p.practice->last_bar, 6);
  EXPECT_FLOAT_EQ(p.practice->speed, 0.75f);
  GamePlayInfo::SetGamePlayInfo(lv, GaugeType::None, false, false, "Lx_SelectMusic", "Lx_ResultScore");
  EXPECT_FALSE(h.read().practice);

  PlayResult d;
  d.score = 987654;
  d.clear_state = 4;
  d.auto_played = true;
  // Written once with the flag set and once without, because a write must overwrite the flag. If
  // it could only raise it, one automatic play would mark those after it.
  h.write(d);
  EXPECT_EQ(GamePlayInfo::detail.score, 987654);
  EXPECT_EQ(GamePlayInfo::detail.clear_state, 4);
  EXPECT_TRUE(GamePlayInfo::auto_played);
  d.auto_played = false;
  h.write(d);
  EXPECT_FALSE(GamePlayInfo::auto_played);
}

}  // namespace
}  // namespace lx
