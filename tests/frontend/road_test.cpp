// The menu road end to end over the embedded cloud backend: boot, guest sign-in, data
// fetch, touch to start, a song picked, its result written, the data left behind.
#include <gtest/gtest.h>

#if LX_HAVE_CLOUD_TESTKIT
#include <optional>

#include "platform/asset_path.h"
#include "catalogue/song_dt.h"
#include "catalogue/item_dt.h"
#include "frontend/boot.h"
#include "frontend/login_flow.h"
#include "frontend/music_select.h"
#include "frontend/online_ports.h"
#include "frontend/popups.h"
#include "frontend/result.h"
#include "frontend/scene_flow.h"
#include "frontend/title.h"
#include "local_harness.h"
#include "online/auth_manager.h"
#include "online/data_sync_manager.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/player_env.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

// Builds the real managers on a local backend and the shipped song and item data. The catalogue,
// data folder, player environment and updater are process-wide, so SetUp replaces them and
// TearDown clears them again for the next test.
class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetRootList roots({std::filesystem::path(LX_SOURCE_DIR) / "assets"});
    ASSERT_TRUE(songs.GetSongData(roots).ok());
    ASSERT_TRUE(items.GetItemData(roots).ok());
    PlayerCatalogue::SetCurrent(std::make_shared<PlayerCatalogue>(MakePlayerCatalogue(songs, items)));
    LocalUserDtSystem::SetFolder(files.path());
    PlayerEnv::Reset();
    PlayerEnv::Instance().app_version = "1.2.0";
    // The harness clock counts milliseconds and the environment wants seconds. The lambda captures
    // this fixture, so PlayerEnv must be reset before the fixture dies.
    PlayerEnv::Instance().unix_seconds = [this] { return h.clock.now / 1000; };
    PartialUserMainDtBuilder::ClearUpdater();
    // With maintenance off and both version limits at 1.0.0, the app version 1.2.0 gets through
    // the boot check without an update prompt.
    h.AdminSet("ServerInfo", cloud::Json::parse(R"({"serverState":{"underMaintenance":false,"expectedEndTime":-1},
        "versionInfo":{"androidRecommended":"1.0.0","androidRequired":"1.0.0","iosRecommended":"1.0.0","iosRequired":"1.0.0"}})"));
    backend = &h.NewLocalClient("phone");
    prefs = std::make_unique<PrefsStore>(files.path() / "prefs.json");
    AuthManager::Config ac;
    ac.auth = &backend->Auth();
    ac.games = &backend->Games();
    ac.queue = &h.queue;
    ac.prefs = prefs.get();
    auth = std::make_unique<AuthManager>(ac);
    DataSyncManager::Config sc;
    sc.backend = backend;
    sc.queue = &h.queue;
    sc.auth = auth.get();
    sc.prefs = prefs.get();
    sc.device_id = "phone";
    sc.app_version = "1.2.0";
    sc.now_ms = [this] { return h.clock.now; };
    sync = std::make_unique<DataSyncManager>(sc);
  }
  void TearDown() override {
    // The sync manager holds a raw pointer to the auth manager, and both point into the harness
    // and prefs, so they are released in that order while the rest is still alive.
    sync.reset();
    auth.reset();
    PartialUserMainDtBuilder::ClearUpdater();
    LocalUserDtSystem::SetFolder({});
    PlayerCatalogue::SetCurrent(nullptr);
    PlayerEnv::Reset();
  }
  template <class F>
  void PumpUntil(F done) {
    // The limit of 400 rounds keeps a stuck flow from hanging the test. Running out is silent, so
    // callers check the state they waited for afterwards.
    for (int i = 0; i < 400 && !done(); ++i) {
      sync->InitializeCloudInstances();
      h.Pump();
    }
  }

  // Members are destroyed from the bottom up, so the harness and the temporary folder outlive the
  // prefs and managers that use them. backend is a plain pointer to a client obtained from the
  // harness.
  Lx_SongDt songs;
  Lx_ItemDt items;
  cloud::testing::LocalHarness h;
  cloud::testing::TempFolder files;
  cloud::local::LocalBackend* backend = nullptr;
  std::unique_ptr<PrefsStore> prefs;
  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<DataSyncManager> sync;
};

