#pragma once
// The embedded cloud backend: every service over one SQLite file in the data
// folder, so the game runs with no server and no network. Several clients (two
// game processes, or two instances in one test) may share the file and see
// each other's writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/cloud_backend.h"
#include "platform/cloud/local/fault_injector.h"

namespace lx::cloud::local {

struct LocalBackendOptions {
  std::filesystem::path db_path;     // the SQLite file
  std::filesystem::path outbox_dir;  // mails are written here as text files
  // Which stored session this client resumes; two clients over one file need two ids.
  std::string client_id = "default";
  CompletionQueue* queue = nullptr;  // where every answer is posted; required
  // Wall clock in Unix milliseconds; defaults to the system clock.
  std::function<int64_t()> clock_ms;
  // The server clock minus the device clock, reported at ".info/serverTimeOffset".
  int64_t server_time_offset_ms = 0;
  // Argon2id cost. The default is libsodium's interactive level; tests lower it.
  uint64_t pwhash_opslimit = 2;
  size_t pwhash_memlimit = 64u * 1024u * 1024u;
  int signin_max_failures = 5;                 // failed sign-ins per address per window
  int64_t signin_window_ms = 5 * 60 * 1000;
  int mail_max_per_window = 5;                 // verification / reset mails per account per window
  int64_t mail_window_ms = 10 * 60 * 1000;
  int64_t verify_token_ttl_ms = 3LL * 24 * 3600 * 1000;
  int64_t reset_token_ttl_ms = 3600 * 1000;
  int64_t game_code_ttl_ms = 5 * 60 * 1000;
  int64_t recent_login_ms = 5 * 60 * 1000;     // password change and deletion need a sign-in this recent
  int change_log_keep = 20000;                 // realtime commits kept for other clients to catch up
  // The platform player; empty: the operating-system user.
  std::string game_player_id;
  std::string game_display_name;
  // The admin tool's connection: access rules do not apply to it.
  bool admin = false;
};

class LocalBackend final : public CloudBackend {
 public:
  // nullptr (with the reason) when the file cannot be opened or set up.
  static std::unique_ptr<LocalBackend> Open(LocalBackendOptions options, std::string* error = nullptr);
  ~LocalBackend() override;

  AuthService& Auth() override;
  RealtimeDatabase& Realtime() override;
  DocumentDatabase& Documents() override;
  AnalyticsService& Analytics() override;
  GameService& Games() override;
  void Poll() override;
  bool UsesNetwork() const override { return false; }

  FaultInjector& Faults();
  const LocalBackendOptions& options() const;

  struct Impl;

 private:
  explicit LocalBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Default places in a data folder.
std::filesystem::path DefaultDbPath(const std::filesystem::path& data_dir);
std::filesystem::path DefaultOutboxDir(const std::filesystem::path& data_dir);

}  // namespace lx::cloud::local
