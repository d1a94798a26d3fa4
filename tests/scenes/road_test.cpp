// The whole road of a first launch, driven headless by a script of touches, and what it
// leaves in the data folder and the embedded cloud.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/asset_path.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "catalogue/item_dt.h"
#include "catalogue/song_dt.h"
#include "catalogue/view_build.h"
#include "frontend/result.h"
#include "gameplay/replay_file.h"
#include "online/data_sync_manager.h"
#include "platform/cloud/local/local_admin.h"
#include "platform/cloud/local/local_backend.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/local_user_dt_system.h"

namespace lx {
namespace {

namespace fsys = std::filesystem;

struct DataFolder {
  fsys::path dir;
  DataFolder() {
    dir = fsys::temp_directory_path() / ("lx_road_" + std::to_string(::getpid()));
    fsys::remove_all(dir);
    fsys::create_directories(dir);
  }
  ~DataFolder() {
    LocalUserDtSystem::SetFolder({});
    fsys::remove_all(dir);
  }
};

int RunGame(const fsys::path& data, const std::string& extra = {}, const std::string& script = LX_ROAD_SCRIPT) {
  const std::string cmd = "LUMAVEX_DATA_DIR='" + data.string() + "' '" LX_GAME_BINARY "' --headless --size 320x180 "
                          "--fps 20 --script '" + script + "'" + extra + " > '" + (data / "run.log").string() +
                          "' 2>&1";
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(RoadTest, FirstLaunchToResultAndBackLeavesRecordsRatingAndWallet) {
  DataFolder data;
  ASSERT_EQ(RunGame(data.dir), 0) << "see the log in " << (data.dir / "run.log");

  // What the play earned: the first BASIC play of the first song, auto-played to a perfect.
  LocalUserDtSystem::SetFolder(data.dir);
  Lx_SongDt songs;
  Lx_ItemDt items;
  ASSERT_TRUE(songs.GetSongData(AssetRootList::Default()).ok());
  items.GetItemData(AssetRootList::Default());
  const PlayerCatalogue catalogue = MakePlayerCatalogue(songs, items);

  const Lx_UserRecordDt records = LocalUserDtSystem::LoadLocalUserRecordDt();
  const auto& song = records.gamePlayRecord.songs.find("0000");
  ASSERT_NE(song, nullptr);
  const auto* basic = song->levels.find("BASIC");
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->trial_count, 1);
  EXPECT_EQ(basic->clear_count, 1);
  EXPECT_EQ(basic->clear_lamp, 5);
  EXPECT_FLOAT_EQ(basic->best_score, 1000000.0f);
  EXPECT_EQ(basic->ex_score_max_minus, 0);
  EXPECT_TRUE(records.pendingSyncs.empty()) << "the record upload did not finish";

  const Lx_UserMainDt main = LocalUserDtSystem::LoadLocalUserMainDt();
  // The rating is the one the records give, and it rose from nothing.
  EXPECT_GT(main.rating, 0);
  EXPECT_EQ(main.rating, records.gamePlayRecord.GetRatingValue(catalogue));
  // The Disc reward of a first perfect on a never-cleared BASIC level.
  LevelContentLoad level;
  level.dif = 0;
  level.p_level = songs.Songs[0].Level[0].p_level;
  level.clear_state = 0;
  frontend::PlayOutcome play;
  play.score = 1000000.0f;
  play.clear_state = 5;
  const int32_t reward = frontend::CountRewardDisc(level, play);
  ASSERT_TRUE(main.wallet.has_value());
  EXPECT_EQ(main.wallet->disc, reward);
  EXPECT_EQ(reward, 167);
  // The name typed in the lobby, kept as typed text (trimmed), never as markup.
  ASSERT_TRUE(main.profile && main.profile->username);
  EXPECT_EQ(*main.profile->username, "Road <b>Tester</b>");

  // The cloud holds the same wallet and rating.
  cloud::local::AdminOptions o;
  o.db_path = cloud::local::DefaultDbPath(data.dir);
  o.outbox_dir = cloud::local::DefaultOutboxDir(data.dir);
  o.read_only = true;
  auto admin = cloud::local::LocalAdmin::Open(o).take();
  ASSERT_TRUE(admin);
  auto users = admin->ReadTree("Lx_Users");
  ASSERT_TRUE(users.ok());
  ASSERT_EQ(users.value().size(), 1u);
  const auto& cloud_main = users.value().begin().value()["MainData"];
  EXPECT_EQ(cloud_main["wallet"]["disc"].get<int>(), reward);
  EXPECT_EQ(cloud_main["rating"].get<int>(), main.rating);
  EXPECT_EQ(cloud_main["profile"]["username"].get<std::string>(), "Road <b>Tester</b>");

  // Watched back in between, the play came to its recorded outcome again, kept one replay, and
  // its leaderboard entry names it.
  const std::string log = fs::ReadText(data.dir / "lumavex.log").value_or("");
  EXPECT_NE(log.find("WatchReplay - Completed"), std::string::npos) << "see " << (data.dir / "lumavex.log");
  EXPECT_EQ(log.find("WatchReplay - Failed"), std::string::npos);
  const auto replays = ReplayShelf{data.dir / "replays"}.List();
  ASSERT_EQ(replays.size(), 1u);
  const auto entry =
      admin->ReadDocument("leaderboards/Song0000-BASIC/entries/" + users.value().begin().key());
  ASSERT_TRUE(entry.ok()) << entry.message();
  EXPECT_EQ(entry.value()["replayHash"], ContentHash(fs::ReadText(replays[0]).value_or("")));
  EXPECT_EQ(entry.value()["replayVersion"], kReplayVersion);
}

// The same road by keys alone (tests/scenes/keys_road.script checks the focus ring before each
// Return): the song one row down, its difficulty one to the right of BASIC.
TEST(RoadTest, TheKeyboardAloneWalksTheRoadAndPicksTheDifficulty) {
  DataFolder data;
  ASSERT_EQ(RunGame(data.dir, {}, std::string(LX_SCENE_SCRIPTS) + "/keys_road.script"), 0)
      << "see the log in " << (data.dir / "run.log");
  LocalUserDtSystem::SetFolder(data.dir);
  const Lx_UserRecordDt records = LocalUserDtSystem::LoadLocalUserRecordDt();
  int plays = 0;
  for (const auto& [key, song] : records.gamePlayRecord.songs) {
    EXPECT_EQ(song.levels.find("BASIC"), nullptr) << key;
    if (const auto* normal = song.levels.find("NORMAL")) plays += normal->trial_count;
  }
  EXPECT_EQ(plays, 1);
  const Lx_UserMainDt main = LocalUserDtSystem::LoadLocalUserMainDt();
  ASSERT_TRUE(main.profile && main.profile->username);
  EXPECT_EQ(*main.profile->username, "Key Walker");
}

// The tutorial played without a touch: its end names what was hit, offers the retry first and
// the retry plays it again (tests/scenes/tutorial_end.script).
TEST(RoadTest, TheTutorialEndsWithAnHonestWordAndARetry) {
  DataFolder data;
  ASSERT_EQ(RunGame(data.dir, " --verbose", std::string(LX_SCENE_SCRIPTS) + "/tutorial_end.script"), 0)
      << "see the log in " << (data.dir / "run.log");
  std::ifstream log(data.dir / "run.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Tutorial end: tutorial_praise_again"), std::string::npos);
  EXPECT_EQ(text.find("Tutorial end: tutorial_praise_ready"), std::string::npos);
}

// The selected song's own offset changed in music selection by touch, keys and the wheel
// (tests/scenes/song_offset.script: 19 by touch, 30 after the keys and a notch): kept in the
// record file under the song's key and taken by the play started next.
TEST(RoadTest, ASongsOwnOffsetIsKeptAndTakenByTheNextPlay) {
  DataFolder data;
  ASSERT_EQ(RunGame(data.dir, " --verbose", std::string(LX_SCENE_SCRIPTS) + "/song_offset.script"), 0)
      << "see the log in " << (data.dir / "run.log");
  LocalUserDtSystem::SetFolder(data.dir);
  const Lx_UserRecordDt records = LocalUserDtSystem::LoadLocalUserRecordDt();
  ASSERT_EQ(records.songOffsets.size(), 1u);
  EXPECT_EQ(records.songOffsets.begin()->second, 30) << records.songOffsets.begin()->first;
  std::ifstream log(data.dir / "run.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const size_t tutorial = text.find("offsets: sound 0 ms, song 0 ms");
  ASSERT_NE(tutorial, std::string::npos) << "the tutorial's play";
  EXPECT_NE(text.find("offsets: sound 0 ms, song 30 ms", tutorial), std::string::npos);
}

}  // namespace
}  // namespace lx
