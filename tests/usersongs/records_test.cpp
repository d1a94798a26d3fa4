// Records of players' songs: plays merge as built-in ones do, the rating follows the same
// rule with the songs' own level values, and the file survives damage.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "song_folder.h"
#include "usersongs/user_song_records.h"

namespace lx::usersongs {
namespace {

using testing::TempDir;

constexpr const char* kKey = "U0123456789ab";

LevelRecord Play(float score, int32_t lamp, int32_t max_minus) {
  return GamePlayRecordManager::FromPlay(score, 100, 300 - max_minus, lamp);
}

TEST(UserSongRecords, PlaysMergeLikeBuiltInRecords) {
  UserSongRecords r;
  EXPECT_TRUE(r.AddPlay(kKey, 2, Play(900000, 2, 30)));
  EXPECT_TRUE(r.AddPlay(kKey, 2, Play(850000, 4, 10)));
  const LevelRecord* l = r.Find(kKey, 2);
  ASSERT_NE(l, nullptr);
  EXPECT_FLOAT_EQ(l->best_score, 900000);
  EXPECT_EQ(l->ex_score_max_minus, 10);
  EXPECT_EQ(l->clear_count, 2);
  EXPECT_EQ(l->trial_count, 2);
  EXPECT_EQ(l->clear_lamp, 4);
  EXPECT_EQ(r.Find(kKey, 3), nullptr);
  // Only player-song keys and the seven levels are taken.
  EXPECT_FALSE(r.AddPlay("0012", 0, Play(1, 1, 0)));
  EXPECT_FALSE(r.AddPlay("UNOTHEX00000x", 0, Play(1, 1, 0)));
  EXPECT_FALSE(r.AddPlay(kKey, 7, Play(1, 1, 0)));
}

TEST(UserSongRecords, RatingUsesTheSongsLevelValuesAndSkipsSongsNoLongerThere) {
  Library lib;
  UserSong s;
  s.key = kKey;
  UserLevel lv;
  lv.dif = 1;
  lv.level_value = 100;
  s.levels.push_back(lv);
  lib.songs.push_back(s);
  UserSongRecords r;
  r.AddPlay(kKey, 1, Play(1000000, 5, 0));
  // As a built-in level of constant 100 (tenths): (100 / 10 - 1) x 0.075 + 1 = 1.675, times
  // 10 for a full score, over 30 slots.
  EXPECT_EQ(r.Rating(lib), 558);
  r.AddPlay("Uffffffffffff", 1, Play(1000000, 5, 0));
  EXPECT_EQ(r.Rating(lib), 558);
  // A failed play does not count.
  UserSongRecords failed;
  failed.AddPlay(kKey, 1, Play(1000000, 1, 0));
  EXPECT_EQ(failed.Rating(lib), 0);
}

TEST(UserSongRecords, TheFileRoundTripsAndADamagedOneIsKeptAside) {
  TempDir t("records");
  UserSongRecords r;
  r.AddPlay(kKey, 0, Play(777777, 2, 5));
  ASSERT_TRUE(r.Save(t.dir));
  const UserSongRecords back = UserSongRecords::Load(t.dir);
  ASSERT_NE(back.Find(kKey, 0), nullptr);
  EXPECT_EQ(*back.Find(kKey, 0), *r.Find(kKey, 0));

  testing::WriteFile(UserSongRecords::FilePath(t.dir), "{\"gamePlayRecord\": [");
  const UserSongRecords empty = UserSongRecords::Load(t.dir);
  EXPECT_TRUE(empty.records().songs.empty());
  EXPECT_TRUE(fs::Exists(UserSongRecords::FilePath(t.dir).string() + ".corrupt"));
}

}  // namespace
}  // namespace lx::usersongs
