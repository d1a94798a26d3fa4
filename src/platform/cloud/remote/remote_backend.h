#pragma once
// The cloud services over the network server's API: calls go over HTTP(S)
// with libcurl, subscribed values come back over one WebSocket. Every answer
// is posted to the completion queue, so continuations run on the game's main
// thread. Calls of one client run in the order they were made.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/cloud_backend.h"
#include "platform/cloud/local/fault_injector.h"

namespace lx::cloud::remote {

// Worker threads for the HTTP calls and one thread for the push connections,
// shared by every client that uses it (the load test runs a thousand clients
// on one). Clients made without one share a small process-wide runtime.
class RemoteRuntime {
 public:
  explicit RemoteRuntime(int http_workers);
  ~RemoteRuntime();
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct RemoteBackendOptions {
  std::string base_url;              // "http://127.0.0.1:8787" or "https://cloud.example.org"
  std::string ca_file;               // extra trusted certificate (PEM) for a server with its own CA
  CompletionQueue* queue = nullptr;  // required
  // The signed-in session and the platform player's key are kept here
  // (readable by this user only); empty keeps them in memory.
  std::filesystem::path state_dir;
  std::function<int64_t()> clock_ms;  // Unix ms of this device; default: system clock
  int64_t request_timeout_ms = 15000;
  RemoteRuntime* runtime = nullptr;
  std::string game_display_name;      // empty: the operating-system user
};

class RemoteBackend final : public CloudBackend {
 public:
  // A failure (with the reason) for an unusable address or missing queue.
  static Result<std::unique_ptr<RemoteBackend>> Open(RemoteBackendOptions options);
  ~RemoteBackend() override;

  AuthService& Auth() override;
  RealtimeDatabase& Realtime() override;
  DocumentDatabase& Documents() override;
  AnalyticsService& Analytics() override;
  GameService& Games() override;
  void Poll() override;
  void WaitForPendingWork() override;

  // Tests: waits until every call made so far has been answered (posted), and
  // every value pushed before now has reached the queue. False on timeout.
  bool WaitIdle(int64_t timeout_ms);
  bool SyncPushes(int64_t timeout_ms);
  // Tests: drops the push connection as a network fault would; it reconnects.
  void DropPushConnection();
  // Tests: the same fault rules as the embedded backend's, applied to calls of this client.
  local::FaultInjector& Faults();

  struct Impl;

 private:
  explicit RemoteBackend(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Thrown out of a document transaction's function when it reads a document
// not fetched yet; the transaction fetches it and runs the function again.
// Not a std::exception, so a function's own catch blocks leave it alone.
struct DocumentReadPending {};

}  // namespace lx::cloud::remote
