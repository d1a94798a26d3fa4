#pragma once
// What outlives every scene of the game: the device preference store, the catalogues and
// the text table, the cloud backend with its completion queue, the sign-in manager
// and the data-sync manager. Built once at boot (GameWorld::Boot) and reached through
// GameWorld::Get() by every scene.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/item_dt.h"
#include "catalogue/shop_dt.h"
#include "catalogue/song_dt.h"
#include "catalogue/text_table.h"
#include "frontend/boot.h"
#include "frontend/data_port.h"
#include "frontend/login_flow.h"
#include "frontend/popups.h"
#include "frontend/title.h"
#include "platform/version.h"

namespace lx {
class App;
class AuthManager;
class AnalyticsManager;
class DataSyncManager;
class PrefsStore;
namespace cloud {
class CloudBackend;
class PumpedCompletionQueue;
}  // namespace cloud
}  // namespace lx

namespace lx::frontend {
class ManagedLoginAuth;
}  // namespace lx::frontend

namespace lx::scenes {

struct WorldOptions {
  std::filesystem::path data_dir;  // empty: the device's data folder
  std::string app_version = kVersion;
  bool fast_password_hash = false;  // lower Argon2 cost (scripted test runs)
  std::string cloud_server;         // the network server's address; empty: the embedded backend
  std::string cloud_ca_file;        // a certificate to trust for that server (its own CA)
  // The device's preference naming a server when no --cloud is given ("embedded" or empty: none).
  static constexpr const char* kCloudServerPref = "SystemOptions_CloudServer";
  // Headless runs: their clock does not wait for real time, so each frame first lets the
  // cloud finish what the frames before asked (its answers arrive one frame later, on any
  // machine). A window never waits.
  bool settle_cloud_each_frame = false;
};

// The game's own static records (language, its text table, screen size, catalogues).
struct Lx_MainPlayerRef {
  static inline std::string language_code = "EN";
  static inline int device_width = 0;
  static inline int device_height = 0;
  // What failed when a content table did not read (empty: all read).
  static inline std::string content_problem;
  static ScriptCodes& s();
  static Lx_SongDt& SongData();
  static Lx_ItemDt& ItemData();
  static ShopProductDt& ShopData();
  static void GetGameContentsData();
  static void SetScriptCodes(const std::string& code);
};

class GameWorld {
 public:
  static GameWorld* Get();
  // Builds the world once; later calls return the same one.
  static GameWorld& Boot(App& app, const WorldOptions& options);
  static void Shutdown();

  ~GameWorld();

  App& app() { return app_; }
  PrefsStore& prefs();
  AuthManager& auth() { return *auth_; }
  DataSyncManager& sync() { return *sync_; }
  cloud::PumpedCompletionQueue& queue() { return *queue_; }
  // The cloud the game talks to (null when it could not be opened; see backend_error).
  cloud::CloudBackend* backend() { return backend_.get(); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::string& app_version() const { return options_.app_version; }
  const std::string& backend_error() const { return backend_error_; }

  // Runs the cloud's answers on the main thread; called once per frame.
  void Pump();

  // The adapters the screens' logic talks to.
  frontend::BootServices& boot_services() { return *boot_services_; }
  frontend::TitleServices& title_services() { return *title_services_; }
  frontend::LoginAuthApi& login_api();
  frontend::PlayerDataPort& data_port() { return *data_port_; }
  frontend::PopupHost& popup_host() { return *popup_host_; }

  // Achievement progress to the platform game service (ids are configuration).
  void ReportAchievement(const std::string& id, double percent);

  // The account whose data the title fetched (so later scenes send under it).
  std::string UserId() const;

 private:
  GameWorld(App& app, const WorldOptions& options);
  bool OpenCloud();
  // After the boot could not open the store: opens it and hands it to the managers.
  bool RetryCloud();
  void StartAnalytics();

  App& app_;
  WorldOptions options_;
  std::filesystem::path data_dir_;
  std::string backend_error_;
  std::unique_ptr<cloud::PumpedCompletionQueue> queue_;
  std::shared_ptr<cloud::CloudBackend> backend_;
  std::unique_ptr<AuthManager> auth_;
  std::unique_ptr<DataSyncManager> sync_;
  std::unique_ptr<AnalyticsManager> analytics_;
  std::unique_ptr<frontend::BootServices> boot_services_;
  std::unique_ptr<frontend::TitleServices> title_services_;
  std::unique_ptr<frontend::ManagedLoginAuth> login_api_;
  std::unique_ptr<frontend::PlayerDataPort> data_port_;
  std::unique_ptr<frontend::PopupHost> popup_host_;
};

}  // namespace lx::scenes
