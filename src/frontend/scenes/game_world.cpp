/*
 * Builds the one long-lived object that scenes use for saves, sign-in, cloud sync and shared text,
 * in an order where each part finds what it needs already in place: folders and preferences,
 * catalogues, the cloud backend, the managers that borrow it, then the adapters for the screens.
 * When the cloud does not open, the managers are still made, without services, and a later retry
 * attaches the new backend to those same objects. Once per frame Pump polls the backend and drains
 * the completion queue. Teardown takes down the global hooks and instances before the objects
 * behind them.
 */
#include "catalogue/reward_dt.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/user_song_library.h"
#include "options/system_options.h"

#include "frontend/scenes/menu_audio.h"

#include <chrono>

#include "platform/asset_path.h"
#include "catalogue/const.h"
#include "frontend/online_ports.h"
#include "gameplay/play_records.h"
#include "online/analytics_manager.h"
#include "online/auth_manager.h"
#include "online/data_sync_manager.h"
#include "online/device_recovery.h"
#include "online/server_info.h"
#include "platform/cloud/backend_choice.h"
#include "platform/cloud/completion_queue.h"
#include "platform/eng/app.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/prefs_store.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/partial_builder.h"
#include "playerdata/player_env.h"
#include "playerdata/stop_point.h"

namespace lx::scenes {

namespace {

constexpr const char* kTag = "GameWorld";
// Assigned only after the constructor returns, so code that runs during construction still gets
// null from Get().
GameWorld* g_world = nullptr;

// Wall-clock milliseconds since the Unix epoch. The value can jump when the system time is set, so
// it suits timestamps and not measuring spans.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class PopupHostImpl final : public frontend::PopupHost {
 public:
  explicit PopupHostImpl(GameWorld& w) : w_(w) {}
  void OpenStorePage() override { w_.app().device().OpenUrl("https://lumavex.example/store"); }
  void QuitGame() override { w_.app().Quit(0); }
  void SignOutAndLoadTitle() override {
    // UnrefBeforeLogout has to come while the account is still signed in, the same order the
    // account-removal hook in the constructor keeps.
    w_.sync().UnrefBeforeLogout();
    w_.auth().Logout();
    w_.app().scenes().Load("Lx_TitleLogin");
  }

 private:
  GameWorld& w_;
};

}  // namespace

// ---- Lx_MainPlayerRef ----

ScriptCodes& Lx_MainPlayerRef::s() {
  // A function-local static is built on the first call, so the table exists however early another
  // static asks for it. The three catalogue getters below work the same way.
  static ScriptCodes codes;
  return codes;
}
Lx_SongDt& Lx_MainPlayerRef::SongData() {
  static Lx_SongDt d;
  return d;
}
Lx_ItemDt& Lx_MainPlayerRef::ItemData() {
  static Lx_ItemDt d;
  return d;
}
ShopProductDt& Lx_MainPlayerRef::ShopData() {
  static ShopProductDt d;
  return d;
}
void Lx_MainPlayerRef::GetGameContentsData() {
  const AssetRootList roots = AssetRootList::Default();
  const TableIssues songs = SongData().GetSongData(roots);
  // Assigned on both outcomes, so a good reload clears an earlier message. front() relies on a
  // failed read listing at least one error.
  content_problem = songs.ok() ? std::string() : songs.errors.front();
  ItemData().GetItemData(roots);
  ShopData().LoadData(roots, false);
  Lx_RewardDt rewards;
  rewards.Load(roots);
  Lx_RewardDt::SetCurrent(rewards);
}
// Sets the code together with the table loaded for it, because the dialogue table and the settings
// model read language_code by themselves.
void Lx_MainPlayerRef::SetScriptCodes(const std::string& code) {
  language_code = code;
  s().GetScriptCodeData(code);
}

// ---- GameWorld ----

GameWorld* GameWorld::Get() { return g_world; }

// Later calls ignore their app and options. Different ones take effect only after Shutdown.
GameWorld& GameWorld::Boot(App& app, const WorldOptions& options) {
  if (!g_world) g_world = new GameWorld(app, options);
  return *g_world;
}

// Get() still returns the world while its destructor runs, and null afterwards. Without a booted
// world the delete does nothing.
void GameWorld::Shutdown() {
  TransitionSounds::StopAll();
  delete g_world;
  g_world = nullptr;
}

PrefsStore& GameWorld::prefs() { return PrefsStore::Instance(); }

