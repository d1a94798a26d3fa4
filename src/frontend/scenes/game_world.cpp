#include "catalogue/reward_dt.h"
#include "frontend/scenes/game_world.h"

#include "frontend/scenes/menu_audio.h"

#include <chrono>

#include "platform/asset_path.h"
#include "catalogue/const.h"
#include "frontend/online_ports.h"
#include "gameplay/play_records.h"
#include "online/auth_manager.h"
#include "online/data_sync_manager.h"
#include "online/server_info.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/local/local_admin.h"
#include "platform/cloud/local/local_backend.h"
#include "platform/eng/app.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/prefs_store.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/partial_builder.h"
#include "playerdata/player_env.h"

namespace lx::scenes {

namespace {

constexpr const char* kTag = "GameWorld";
GameWorld* g_world = nullptr;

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
  SongData().GetSongData(roots);
  ItemData().GetItemData(roots);
  ShopData().LoadData(roots, false);
  Lx_RewardDt rewards;
  rewards.Load(roots);
  Lx_RewardDt::SetCurrent(rewards);
}
void Lx_MainPlayerRef::SetScriptCodes(const std::string& code) {
  language_code = code;
  s().GetScriptCodeData(code);
}

// ---- GameWorld ----

GameWorld* GameWorld::Get() { return g_world; }

GameWorld& GameWorld::Boot(App& app, const WorldOptions& options) {
  if (!g_world) g_world = new GameWorld(app, options);
  return *g_world;
}

void GameWorld::Shutdown() {
  TransitionSounds::StopAll();
  delete g_world;
  g_world = nullptr;
}

PrefsStore& GameWorld::prefs() { return PrefsStore::Instance(); }

GameWorld::GameWorld(App& app, const WorldOptions& options) : app_(app), options_(options) {
  data_dir_ = options.data_dir.empty() ? fs::DataDir() : options.data_dir;
  std::error_code ec;
  std::filesystem::create_directories(data_dir_, ec);
  PrefsStore::UseFile(data_dir_ / std::string(PrefsStore::kFileName));
  LocalUserDtSystem::SetFolder(data_dir_);

  // Catalogues first: the player data merges against them.
  Lx_MainPlayerRef::GetGameContentsData();
  PlayerCatalogue::SetCurrent(std::make_shared<PlayerCatalogue>(
      MakePlayerCatalogue(Lx_MainPlayerRef::SongData(), Lx_MainPlayerRef::ItemData())));

  PlayerEnv& env = PlayerEnv::Instance();
  env.device_id = app.device().DeviceId();
  env.app_version = options.app_version;
  env.unix_seconds = [] { return WallMs() / 1000; };

  queue_ = std::make_unique<cloud::PumpedCompletionQueue>();
  cloud::local::LocalBackendOptions bo;
  bo.db_path = cloud::local::DefaultDbPath(data_dir_);
  bo.outbox_dir = cloud::local::DefaultOutboxDir(data_dir_);
  bo.queue = queue_.get();
  if (options.fast_password_hash) {
    bo.pwhash_opslimit = 1;
    bo.pwhash_memlimit = 8u * 1024u;
  }
  backend_ = cloud::local::LocalBackend::Open(bo, &backend_error_);
  if (!backend_) LogFailed(kTag, "OpenBackend", backend_error_);
  else SeedServerInfo();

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
  auth_->SetBeforeAccountRemoval([sync] { sync->UnrefBeforeLogout(); });
  sync_->LoadLocalData();

  // No reachability function means reachable: the embedded backend needs no network.
  std::function<bool()> reachable;
  if (backend_ && backend_->UsesNetwork()) reachable = [this] { return app_.device().NetworkReachable(); };
  boot_services_ = std::make_unique<frontend::ManagedBootServices>(*sync_, &Lx_MainPlayerRef::s(), options.app_version,
                                                                   std::move(reachable), [this] { app_.Quit(0); });
  title_services_ = std::make_unique<frontend::ManagedTitleServices>(*sync_, *auth_, options.app_version);
  login_api_ = std::make_unique<frontend::ManagedLoginAuth>(*auth_, backend_ ? &backend_->Games() : nullptr);
  data_port_ = std::make_unique<frontend::ManagedPlayerData>(*sync_, *auth_, [] { return WallMs(); });
  popup_host_ = std::make_unique<PopupHostImpl>(*this);
  LogCompleted(kTag, "Boot");
}

GameWorld::~GameWorld() {
  DataSyncManager::SetInstance(nullptr);
  AuthManager::SetInstance(nullptr);
  sync_.reset();
  auth_.reset();
  backend_.reset();
  PrefsStore::Instance().Flush();
}

// The embedded backend is this device's own server: on its first start it gets the server
// record an operator would have written (no maintenance, no version limit).
void GameWorld::SeedServerInfo() {
  cloud::local::LocalBackendOptions ao;
  ao.db_path = cloud::local::DefaultDbPath(data_dir_);
  ao.outbox_dir = cloud::local::DefaultOutboxDir(data_dir_);
  ao.admin = true;
  std::string err;
  auto admin = cloud::local::LocalAdmin::Open(ao, &err);
  if (!admin) {
    LogFailed(kTag, "SeedServerInfo", err);
    return;
  }
  auto current = admin->ReadTree(RealtimeDbPaths::kServerInfo);
  if (current.ok() && current.value().is_object()) return;
  if (current.failed()) {
    LogFailed(kTag, "SeedServerInfo", current.message());
    return;
  }
  cloud::Json info = {{"serverState", {{"underMaintenance", false}, {"expectedEndTime", -1}}},
                      {"versionInfo",
                       {{"androidRecommended", "0.0.0"},
                        {"androidRequired", "0.0.0"},
                        {"iosRecommended", "0.0.0"},
                        {"iosRequired", "0.0.0"}}}};
  auto w = admin->WriteTree(RealtimeDbPaths::kServerInfo, info);
  if (!w.ok()) LogFailed(kTag, "SeedServerInfo", w.message());
  else LogCompleted(kTag, "SeedServerInfo");
}

void GameWorld::Pump() {
  if (backend_) backend_->Poll();
  queue_->Pump();
  if (!sync_->IsInitialized()) sync_->InitializeFirebaseInstances();
}

std::string GameWorld::UserId() const { return auth_->GetUserID(); }

}  // namespace lx::scenes
