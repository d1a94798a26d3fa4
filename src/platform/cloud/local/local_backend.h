#pragma once
// The embedded cloud backend: every service over one SQLite file in the data
// folder, so the game runs with no server and no network. Every call's SQL and
// password hashing runs on the backend's own worker thread; answers arrive through
// the completion queue. Several clients (two instances in one test, or the game and
// the operator's tool) may share the file and see each other's writes.
//
// A client cannot choose whom it trusts: it resumes only the session whose token it
// keeps in its own session file, access rules always apply, and the platform player
// is this device's user. Only the operator's tool (LocalAdmin) bypasses the rules.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/cloud_backend.h"
#include "platform/cloud/common/credentials.h"
#include "platform/cloud/local/fault_injector.h"

namespace lx::cloud::local {

struct LocalBackendOptions {
  std::filesystem::path db_path;     // the SQLite file
  std::filesystem::path outbox_dir;  // mails are written here as text files
  // Where this client keeps its session token and its client key (0600). Empty:
  // "cloud.session" beside the store. Two clients over one store need two files.
  std::filesystem::path session_file;
  CompletionQueue* queue = nullptr;  // where every answer is posted; required
  // Wall clock in Unix milliseconds; defaults to the system clock.
  std::function<int64_t()> clock_ms;
  // The server clock minus the device clock, reported at ".info/serverTimeOffset".
  int64_t server_time_offset_ms = 0;
  // Argon2id cost. The default is libsodium's interactive level; tests lower it.
  PasswordCost password_cost;
  int signin_max_failures = 5;                  // failed sign-ins per address and client per window
  int signin_max_failures_all_clients = 50;     // per address, whoever tries
  int64_t signin_window_ms = 5 * 60 * 1000;
  int mail_max_per_window = 5;                  // verification / reset mails per address per window
  int64_t mail_window_ms = 10 * 60 * 1000;
  int64_t verify_token_ttl_ms = 3LL * 24 * 3600 * 1000;
  int64_t reset_token_ttl_ms = 3600 * 1000;
  int64_t game_code_ttl_ms = 5 * 60 * 1000;
  int64_t recent_login_ms = 5 * 60 * 1000;      // password change and deletion need a sign-in this recent
  int change_log_keep = 20000;                  // realtime commits kept for other clients to catch up
};

class LocalBackend final : public CloudBackend {
 public:
  // A failure (with the reason) when the store cannot be opened or made. A damaged
  // store is kept aside first and a new one made (see DeviceStore::IsNew).
  static Result<std::unique_ptr<LocalBackend>> Open(LocalBackendOptions options);
  ~LocalBackend() override;

  AuthService& Auth() override;
  RealtimeDatabase& Realtime() override;
  DocumentDatabase& Documents() override;
  AnalyticsService& Analytics() override;
  GameService& Games() override;
  void Poll() override;
  void WaitForPendingWork() override;
  DeviceStore* Device() override;
  bool UsesNetwork() const override { return false; }

  FaultInjector& Faults();
  const LocalBackendOptions& options() const;
  // Where a damaged store was kept when this client opened (empty: it was fine).
  std::filesystem::path KeptAside() const;

  struct Impl;

 private:
  explicit LocalBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Default places in a data folder.
std::filesystem::path DefaultDbPath(const std::filesystem::path& data_dir);
std::filesystem::path DefaultOutboxDir(const std::filesystem::path& data_dir);
std::filesystem::path DefaultSessionFile(const std::filesystem::path& data_dir);

}  // namespace lx::cloud::local