TEST_F(Road, GuestPlaysASongAndKeepsItsReward) {
  const ScriptCodes& texts = test::EnglishTexts();
  SceneHistory history;

  // Boot: the first launch goes to the tutorial play, whose end lands on the title.
  {
    PopupStack popups(&texts, nullptr);
    ManagedBootServices svc(*sync, &texts, "1.2.0", [] { return true; }, [] {});
    BootGate gate(svc, popups, *prefs, &texts);
    gate.CheckAppVersion();
    // Waits only for the server info step to end; the assert that follows decides whether it ended
    // in the tutorial or somewhere else.
    PumpUntil([&] { return gate.step() != BootGate::Step::FetchingServerInfo; });
    ASSERT_EQ(gate.step(), BootGate::Step::LoadTutorial);
  }

  // Title: guest sign-in, data fetch, touch to start.
  {
    PopupStack popups(&texts, nullptr);
    ShutterController shutter("Lx_TitleLogin", false, history);
    ManagedTitleServices tsvc(*sync, *auth, "1.2.0");
    TitleFlow title(tsvc, popups, shutter, *prefs, "Welcome, {username}");
    // The callback refers to the local title, while auth lives on after this block. The
    // subscription has to be removed before the block ends, or a later sign-in would call a
    // destroyed object.
    const auto sub = auth->SubscribeLoginCompleted([&] { title.OnLoginCompleted(); });
    ManagedLoginAuth lauth(*auth, &backend->Games());
    LoginFlow login(lauth, popups, *prefs, &texts);
    shutter.OnSceneStart();
    title.OnSceneLoad();
    EXPECT_EQ(prefs->GetInt(kGamePlayTutorialKey, 0), 1);  // later launches skip the tutorial
    login.Start();
    // Moves the login flow's own time forward; pumping the queue alone does not do that.
    login.Advance(3.0);
    PumpUntil([&] { return login.view().option.visible; });
    ASSERT_TRUE(login.view().option.visible);  // a fresh install never resumes a session
    login.OnClickTryLoginAnonymously();
    PumpUntil([&] { return title.step() == TitleFlow::Step::Ready; });
    ASSERT_EQ(title.step(), TitleFlow::Step::Ready);
    EXPECT_EQ(login.state(), LoginAuthState::LoginCompleted);
    EXPECT_TRUE(title.view().touch_to_start_enabled);
    EXPECT_NE(title.view().login_complete_text.find("Researcher #"), std::string::npos);
    title.OnTouchToStart();
    PumpUntil([&] { return shutter.phase() == ShutterController::Phase::Closing; });
    EXPECT_EQ(shutter.target_scene(), "Lx_MainMenuLobby");
    auth->UnsubscribeLoginCompleted(sub);
  }
  const std::string uid = auth->GetUserID();
  ASSERT_FALSE(uid.empty());
  // Read after sign-in, when the player's wallet has arrived, so that the later checks depend on
  // the difference and not on the starting amount.
  const int32_t disc_before = sync->userMainData.wallet->disc;

  // Music selection: lumen_drift ADVANCED.
  ManagedPlayerData data(*sync, *auth, [this] { return h.clock.now; });
  RememberedSelection r;
  r.song_index = 0;
  // Index 2 is ADVANCED; its chart path ends in 3, one more than the index.
  r.difficulty_index = 2;
  MusicSelectModel model(SelectOptions{}, r, {}, {});
  model.SetSongs(BuildPlayerSongViews(songs, data, false));
  auto play = model.OnClickLoadSong(false);
  ASSERT_TRUE(play);
  EXPECT_EQ(play->level.chart_path, "music/lumen_drift/lumen_drift3");

  // Result: a clear above 870,000 on ADVANCED.
  PopupStack popups(&texts, nullptr);
  PlayOutcome outcome;
  outcome.score = 950000.0f;
  outcome.clear_state = 2;
  outcome.total_note_count = play->level.note_count;
  outcome.ex_score = outcome.total_note_count * 2;
  // The level handed over by music selection goes straight into the update, so song number,
  // constant and earlier best come from the real catalogue and player data.
  ResultUpdate update(data, popups, play->level, outcome);
  update.Run();
  // The wallet write and the record upload finish separately. Waiting for both matters because the
  // empty pending list is checked further down.
  PumpUntil([&] { return update.step() == ResultUpdate::Step::Applied && update.upload_finished(); });
  ASSERT_EQ(update.step(), ResultUpdate::Step::Applied);
  const int32_t reward = CountRewardDisc(play->level, outcome);
  // The first clear alone pays 80, so anything above it shows that the score-based part was added
  // too.
  EXPECT_GT(reward, 80);
  EXPECT_EQ(sync->userMainData.wallet->disc, disc_before + reward);
  EXPECT_GT(sync->userMainData.rating, 0);
  EXPECT_TRUE(sync->userMainData.unlockState->songs.find("0000")->levels[3].is_unlocked);

  // What is left in the cloud and in the data folder matches.
  auto cloud_main = h.admin().ReadTree(RealtimeDbPaths::GetUserMainDataPath(uid));
  ASSERT_TRUE(cloud_main.ok());
  EXPECT_EQ(cloud_main.value()["wallet"]["disc"], disc_before + reward);
  EXPECT_EQ(cloud_main.value()["rating"], sync->userMainData.rating);
  const Lx_UserMainDt local = LocalUserDtSystem::LoadLocalUserMainDt();
  EXPECT_EQ(local.wallet->disc, disc_before + reward);
  const Lx_UserRecordDt records = LocalUserDtSystem::LoadLocalUserRecordDt();
  const LevelRecord* rec = records.gamePlayRecord.Find("0000", "ADVANCED");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->trial_count, 1);
  EXPECT_TRUE(records.pendingSyncs.empty());  // uploaded

  // Back at music selection the rebuilt views show the play.
  model.SetSongs(BuildPlayerSongViews(songs, data, false));
  const SelectionView v = model.Selection();
  EXPECT_EQ(v.best_score_text, "950,000");
  // Tab 3 is the level that this play unlocked, so the unlock has travelled from the player data
  // into the selection view.
  EXPECT_TRUE(v.tabs[3].valid && !v.tabs[3].locked);
}

}  // namespace
}  // namespace lx::frontend
#endif
