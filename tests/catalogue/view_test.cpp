/*
 * Checks how catalogue songs and items are combined with one player's unlocks, records and owned
 * items into views. The first tests take the small rules one at a time: paths, titles, best
 * results and unlock states. The later ones build whole item lists, one song and a song list,
 * where the same rules must hold together, so changing a rule usually means updating both a table
 * here and a built view below. Player data comes from a PlainPlayerViewSource that a test fills in
 * itself, and a null source stands for having no player.
 */
#include <gtest/gtest.h>

#include "catalogue/view_build.h"

namespace lx {
namespace {

// The native and Latin titles differ so that a wrong script choice shows, and the folder name has
// a capital so that lower-casing shows. The seven levels are left at their defaults, which means
// no alternative texts or files, and callers change their own copy.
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

// A level's alternative file names replace the song's defaults one by one. The chart path is the
// music path plus the level index counted from 1, so index 0 with "Abc" gives "abc1" and index 6
// gives "abc7".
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

// The level's own title or subtitle is used where it has one, otherwise the song's. A subtitle is
// dropped when it equals the title shown beside it, so the outcome depends on the script: the same
// subtitle can vanish in Latin and stay in native.
TEST(Views, TitlesFollowTheScriptOption) {
  SongContent s = MakeSong();
  LevelContent lv;
  LevelContent alt;
  alt.alt_music_title = "彗星 (別)";
  alt.alt_music_title_in_abc = "";
  alt.alt_music_title_append = "Night";
  // Only the Latin title is replaced here. With the Latin option the level title is "Comet", equal
  // to the subtitle, which is dropped; with the native option the title falls back to the song's
  // and "Comet" stays.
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
  // One field is set and the other left alone, so the first call must return the level's value and
  // the second the song's.
  texts.alt_artist = "B";
  EXPECT_EQ(LevelOrSong(texts.alt_artist, s.artist), "B");
  EXPECT_EQ(LevelOrSong(texts.alt_bpm, s.bpm), "96");
}

// Two records of one level, current and older, are merged value by value: the highest score, the
// highest EX score, the highest lamp, and the sum of the trial counts. EX is stored as a distance
// from the maximum of 3 per note, so 100 notes and a distance of 12 give 300 - 12 = 288.
TEST(Views, BestResultsOfCurrentAndOlderRecords) {
  // The arguments run score, distance, trials, lamp, whereas the expected LevelBest values below
  // run score, EX, lamp, trials. Swapping the last two is an easy slip when adding a case.
  auto rec = [](float score, int minus, int trials, int lamp) {
    LevelRecordView r;
    r.best_score = score;
    r.ex_score_max_minus = minus;
    r.trial_count = trials;
    r.clear_lamp = lamp;
    return r;
  };
  // A distance of 0 would otherwise read as a perfect 300, so the trial count of 0 has to decide
  // here.
  const LevelRecordView none_played = rec(0, 0, 0, 0);
  const LevelRecordView fresh = rec(0, -1, 0, 0);
  const LevelRecordView a = rec(950000, 12, 3, 2);
  const LevelRecordView b = rec(990000, 30, 1, 4);
  // Played, but with a negative distance: it adds nothing to the EX score while its trials still
  // count, giving 2 + 3 = 5 when merged with the record above.
  const LevelRecordView unmeasured = rec(800000, -1, 2, 2);
  // 300 - 999999 is far below zero, so the result must be held at 0.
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

// Covers the unlock state of a song the player has an entry for, the state used when there is
// none, and the effect of an earlier unlock on a removed song.
TEST(Views, UnlockStatesAndRemovedSongs) {
  PlainPlayerViewSource player;
  // Holds two flags only, so that asking for level 4 goes past the end of the list and must answer
  // locked instead of reading out of range.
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

  // A player without an entry for the song and no player at all must give the same starting state:
  // song locked, not loved, the first three of seven levels open. The casts give both list
  // elements one pointer type, which the braced list needs.
  for (const PlayerViewSource* src : {static_cast<const PlayerViewSource*>(&player),
                                      static_cast<const PlayerViewSource*>(nullptr)}) {
    UnlockStateView fresh = ResolveSongUnlock(src, "0005");
    EXPECT_FALSE(fresh.is_unlocked);
    EXPECT_FALSE(fresh.loved);
    EXPECT_EQ(fresh.levels, (std::vector<bool>{true, true, true, false, false, false, false}));
  }

  // A song counts as removed only when its unlock type is -1 and the player has not unlocked it.
  EXPECT_TRUE(IsRemovedSong(-1, false));
  EXPECT_FALSE(IsRemovedSong(-1, true));  // unlocked earlier: stays visible
  EXPECT_FALSE(IsRemovedSong(0, false));

  SongRecordView rec;
  // Level records are stored by difficulty name, and index 4 must find "MIRAGE". Index 3 has no
  // record, so it gives null, as does a song without any records.
  rec.levels["MIRAGE"].best_score = 5;
  std::optional<SongRecordView> song = rec;
  ASSERT_NE(FindLevelRecord(song, 4), nullptr);
  EXPECT_EQ(FindLevelRecord(song, 4)->best_score, 5);
  EXPECT_EQ(FindLevelRecord(song, 3), nullptr);
  EXPECT_EQ(FindLevelRecord(std::nullopt, 4), nullptr);
}

// Item views follow the catalogue's order and size, with the player's time and loved flag joined
// on by item number. Items the player lacks still get a view, with time -1 and not loved.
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
  // Not a number, so the view's num must become -1 while the item keeps its place in the list.
  c.num = "x";
  dt.NoteSkins = {a, b, c};

  PlainPlayerViewSource player;
  // The player's items are kept per kind, and the slot comes from ItemKindSlot. The key is the
  // item number as text, exactly as in the catalogue, and the pair is the time and the loved flag.
  player.items[static_cast<size_t>(ItemKindSlot(ItemType::NoteSkins))]["0001"] = {1700000000000, true};
  player.items[static_cast<size_t>(ItemKindSlot(ItemType::LaneGears))]["0000"] = {5, true};

  ItemLoadDtGamePlay views;
  views.LoadItemDt(dt, &player, "FR");
  // Stops the test on a wrong size, because the lines below index into the list.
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

  // User titles share one thumbnail path without a number, unlike the note skin above. The "DE"
  // language here yields the English name.
  dt.UserTitles1 = {a};
  ItemLoadDtProfile profile;
  profile.LoadItemDt(dt, &player, "DE");
  ASSERT_EQ(profile.UserTitles1.size(), 1u);
  EXPECT_EQ(profile.UserTitles1[0].GetItemName(), "Basic");
  EXPECT_EQ(profile.UserTitles1[0].GetThumbnailPath(ItemType::UserTitles1),
            "Lx_Image/CustomizableItems/Thumbnails/UserTitle");
}

// Builds one song with known values in its fields and checks them in the view, including levels
// where the unlock list, the records and the level list disagree in length or content.
TEST(Views, SongAndLevelViewFields) {
  SongContent s = MakeSong();
  s.unlock_type = 2;
  s.unlock_type_append = 2000;
  s.collection_index = 2;
  s.tag = {"lo-fi"};
  // Each level gets its own numbers, such as level 10 and 100 notes for index 0 and level 50 and
  // 104 notes for index 4, so a view filled from the wrong level is noticed.
  for (int j = 0; j < 5; ++j) {
    s.Level[static_cast<size_t>(j)].valid = true;
    s.Level[static_cast<size_t>(j)].p_level = 10 + j * 10;
    s.Level[static_cast<size_t>(j)].note_count = 100 + j;
    s.Level[static_cast<size_t>(j)].diff_label = "L" + std::to_string(j);
  }
  s.Level[4].alt_music_file = "Abc";
  s.Level[4].alt_artist = "Guest";
  s.Level[4].alt_music_title_in_abc = "Paper Comet (Mirage)";
  s.Level.resize(5);  // a five-level song

  UnlockStateView unlock;
  unlock.is_unlocked = true;
  unlock.loved = true;
  unlock.levels = {true, true, false};  // shorter than the level list
  SongRecordView rec;
  // "NORMAL" is index 1, with 101 notes. The merge takes the score 950000 from the older record,
  // EX 303 - 12 = 291 from this one because the older gives only 253, lamp 3 from this one, and
  // trials 2 + 1 = 3.
  rec.levels["NORMAL"] = {900000.0f, 12, 1, 2, 3};
  rec.levels["PARALLEL"] = {1000000.0f, 0, 1, 1, 5};  // the song has no such level
  SongRecordView old;
  old.levels["NORMAL"] = {950000.0f, 50, 1, 1, 2};

  SongContentLoad v = BuildSongContentLoad(true, s, unlock, rec, old);
  EXPECT_EQ(v.num, 3);
  EXPECT_TRUE(v.is_unlocked);
  EXPECT_TRUE(v.is_loved);
  EXPECT_EQ(v.dir_str, "Song");
  EXPECT_EQ(v.music_title_displayed, "Paper Comet");
  EXPECT_EQ(v.music_title_append, "Remaster");
  EXPECT_EQ(v.tag, std::vector<std::string>{"lo-fi"});
  EXPECT_EQ(v.collection_index, 2);
  EXPECT_EQ(v.unlock_type, 2);
  EXPECT_EQ(v.unlock_type_append, 2000);
  EXPECT_FALSE(v.IsRemovedContent());
  ASSERT_EQ(v.Level.size(), 5u);

  struct Row { int dif; bool unlocked; float score; int ex, lamp, trials; const char* chart; const char* artist; const char* title; };
  const Row rows[] = {
      {0, true, 0, 0, 0, 0, "music/song/song1", "A", "Paper Comet"},
      {1, true, 950000, 3 * 101 - 12, 3, 3, "music/song/song2", "A", "Paper Comet"},
      {2, false, 0, 0, 0, 0, "music/song/song3", "A", "Paper Comet"},
      {3, false, 0, 0, 0, 0, "music/song/song4", "A", "Paper Comet"},
      {4, false, 0, 0, 0, 0, "music/song/abc5", "Guest", "Paper Comet (Mirage)"},
  };
  // The row's index is added to the message of checks whose values differ by player data, since a
  // bare number would not tell which level failed.
  for (const Row& r : rows) {
    const LevelContentLoad& lv = v.Level[static_cast<size_t>(r.dif)];
    EXPECT_EQ(lv.dif, r.dif);
    EXPECT_TRUE(lv.is_valid);
    EXPECT_EQ(lv.is_unlocked, r.unlocked) << r.dif;
    EXPECT_EQ(lv.score, r.score) << r.dif;
    EXPECT_EQ(lv.ex_score, r.ex) << r.dif;
    EXPECT_EQ(lv.clear_state, r.lamp) << r.dif;
    EXPECT_EQ(lv.trial_count, r.trials) << r.dif;
    EXPECT_EQ(lv.chart_path, r.chart);
    EXPECT_EQ(lv.artist, r.artist);
    EXPECT_EQ(lv.music_title_displayed, r.title);
    EXPECT_EQ(lv.music_p_file_path, "MusicPreview/Song/p");
    EXPECT_EQ(lv.cover_path, "CoverImage/Song/cover");
    EXPECT_EQ(lv.bpm, "96");
    EXPECT_EQ(lv.p_level, 10 + r.dif * 10);
    EXPECT_EQ(lv.note_count, 100 + r.dif);
    EXPECT_EQ(lv.diff_label, "L" + std::to_string(r.dif));
    // The level view points back to its song's values. This is read after the build call has
    // returned, so the parent must refer to something that outlives that call.
    ASSERT_NE(lv.parent, nullptr);
    EXPECT_EQ(lv.parent->num, 3);
    EXPECT_EQ(lv.parent->music_title_displayed, "Paper Comet");
  }
  EXPECT_EQ(v.Level[1].MaxMinus(), 12);

  SongContentLoad native = BuildSongContentLoad(false, s, unlock, std::nullopt, std::nullopt);
  EXPECT_EQ(native.music_title_displayed, "紙の彗星");
  EXPECT_EQ(native.Level[4].music_title_displayed, "紙の彗星");  // no native alt title
  EXPECT_EQ(native.Level[1].score, 0.0f);
}

// Builds a list of three songs: one with a record but no unlock, one unlocked, and one removed.
TEST(Views, SongListFromPlayerData) {
  Lx_SongDt dt;
  for (int i = 0; i < 3; ++i) {
    SongContent s = MakeSong();
    // The catalogue number is written without padding while the player's keys have four digits, so
    // the lookup has to turn "1" into "0001" to find the entry.
    s.num = std::to_string(i);
    s.dir_str = "s" + std::to_string(i);
    s.unlock_type = i == 2 ? -1 : 0;
    s.Level.resize(5);
    dt.Songs.push_back(s);
  }
  PlainPlayerViewSource player;
  UnlockStateView open;
  open.is_unlocked = true;
  open.levels = {true, true, true, true, false, false, false};
  player.unlocks["0001"] = open;
  player.records["0000"].levels["BASIC"] = {700000.0f, 5, 0, 1, 1};

  auto views = BuildSongViews(dt, &player, false);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_FALSE(views[0].is_unlocked);  // no entry: locked
  EXPECT_TRUE(views[0].Level[2].is_unlocked);  // but the initial level flags
  EXPECT_FALSE(views[0].Level[3].is_unlocked);
  EXPECT_EQ(views[0].Level[0].score, 700000.0f);
  EXPECT_TRUE(views[1].is_unlocked);
  EXPECT_TRUE(views[1].Level[3].is_unlocked);
  EXPECT_TRUE(views[2].IsRemovedContent());  // removed and never unlocked

  // Must come after the removed check above. The views built earlier do not serve here, so the
  // list is built again from the changed player data.
  player.unlocks["0002"] = open;  // unlocked before it was removed: stays visible
  EXPECT_FALSE(BuildSongViews(dt, &player, false)[2].IsRemovedContent());
  auto nobody = BuildSongViews(dt, nullptr, false);
  EXPECT_FALSE(nobody[1].is_unlocked);
  EXPECT_EQ(nobody[0].Level[0].score, 0.0f);
}

}  // namespace
}  // namespace lx
