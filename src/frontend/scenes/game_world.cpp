#include "frontend/scenes/game_world.h"

#include "frontend/scenes/menu_audio.h"

#include <chrono>

#include "catalogue/asset_roots.h"
#include "catalogue/const.h"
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

frontend::FetchOutcome ToFetch(LoadOutcome o) {
  switch (o) {
    case LoadOutcome::Loaded: return frontend::FetchOutcome::Ok;
    case LoadOutcome::NotFound: return frontend::FetchOutcome::NoData;
    default: return frontend::FetchOutcome::Failed;
  }
}

frontend::LoginAnswer Answer(bool ok, bool verify, const std::string& email, AuthTaskResult r,
                             const std::string& msg) {
  frontend::LoginAnswer a;
  a.success = ok;
  a.requires_email_verification = verify;
  a.email = email;
  a.result = static_cast<frontend::AuthTaskResult>(static_cast<int32_t>(r));
  a.message = msg;
  return a;
}

// ---- the boot gate's services ----
class BootServicesImpl final : public frontend::BootServices {
 public:
  explicit BootServicesImpl(GameWorld& w) : w_(w) {}
  bool NetworkReachable() override { return w_.app().device().NetworkReachable(); }
  void GetServerInfo(std::function<void(frontend::ServerInfoOutcome)> done) override {
    auto info = std::make_shared<Lx_ServerInfo>();
    GameWorld* w = &w_;
    info->GetServerInfo(w_.sync(), [info, done, w](bool ok) {
      frontend::ServerInfoOutcome out;
      out.obtained = ok;
      if (ok) {
        out.under_maintenance = info->serverState.underMaintenance;
        out.maintenance_end_text = info->serverState.GetExpectedEndTimeForServerMaintenance(
            [](const std::string& key) { return Lx_MainPlayerRef::s().GetScriptValue(key); });
        out.update = static_cast<frontend::UpdateState>(
            static_cast<int32_t>(info->versionInfo.GetUpdateState(w->app_version())));
      }
      done(out);
    });
  }
  void QuitGame() override { w_.app().Quit(0); }

 private:
  GameWorld& w_;
};

// ---- the title's services ----
class TitleServicesImpl final : public frontend::TitleServices {
 public:
  explicit TitleServicesImpl(GameWorld& w) : w_(w) {}
  std::string UserId() override { return w_.auth().GetUserID(); }
  void FetchMainData(const std::string& uid, std::function<void(frontend::FetchOutcome)> done) override {
    w_.sync().GetUserMainDataFromServer(uid, [done](LoadOutcome o) { done(ToFetch(o)); });
  }
  void FetchRecords(const std::string& uid, std::function<void(frontend::FetchOutcome)> done) override {
    w_.sync().GetUserRecordDataFromServer(uid, [done](LoadOutcome o) { done(ToFetch(o)); });
  }
  bool UpdateLatestLoginUUID(const std::string& uid) override { return w_.auth().UpdateLatestLoginUUID(uid); }
  void SyncPendingRecords(const std::string& uid, std::function<void(bool)> done) override {
    w_.sync().SyncPendingRecordsAsync(uid, std::move(done));
  }
  void TouchMainData(const std::string& uid, std::function<void(bool)> done) override {
    w_.sync().WritePartialUserMainDataToServer(uid, {}, std::move(done));
  }
  void CheckLegacyData(const std::string& uid, std::function<void(frontend::LegacyCheckResult)> done) override {
    w_.sync().GetLegacyJsonAsync(uid, [done](LegacyDataResponse r) {
      done(static_cast<frontend::LegacyCheckResult>(static_cast<int32_t>(r.Status)));
    });
  }
  void StartDeviceMonitoring(const std::string& uid) override { w_.sync().StartDeviceMonitoring(uid); }
  void SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done) override {
    w_.sync().SaveUserMainDataToServer(uid, std::move(done));
  }
  std::string PlayerName() override {
    const auto& p = w_.sync().userMainData.profile;
    return p && p->username ? *p->username : std::string();
  }
  std::string InstalledVersion() override { return w_.app_version(); }
  std::string DataVersion() override { return w_.sync().userMainData.appVersion.value_or("0.0.0.0"); }
  std::optional<int> CompareVersions(std::string_view a, std::string_view b) override {
    return VersionChecker::CheckVersion(std::string(a), std::string(b));
  }
  bool TakeKickedFlag() override {
    const bool k = w_.sync().IsKicked;
    w_.sync().ClearKickFlag();
    return k;
  }

 private:
  GameWorld& w_;
};

