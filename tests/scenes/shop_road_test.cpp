// The shop end to end, headless: a first launch, an operator's grant in the embedded cloud,
// a discounted bundle and a pack bought in the shop and a single song from music selection,
// then a restart. The data folder and the cloud must show the wallet lowered by exactly the
// prices shown, and the purchases owned with their obtain times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cloud/local/local_admin.h"
#include "platform/cloud/local/local_backend.h"
#include "playerdata/local_user_dt_system.h"

namespace lx {
namespace {

namespace fsys = std::filesystem;

struct Folder {
  fsys::path dir;
  Folder() {
    dir = fsys::temp_directory_path() / ("lx_shop_road_" + std::to_string(::getpid()));
    fsys::remove_all(dir);
    fsys::create_directories(dir);
  }
  ~Folder() {
    LocalUserDtSystem::SetFolder({});
    fsys::remove_all(dir);
  }
};

// Runs one script in the folder (screenshots land there too); the log is returned.
int RunGame(const fsys::path& data, const std::string& script, std::string& log) {
  const fsys::path log_file = data / (script + ".log");
  const std::string cmd = "cd '" + data.string() + "' && LUMAVEX_DATA_DIR='" + data.string() + "' '" LX_GAME_BINARY
                          "' --headless --verbose --size 1280x720 --fps 20 --script '" LX_SCENE_SCRIPTS "/" + script +
                          ".script' > '" + log_file.string() + "' 2>&1";
  const int st = std::system(cmd.c_str());
  std::ifstream in(log_file);
  std::stringstream ss;
  ss << in.rdbuf();
  log = ss.str();
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::unique_ptr<cloud::local::LocalAdmin> Admin(const fsys::path& dir) {
  cloud::local::AdminOptions o;
  o.db_path = cloud::local::DefaultDbPath(dir);
  o.outbox_dir = cloud::local::DefaultOutboxDir(dir);
  return cloud::local::LocalAdmin::Open(o).take();
}

TEST(ShopRoadTest, BuysABundleAPackAndASongAndKeepsThemAfterARestart) {
  Folder data;
  std::string log;
  ASSERT_EQ(RunGame(data.dir, "shop_setup", log), 0) << log;

  // The operator grants 40 Core and 3300 Disc, and the player already owns one icon of the
  // icon bundle (which lowers its price to 1275 by the bundle rule).
  std::string uid;
  {
    auto admin = Admin(data.dir);
    ASSERT_TRUE(admin);
    auto users = admin->ReadTree("Lx_Users");
    ASSERT_TRUE(users.ok());
    ASSERT_EQ(users.value().size(), 1u);
    uid = users.value().begin().key();
    const std::string main = "Lx_Users/" + uid + "/MainData";
    ASSERT_TRUE(admin->WriteTree(main + "/wallet/core", 40).ok());
    ASSERT_TRUE(admin->WriteTree(main + "/wallet/disc", 3300).ok());
    ASSERT_TRUE(admin->WriteTree(main + "/items/ProfileIcons/0001", {{"open_time", 5}, {"loved", true}}).ok());
  }

  ASSERT_EQ(RunGame(data.dir, "shop_buy", log), 0) << log;
  // The reward windows listed only what was new: not the icon owned before.
  EXPECT_NE(log.find("ProceedRewardWindow - items: Profile Icon: Comet, Profile Icon: Wave\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ProceedRewardWindow - songs: Glass Orbit, Ember Circuit\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ProceedRewardWindow - songs: \u7D19\u306E\u5F57\u661F\n"), std::string::npos) << log;
  for (const char* shot : {"shop_music.png", "shop_currency.png", "shop_profile.png", "shop_skins.png",
                           "popup_bundle.png", "popup_pack.png", "popup_song.png", "reward_song.png"}) {
    EXPECT_TRUE(fsys::exists(data.dir / shot)) << shot;
  }

  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    LocalUserDtSystem::SetFolder(data.dir);
    const Lx_UserMainDt local = LocalUserDtSystem::LoadLocalUserMainDt();
    auto admin = Admin(data.dir);
    ASSERT_TRUE(admin);
    auto cloud = admin->ReadTree("Lx_Users/" + uid + "/MainData");
    ASSERT_TRUE(cloud.ok());
    const auto& c = cloud.value();
    // 40 - 32 (the Orbit Pack, 40 before its discount); 3300 - 1275 - 2000.
    ASSERT_TRUE(local.wallet.has_value());
    EXPECT_EQ(local.wallet->core, 8);
    EXPECT_EQ(local.wallet->disc, 25);
    EXPECT_EQ(c["wallet"]["core"], 8);
    EXPECT_EQ(c["wallet"]["disc"], 25);
    for (const char* song : {"0002", "0003", "0006"}) {
      EXPECT_TRUE(local.unlockState->CheckUnlockedSongForTargetKey(song)) << song;
      EXPECT_EQ(c["unlockState"]["songs"][song]["is_unlocked"], true) << song;
    }
    const auto& icons = *local.items->ProfileIcons;
    EXPECT_EQ(icons.find("0001")->open_time, 5);  // owned before: left as it was
    EXPECT_TRUE(icons.find("0001")->loved);
    EXPECT_EQ(c["items"]["ProfileIcons"]["0001"]["open_time"], 5);
    for (const char* icon : {"0002", "0003"}) {
      ASSERT_TRUE(icons.find(icon)) << icon;
      EXPECT_GT(icons.find(icon)->open_time, 1'600'000'000'000) << icon;
      EXPECT_GT(c["items"]["ProfileIcons"][icon]["open_time"].get<int64_t>(), 1'600'000'000'000) << icon;
    }
    EXPECT_EQ(c["rewardedPlays"].size(), 3u);  // one mark per purchase
  };
  check("after buying");

  ASSERT_EQ(RunGame(data.dir, "shop_again", log), 0) << log;
  check("after a restart");

  // LX_KEEP_SHOTS=DIR keeps the screenshots to look at.
  if (const char* keep = std::getenv("LX_KEEP_SHOTS")) {
    fsys::create_directories(keep);
    for (const auto& e : fsys::directory_iterator(data.dir)) {
      if (e.path().extension() == ".png") fsys::copy_file(e.path(), fsys::path(keep) / e.path().filename(),
                                                          fsys::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
}  // namespace lx
