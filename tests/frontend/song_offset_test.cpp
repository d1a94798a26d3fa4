// A song's own offset as music selection changes it: kept in the records under the song's
// key, saved at once, and taken by the next play of that song only.
#include <gtest/gtest.h>

#include "fake_data_port.h"
#include "frontend/play_hand_off.h"
#include "frontend/song_offset.h"

namespace lx::frontend {
namespace {

std::shared_ptr<SongContentLoad> Song(int32_t num, std::string user_key = {}) {
  auto s = std::make_shared<SongContentLoad>();
  s->num = num;
  s->user_song_key = std::move(user_key);
  return s;
}

// What music selection hands a play of the song's level.
int32_t NextPlaysOffset(const std::shared_ptr<SongContentLoad>& song, const Lx_UserRecordDt& records) {
  LevelContentLoad lv;
  lv.parent = song;
  lv.chart_path = "music/song/song1";
  GamePlayInfo::SetGamePlayInfo(lv, GaugeType::None, false, false, "Lx_SelectMusic", "Lx_ResultScore");
  return GamePlayInfoPort([&] { return &records; }).read().song_offset_ms;
}

TEST(SongOffsetEdit, AChangeIsSavedAtOnceAndReachesTheNextPlayOfThatSongOnly) {
  test::TempDataFolder folder;
  test::FakeDataPort data;
  SongOffsetEdit edit(data);
  const auto song = Song(12), other = Song(13);
  ASSERT_TRUE(edit.Open(*song));
  EXPECT_EQ(edit.key(), "0012");
  EXPECT_EQ(edit.ms(), 0);

  ASSERT_TRUE(edit.Step(SongOffsetEdit::kCoarseStepMs).ok());
  ASSERT_TRUE(edit.Step(SongOffsetEdit::kCoarseStepMs).ok());
  ASSERT_TRUE(edit.Step(-SongOffsetEdit::kFineStepMs).ok());
  EXPECT_EQ(edit.ms(), 19);
  EXPECT_EQ(data.record_saves, 3);
  EXPECT_EQ(NextPlaysOffset(song, data.records), 19);
  EXPECT_EQ(NextPlaysOffset(other, data.records), 0);

  // On the device: the record file read back holds it.
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt().SongOffsetMs("0012"), 19);

  // The same value again writes nothing.
  ASSERT_TRUE(edit.Set(19).ok());
  EXPECT_EQ(data.record_saves, 3);
  // Back to zero leaves no entry behind.
  ASSERT_TRUE(edit.Set(0).ok());
  EXPECT_TRUE(data.records.songOffsets.empty());
  EXPECT_EQ(NextPlaysOffset(song, data.records), 0);
}

TEST(SongOffsetEdit, ValuesAreHeldWithinTheBound) {
  test::TempDataFolder folder;
  test::FakeDataPort data;
  SongOffsetEdit edit(data);
  ASSERT_TRUE(edit.Open(*Song(1)));
  const int32_t bound = Lx_UserRecordDt::kMaxSongOffsetMs;
  const struct {
    int32_t set, kept;
  } cases[] = {{bound, bound}, {bound + 1, bound}, {100000, bound}, {-bound, -bound}, {-bound - 10, -bound}, {-3, -3}};
  for (const auto& c : cases) {
    ASSERT_TRUE(edit.Set(c.set).ok()) << c.set;
    EXPECT_EQ(edit.ms(), c.kept) << c.set;
  }
  ASSERT_TRUE(edit.Set(bound).ok());
  ASSERT_TRUE(edit.Step(1).ok());
  EXPECT_EQ(edit.ms(), bound) << "a step past the bound stays at it";
}

TEST(SongOffsetEdit, APlayersOwnSongIsKeptByItsFileNotByItsPlaceInTheList) {
  test::TempDataFolder folder;
  test::FakeDataPort data;
  SongOffsetEdit edit(data);
  // Numbered after the catalogue's songs in this run; the number of a built-in song later.
  const auto own = Song(8, "U0123456789ab");
  ASSERT_TRUE(edit.Open(*own));
  ASSERT_TRUE(edit.Set(-25).ok());
  EXPECT_EQ(data.records.songOffsets.count("0008"), 0u);
  EXPECT_EQ(NextPlaysOffset(own, data.records), -25);
  EXPECT_EQ(NextPlaysOffset(Song(8), data.records), 0) << "the built-in song of that number";
  EXPECT_EQ(NextPlaysOffset(Song(3, "U0123456789ab"), data.records), -25) << "the list moved";
  // Kept in the record file and read back from it.
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt().SongOffsetMs("U0123456789ab"), -25);

  EXPECT_FALSE(edit.Open(*Song(-1))) << "a song with neither key keeps no offset";
  EXPECT_FALSE(edit.Set(5).ok());
}

TEST(SongOffsetEdit, AFailedSaveIsToldAndTheValueStillReachesThePlay) {
  test::TempDataFolder folder;
  test::FakeDataPort data;
  data.record_save_result = Done::Fail(Error{cloud::ErrorCode::kStorageFull, "device full"});
  SongOffsetEdit edit(data);
  const auto song = Song(4);
  ASSERT_TRUE(edit.Open(*song));
  const Done r = edit.Set(40);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.code(), cloud::ErrorCode::kStorageFull);
  EXPECT_EQ(NextPlaysOffset(song, data.records), 40);
}

TEST(SongOffsetText, SignedWholeMilliseconds) {
  EXPECT_EQ(SongOffsetText(12), "+12 ms");
  EXPECT_EQ(SongOffsetText(-3), "-3 ms");
  EXPECT_EQ(SongOffsetText(0), "0 ms");
}

}  // namespace
}  // namespace lx::frontend