// ---- the sign-in windows' services ----
class LoginApiImpl final : public frontend::LoginAuthApi {
 public:
  explicit LoginApiImpl(GameWorld& w) : w_(w) {}
  void CheckCurrentUserSession(bool ban, std::function<void(frontend::LoginAnswer)> done) override {
    w_.auth().CheckCurrentUserSession(ban, [done](bool ok, bool v, const std::string& e, AuthTaskResult r,
                                                  const std::string& m) { done(Answer(ok, v, e, r, m)); });
  }
  void SignInWithEmail(const std::string& email, const std::string& password,
                       std::function<void(frontend::LoginAnswer)> done) override {
    w_.auth().SignInWithEmail(email, password,
                              [done](bool ok, bool v, const std::string& e, AuthTaskResult r, const std::string& m) {
                                done(Answer(ok, v, e, r, m));
                              });
  }
  void SignInAnonymously(std::function<void(frontend::LoginAnswer)> done) override {
    w_.auth().SignInAnonymously(
        [done](bool ok, AuthTaskResult r, const std::string& m) { done(Answer(ok, false, {}, r, m)); });
  }
  bool CurrentUserIsGuest() const override { return w_.auth().CheckCurrentUserTypeAnonymous(); }
  void AuthenticateGameService(std::function<void(bool, std::string)> done) override {
    auto* games = w_.backend() ? &w_.backend()->Games() : nullptr;
    if (!games) {
      done(false, "no game service");
      return;
    }
    games->Authenticate([done](cloud::Result<cloud::GamePlayer> r) {
      done(r.ok(), r.ok() ? r.value().display_name : r.message());
    });
  }
  void RequestServerAuthCode(std::function<void(std::string)> done) override {
    auto* games = w_.backend() ? &w_.backend()->Games() : nullptr;
    if (!games) {
      done({});
      return;
    }
    games->RequestServerAuthCode(true, [done](cloud::Result<std::string> r) { done(r.ok() ? r.value() : ""); });
  }
  void SignInWithGameServiceCode(const std::string& code, std::function<void(frontend::LoginAnswer)> done) override {
    w_.auth().SignInWithCredential(cloud::Credential::GameService(code),
                                   [done](bool ok, AuthTaskResult r, const std::string& m) {
                                     done(Answer(ok, false, {}, r, m));
                                   });
  }
  void RegisterWithEmail(const std::string& email, const std::string& password,
                         std::function<void(bool, std::string)> done) override {
    w_.auth().RegisterWithEmail(email, password, [done](bool ok, const std::string& m) { done(ok, m); });
  }
  void SendVerificationEmail(std::function<void(bool, std::string)> done) override {
    w_.auth().SendVerificationEmail([done](bool ok, const std::string& m) { done(ok, m); });
  }
  void RefreshUser(std::function<void(bool)> done) override { w_.auth().RefreshUser(std::move(done)); }
  void SendPasswordResetEmail(const std::string& email, std::function<void(bool, std::string)> done) override {
    w_.auth().SendPasswordResetEmail(email, [done](bool ok, const std::string& key) { done(ok, key); });
  }

 private:
  GameWorld& w_;
};

// ---- the player's data as the menu screens reach it ----
class DataPortImpl final : public frontend::PlayerDataPort {
 public:
  explicit DataPortImpl(GameWorld& w) : w_(w) {}
  Lx_UserMainDt& MainData() override { return w_.sync().userMainData; }
  Lx_UserRecordDt& RecordData() override { return w_.sync().userRecordData; }
  const PlayerCatalogue& Catalogue() const override {
    static const PlayerCatalogue kEmpty;
    auto c = PlayerCatalogue::Current();
    return c ? *c : kEmpty;
  }
  std::string UserId() const override { return w_.auth().GetUserID(); }
  bool IsOnline() const override { return w_.sync().IsOnline(); }
  int64_t NowMs() const override { return WallMs(); }
  void WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(bool)> done) override {
    if (uid.empty()) {
      done(false);
      return;
    }
    w_.sync().WriteMainDataChange(uid, std::move(change), std::move(done));
  }
  void SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done) override {
    w_.sync().SyncPendingRecordsAsync(uid, std::move(done));
  }
  void SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play, std::function<void(bool)> done) override {
    Profile profile = w_.sync().userMainData.profile.value_or(Profile{});
    w_.sync().SubmitBestScoreAsync(uid, play, profile, [done](DataSyncTaskResult r) {
      if (done) done(r.Success);
    });
  }
  void SendQueuedUpdates() override { PartialUserMainDtBuilder::UpdatePartialUserMainDt(); }

 private:
  GameWorld& w_;
};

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

  boot_services_ = std::make_unique<BootServicesImpl>(*this);
  title_services_ = std::make_unique<TitleServicesImpl>(*this);
  login_api_ = std::make_unique<LoginApiImpl>(*this);
  data_port_ = std::make_unique<DataPortImpl>(*this);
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