GameWorld::GameWorld(App& app, const WorldOptions& options) : app_(app), options_(options) {
  data_dir_ = options.data_dir.empty() ? fs::DataDir() : options.data_dir;
  std::error_code ec;
  // The error_code form does not throw, so the boot goes on even when the folder cannot be made.
  std::filesystem::create_directories(data_dir_, ec);
  // A given folder holds everything; otherwise preferences live in the config folder.
  const std::filesystem::path config = options.data_dir.empty() ? fs::ConfigDir() : options.data_dir;
  // Must come before OpenCloud, which reads the chosen server from this store.
  PrefsStore::UseFile(config / std::string(PrefsStore::kFileName));
  LocalUserDtSystem::SetFolder(data_dir_);

  // Catalogues first: the player data merges against them.
  Lx_MainPlayerRef::GetGameContentsData();
  PlayerCatalogue::SetCurrent(std::make_shared<PlayerCatalogue>(
      MakePlayerCatalogue(Lx_MainPlayerRef::SongData(), Lx_MainPlayerRef::ItemData())));

  PlayerEnv& env = PlayerEnv::Instance();
  env.device_id = app.device().DeviceId();
  env.app_version = options.app_version;
  env.unix_seconds = [] { return WallMs() / 1000; };
  // The Disc achievements go to the platform game service, as the play's own do.
  env.disc_achievement_ids = {"disc_10000", "disc_5000", "disc_1000"};
  // Captures this, so the destructor empties the hook before the world is gone.
  env.report_achievement = [this](const std::string& id, double percent) { ReportAchievement(id, percent); };

  // Made before the backend, which receives a bare pointer to it in OpenCloud.
  queue_ = std::make_unique<cloud::PumpedCompletionQueue>();
  OpenCloud();

  AuthManager::Config ac;
  ac.auth = backend_ ? &backend_->Auth() : nullptr;
  ac.games = backend_ ? &backend_->Games() : nullptr;
  ac.queue = queue_.get();
  auth_ = std::make_unique<AuthManager>(ac);
  AuthManager::SetInstance(auth_.get());

  DataSyncManager::Config sc;
  sc.backend = backend_.get();
  sc.queue = queue_.get();
  sc.auth = auth_.get();
  sc.device_id = env.device_id;
  sc.app_version = options.app_version;
  sc.on_kicked = [this] { app_.scenes().Load("Lx_TitleLogin"); };
  sync_ = std::make_unique<DataSyncManager>(sc);
  DataSyncManager::SetInstance(sync_.get());
  DataSyncManager* sync = sync_.get();
  // The bare pointer holds because sync_ is made once and never replaced before the destructor.
  auth_->SetBeforeAccountRemoval([sync] { sync->UnrefBeforeLogout(); });
  sync_->LoadLocalData();

  StartAnalytics();

  // No reachability function means reachable: the embedded backend needs no network.
  std::function<bool()> reachable;
  if (backend_ && backend_->UsesNetwork()) reachable = [this] { return app_.device().NetworkReachable(); };
  // The error text and the retry are passed as functions, so once RetryCloud succeeds the next
  // read of the error gives an empty string.
  boot_services_ = std::make_unique<frontend::ManagedBootServices>(
      *sync_, &Lx_MainPlayerRef::s(), options.app_version, std::move(reachable), [this] { app_.Quit(0); },
      [this] { return backend_ ? std::string() : backend_error_; }, [this] { return RetryCloud(); });
  title_services_ = std::make_unique<frontend::ManagedTitleServices>(*sync_, *auth_, options.app_version);
  login_api_ = std::make_unique<frontend::ManagedLoginAuth>(*auth_, backend_ ? &backend_->Games() : nullptr);
  data_port_ = std::make_unique<frontend::ManagedPlayerData>(
      *sync_, *auth_, [] { return WallMs(); },
      [this](const std::string& id, double percent) { ReportAchievement(id, percent); });
  popup_host_ = std::make_unique<PopupHostImpl>(*this);
  {
    // The player's own songs are looked for at once, while the title shows.
    SystemOptions sys;
    sys.LoadFromPlayerPrefs();
    UserSongLibrary::Instance().Scan(app_, data_dir_, sys.song_folders);
  }
  LogCompleted(kTag, "Boot");
}

