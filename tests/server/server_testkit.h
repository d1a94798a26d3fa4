#pragma once
// The remote backend for the conformance suite: a fresh database, one or two
// server processes, and clients pointed at them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conformance.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/remote/remote_backend.h"
#include "server/admin.h"
#include "server_process.h"

namespace lx::server::testing {

// One remote client on a queue of its own, for tests that drive it by hand.
struct TestClient {
  explicit TestClient(const std::string& url, const std::string& ca_file = {});
  // Every call answered, every pushed value delivered, every continuation run.
  void Settle();
  // A guest sign-in; the account id, empty when it failed.
  std::string SignInGuest();
  cloud::remote::RemoteBackend& operator*() { return *backend; }
  cloud::remote::RemoteBackend* operator->() { return backend.get(); }

  cloud::ManualClock clock;
  cloud::PumpedCompletionQueue queue{clock.AsClock()};
  std::unique_ptr<cloud::remote::RemoteBackend> backend;
  std::optional<cloud::Result<cloud::UserInfo>> last_sign_in;
};

class RemoteHarness : public cloud::testing::BackendHarness {
 public:
  explicit RemoteHarness(int servers);
  ~RemoteHarness() override;

  cloud::CloudBackend& NewClient() override { return NewRemoteClient(); }
  // Clients take the servers in turn, so neighbours talk to different processes.
  cloud::remote::RemoteBackend& NewRemoteClient(int server = -1);
  void Pump() override;
  void AdvanceClock(int64_t ms) override;
  void AdminSet(const std::string& path, const cloud::Json& value) override;
  std::optional<std::string> LatestMailLink(const std::string& email, const std::string& kind) override;
  cloud::Result<std::string> FollowLink(const std::string& link, const std::string& new_password) override;

  ServerAdmin& admin() { return *admin_; }
  ServerProcess& server(int i) { return *servers_[static_cast<size_t>(i)]; }
  std::filesystem::path dir() const { return dir_; }

  cloud::ManualClock clock;
  cloud::PumpedCompletionQueue queue{clock.AsClock()};

 private:
  std::filesystem::path dir_;
  std::unique_ptr<TestDatabase> db_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
  std::unique_ptr<ServerAdmin> admin_;
  std::vector<std::unique_ptr<cloud::remote::RemoteBackend>> clients_;
  int64_t offset_ms_ = 0;
  int next_ = 0;
};

}  // namespace lx::server::testing
