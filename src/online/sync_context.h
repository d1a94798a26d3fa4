#pragma once
// What the parts of the data-sync manager share: its settings, the cloud, the clock, the
// player's data in memory, and the reads every part makes (with retries and a deadline).
#include <cstdint>
#include <functional>
#include <string>

#include "online/cloud_call.h"
#include "platform/cloud/cloud_backend.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx {

class AuthManager;
class PrefsStore;

struct DataSyncConfig {
  cloud::CloudBackend* backend = nullptr;  // null: the cloud application could not be made (yet)
  cloud::CompletionQueue* queue = nullptr;
  AuthManager* auth = nullptr;             // null: AuthManager::Instance()
  PrefsStore* prefs = nullptr;             // null: PrefsStore::Instance()
  std::string device_id;                   // this device's unique identifier
  std::string app_version;
  int64_t timeout_ms = online::kDefaultCloudTimeoutMs;
  int read_retries = 2;                    // reads are tried again this often before they fail
  std::function<bool()> is_online;         // empty: always online
  std::function<int64_t()> now_ms;         // device UTC clock; empty: the system clock
  // Candidates for a new player ID; empty: the secure random source. A guessable
  // source would let one account walk or block the IDs new players get.
  std::function<int64_t()> player_id_candidate;
  // Loads "Lx_TitleLogin" directly after a kick (the scene layer sets it).
  std::function<void()> on_kicked;
};

namespace online {

inline constexpr const char* kSyncTag = "DataSyncManager";

class SyncContext {
 public:
  SyncContext(DataSyncConfig cfg, Lx_UserMainDt& main_data, Lx_UserRecordDt& record_data, bool& main_is_local)
      : config(std::move(cfg)), main(main_data), records(record_data), main_from_local(main_is_local) {}

  DataSyncConfig config;
  Lx_UserMainDt& main;
  Lx_UserRecordDt& records;
  bool& main_from_local;  // the manager's userMainDataIsLocal
  LifeToken life = NewLifeToken();
  // After a kick nothing more goes out for the account (set by the device watch).
  std::function<bool()> sending_stopped;

  cloud::CloudBackend* backend() const { return config.backend; }
  int64_t NowMs() const;
  AuthManager* Auth() const;
  PrefsStore& Prefs() const;
  bool IsOnline() const { return config.is_online ? config.is_online() : true; }
  const std::string& DeviceId() const { return config.device_id; }
  bool SendingStopped() const { return sending_stopped && sending_stopped(); }
  // The signed-in account is still uid (a load that returns after a sign-out is dropped).
  bool StillSignedInAs(const std::string& uid) const;

  template <class T>
  std::function<void(cloud::Result<T>)> Deadline(std::function<void(cloud::Result<T>)> fn) {
    return WithDeadline<T>(*config.queue, config.timeout_ms, life, std::move(fn));
  }
  // A continuation dropped once the manager is gone.
  template <class... A, class F>
  std::function<void(A...)> Alive(F fn) {
    std::weak_ptr<int> alive = life;
    return [alive, fn = std::move(fn)](A... a) {
      if (!alive.expired()) fn(std::forward<A>(a)...);
    };
  }

  // Reads tried again `read_retries` times on failure.
  void ReadRaw(const std::string& path, std::function<void(cloud::Result<std::string>)> done);
  void ReadDoc(const std::string& path, std::function<void(cloud::Result<cloud::Json>)> done);
  // ".info/serverTimeOffset", 0 when it has none or the read fails.
  void ReadServerOffset(std::function<void(int64_t)> done);

 private:
  void ReadRawTry(const std::string& path, int retries_left, std::function<void(cloud::Result<std::string>)> done);
  void ReadDocTry(const std::string& path, int retries_left, std::function<void(cloud::Result<cloud::Json>)> done);
};

}  // namespace online
}  // namespace lx
