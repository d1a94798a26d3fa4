#include <gtest/gtest.h>

#include "catalogue/view_build.h"

namespace lx {
namespace {

SongContent MakeSong() {
  SongContent s;
  s.num = "3";
  s.dir_str = "Song";
  s.music_title = "紙の彗星";
  s.music_title_in_abc = "Paper Comet";
  s.music_title_append = "Remaster";
  s.artist = "A";
  s.bpm = "96";
  s.genre = "G";
  s.cover_designer = "C";
  s.Level.resize(7);
  return s;
}

TEST(Views, DerivedPaths) {
  SongContent s = MakeSong();
  LevelContent plain;
  LevelContent alt;
  alt.alt_music_file = "Abc";
  alt.alt_music_p_file = "P_Alt";
  alt.alt_cover = "Cover2";
  struct Case { std::string got, want; };
  const Case cases[] = {
      {MusicFilePath(s, plain), "music/song/song"},
      {MusicFilePath(s, alt), "music/song/abc"},
      {ChartPath(s, alt, 0), "music/song/abc1"},
      {ChartPath(s, alt, 6), "music/song/abc7"},
      {ChartPath(s, plain, 3), "music/song/song4"},
      // Preview and cover keep their case; only the music path is lower-cased.
      {MusicPreviewPath(s, plain), "MusicPreview/Song/p"},
      {MusicPreviewPath(s, alt), "MusicPreview/Song/P_Alt"},
      {CoverPath(s, plain), "CoverImage/Song/cover"},
      {CoverPath(s, alt), "CoverImage/Song/Cover2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Views, TitlesFollowTheScriptOption) {
  SongContent s = MakeSong();
  LevelContent lv;
  LevelContent alt;
  alt.alt_music_title = "彗星 (別)";
  alt.alt_music_title_in_abc = "";
  alt.alt_music_title_append = "Night";
  LevelContent same;
  same.alt_music_title_in_abc = "Comet";
  same.alt_music_title_append = "Comet";
  SongContent echo = MakeSong();
  echo.music_title_append = "Paper Comet";  // equal to the Latin title

  struct Case { std::string got, want; const char* what; };
  const Case cases[] = {
      {SongDisplayedTitle(s, false), "紙の彗星", "native"},
      {SongDisplayedTitle(s, true), "Paper Comet", "latin"},
      {SongTitleAppend(s, true), "Remaster", "subtitle"},
      {SongTitleAppend(echo, true), "", "subtitle equal to the title is dropped"},
      {SongTitleAppend(echo, false), "Paper Comet", "kept when the native title differs"},
      {LevelDisplayedTitle(s, lv, true), "Paper Comet", "no alt title: the song's"},
      {LevelDisplayedTitle(s, alt, false), "彗星 (別)", "alt title"},
      {LevelDisplayedTitle(s, alt, true), "Paper Comet", "empty latin alt: the song's"},
      {LevelTitleAppend(s, lv, true), "Remaster", "no alt subtitle: the song's"},
      {LevelTitleAppend(echo, lv, true), "", "the song's view subtitle, already dropped"},
      {LevelTitleAppend(s, alt, false), "Night", "alt subtitle"},
      {LevelTitleAppend(s, same, true), "", "alt subtitle equal to the level title"},
      {LevelTitleAppend(s, same, false), "Comet", "differs from the native title"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  LevelContent texts;
  texts.alt_artist = "B";
  EXPECT_EQ(LevelOrSong(texts.alt_artist, s.artist), "B");
  EXPECT_EQ(LevelOrSong(texts.alt_bpm, s.bpm), "96");
}

TEST(Views, BestResultsOfCurrentAndOlderRecords) {
  auto rec = [](float score, int minus, int trials, int lamp) {
    LevelRecordView r;
    r.best_score = score;
    r.ex_score_max_minus = minus;
    r.trial_count = trials;
    r.clear_lamp = lamp;
    return r;
  };
  const LevelRecordView none_played = rec(0, 0, 0, 0);
  const LevelRecordView fresh = rec(0, -1, 0, 0);
  const LevelRecordView a = rec(950000, 12, 3, 2);
  const LevelRecordView b = rec(990000, 30, 1, 4);
  const LevelRecordView unmeasured = rec(800000, -1, 2, 2);
  const LevelRecordView corrupt = rec(100, 999999, 1, 1);
  struct Case { const LevelRecordView* r; const LevelRecordView* l; LevelBest want; const char* what; };
  const int notes = 100;  // max EX 300
  const Case cases[] = {
      {nullptr, nullptr, {0, 0, 0, 0}, "no records"},
      {&none_played, nullptr, {0, 0, 0, 0}, "play count 0 gives EX 0 even with distance 0"},
      {&fresh, &fresh, {0, 0, 0, 0}, "fresh records"},
      {&a, nullptr, {950000, 288, 2, 3}, "current only"},
      {nullptr, &b, {990000, 270, 4, 1}, "older only"},
      {&a, &b, {990000, 288, 4, 4}, "each value from the better record"},
      {&unmeasured, &a, {950000, 288, 2, 5}, "negative distance contributes 0"},
      {&corrupt, nullptr, {100, 0, 1, 1}, "distance beyond the chart gives 0, not a negative"},
  };
  for (const Case& c : cases) EXPECT_EQ(BestOfRecords(c.r, c.l, notes), c.want) << c.what;
}

TEST(Views, UnlockStatesAndRemovedSongs) {
  PlainPlayerViewSource player;
  UnlockStateView short_state;
  short_state.is_unlocked = true;
  short_state.levels = {true, false};
  player.unlocks["0002"] = short_state;

  UnlockStateView known = ResolveSongUnlock(&player, "0002");
  EXPECT_TRUE(known.is_unlocked);
  EXPECT_TRUE(LevelUnlockedAt(known, 0));
  EXPECT_FALSE(LevelUnlockedAt(known, 1));
  EXPECT_FALSE(LevelUnlockedAt(known, 4));  // past the stored list
  EXPECT_FALSE(LevelUnlockedAt(known, -1));

  for (const PlayerViewSource* src : {static_cast<const PlayerViewSource*>(&player),
                                      static_cast<const PlayerViewSource*>(nullptr)}) {
    UnlockStateView fresh = ResolveSongUnlock(src, "0005");
    EXPECT_FALSE(fresh.is_unlocked);
    EXPECT_FALSE(fresh.loved);
    EXPECT_EQ(fresh.levels, (std::vector<bool>{true, true, true, false, false, false, false}));
  }

  EXPECT_TRUE(IsRemovedSong(-1, false));
  EXPECT_FALSE(IsRemovedSong(-1, true));  // unlocked earlier: stays visible
  EXPECT_FALSE(IsRemovedSong(0, false));

  SongRecordView rec;
  rec.levels["MIRAGE"].best_score = 5;
  std::optional<SongRecordView> song = rec;
  ASSERT_NE(FindLevelRecord(song, 4), nullptr);
  EXPECT_EQ(FindLevelRecord(song, 4)->best_score, 5);
  EXPECT_EQ(FindLevelRecord(song, 3), nullptr);
  EXPECT_EQ(FindLevelRecord(std::nullopt, 4), nullptr);
}

TEST(Views, ItemViews) {
  Lx_ItemDt dt;
  Item a;
  a.num = "0000";
  a.name_EN = "Basic";
  a.name_JP = "";
  a.name_FR = "Base";
  a.exp_str = "#FFFFFF";
  a.extra_support2 = true;
  Item b = a;
  b.num = "0001";
  b.rareity = 2;
  Item c = a;
  c.num = "x";
  dt.NoteSkins = {a, b, c};

  PlainPlayerViewSource player;
  player.items[static_cast<size_t>(ItemKindSlot(ItemType::NoteSkins))]["0001"] = {1700000000000, true};
  player.items[static_cast<size_t>(ItemKindSlot(ItemType::LaneGears))]["0000"] = {5, true};

  ItemLoadDtGamePlay views;
  views.LoadItemDt(dt, &player, "FR");
  ASSERT_EQ(views.NoteSkins.size(), 3u);
  const ItemLoad& v0 = views.NoteSkins[0];
  EXPECT_EQ(v0.num, 0);
  EXPECT_EQ(v0.time, -1);
  EXPECT_FALSE(v0.loved);
  EXPECT_EQ(v0.GetItemName(), "Base");
  EXPECT_EQ(v0.exp_str, "#FFFFFF");
  EXPECT_TRUE(v0.extra_support2);
  EXPECT_EQ(v0.Rareity(), "Image/Common/none");
  const ItemLoad& v1 = views.NoteSkins[1];
  EXPECT_EQ(v1.time, 1700000000000);
  EXPECT_TRUE(v1.loved);
  EXPECT_EQ(v1.Rareity(), "Image/Items/rareity_2");
  EXPECT_EQ(v1.GetThumbnailPath(ItemType::NoteSkins),
            "Lx_Image/CustomizableItems/Thumbnails/NoteSkins/0001");
  EXPECT_EQ(views.NoteSkins[2].num, -1);
  EXPECT_TRUE(views.LaneGears.empty());  // the player's entry without a catalogue item

  ItemLoadDtGamePlay nobody;
  nobody.LoadItemDt(dt, nullptr, "JP");
  EXPECT_EQ(nobody.NoteSkins[1].time, -1);
  EXPECT_EQ(nobody.NoteSkins[1].GetItemName(), "");

  dt.UserTitles1 = {a};
  ItemLoadDtProfile profile;
  profile.LoadItemDt(dt, &player, "DE");
  ASSERT_EQ(profile.UserTitles1.size(), 1u);
  EXPECT_EQ(profile.UserTitles1[0].GetItemName(), "Basic");
  EXPECT_EQ(profile.UserTitles1[0].GetThumbnailPath(ItemType::UserTitles1),
            "Lx_Image/CustomizableItems/Thumbnails/UserTitle");
}

}  // namespace
}  // namespace lx