// The backend, opened (again). A store that was lost takes back the accounts this device
// holds before anyone signs in.
bool GameWorld::OpenCloud() {
  cloud::CloudChoice choice;
  choice.data_dir = data_dir_;
  choice.queue = queue_.get();
  choice.fast_password_hash = options_.fast_password_hash;
  // --cloud first, then the device's own choice; "embedded" (or nothing) keeps the store here.
  choice.server = options_.cloud_server.empty()
                      ? PrefsStore::Instance().GetString(WorldOptions::kCloudServerPref)
                      : options_.cloud_server;
  if (choice.server == "embedded") choice.server.clear();
  choice.server_ca_file = options_.cloud_ca_file;
  auto opened = cloud::OpenCloudBackend(choice);
  if (opened.ok()) {
    backend_ = opened.take();
    // A store that was lost takes back the accounts this device holds before anyone signs in.
    online::RestoreDeviceAccounts(*backend_, WallMs(), [](int n) {
      if (n > 0) LogInfo(kTag, "RestoreDeviceAccounts - Completed: " + std::to_string(n));
    });
    // Waits for the restore just asked for, so that no sign-in can run ahead of it.
    backend_->WaitForPendingWork();
    // Held weakly so that the hook does not keep the backend alive after the world has dropped it.
    std::weak_ptr<cloud::CloudBackend> weak = backend_;
    SetStopPointSettle([weak] {
      if (auto b = weak.lock()) b->WaitForPendingWork();
    });
    backend_error_.clear();
    return true;
  }
  // backend_ stays null here, since both callers come in without one.
  backend_error_ = opened.message();
  LogFailed(kTag, "OpenBackend", backend_error_);
  return false;

}

// Attaches the new backend to the existing managers instead of making new ones, because the
// adapters and the scenes hold references to them. Returns true at once when a backend is already
// open.
bool GameWorld::RetryCloud() {
  if (backend_) return true;
  if (!OpenCloud()) return false;
  auth_->AttachServices(&backend_->Auth(), &backend_->Games());
  sync_->AttachBackend(backend_.get());
  login_api_->SetGames(&backend_->Games());
  StartAnalytics();
  backend_->Games().Activate();
  return true;
}

// Runs at boot and again after a successful retry. The global instance is cleared before the old
// manager is destroyed, so nobody can reach a dead one through it.
void GameWorld::StartAnalytics() {
  AnalyticsManager::SetInstance(nullptr);
  analytics_.reset();
  AnalyticsManager::Config an;
  an.analytics = backend_ ? &backend_->Analytics() : nullptr;
  an.auth = backend_ ? &backend_->Auth() : nullptr;
  an.app_version = options_.app_version;
  an.platform = "Linux";
  an.locale = SystemLanguageName(app_.device().Language());
  analytics_ = std::make_unique<AnalyticsManager>(an);
  AnalyticsManager::SetInstance(analytics_.get());
  analytics_->InitializeAsync();
}

// Does nothing without a backend or with an empty id, and keeps no record to send later. The
// callback copies id because the answer may come after this call has returned.
void GameWorld::ReportAchievement(const std::string& id, double percent) {
  if (!backend_ || id.empty()) return;
  backend_->Games().ReportProgress(id, percent, [id](cloud::Done r) {
    if (!r.ok()) LogFailed(kTag, "ReportAchievement", id + ": " + r.message());
  });
}

// Hooks and global instances go first because they lead into this object. Then sync_ goes before
// auth_, whose pointer it was given, and both go before the backend they borrow. The queue is a
// member, destroyed after this body, so it outlives the backend that was handed its address.
GameWorld::~GameWorld() {
  UserSongLibrary::Instance().Reset();
  PlayerEnv::Instance().report_achievement = {};
  SetStopPointSettle({});
  AnalyticsManager::SetInstance(nullptr);
  analytics_.reset();
  DataSyncManager::SetInstance(nullptr);
  AuthManager::SetInstance(nullptr);
  sync_.reset();
  auth_.reset();
  backend_.reset();
  // Last, so that preferences written during the teardown are flushed too.
  PrefsStore::Instance().Flush();
}

void GameWorld::Pump() {
  if (backend_ && options_.settle_cloud_each_frame) backend_->WaitForPendingWork();
  if (backend_) backend_->Poll();
  queue_->Pump();
  // Asked again each frame until the manager reports itself initialized.
  if (!sync_->IsInitialized()) sync_->InitializeCloudInstances();
}

frontend::LoginAuthApi& GameWorld::login_api() { return *login_api_; }

std::string GameWorld::UserId() const { return auth_->GetUserID(); }

}  // namespace lx::scenes
