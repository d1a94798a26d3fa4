#pragma once
// The embedded backend in a temporary folder, with a hand-moved clock and
// cheap password hashing so the tests stay fast.
#include <memory>
#include <string>
#include <vector>

#include "conformance.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/local/local_admin.h"
#include "platform/cloud/local/local_backend.h"

namespace lx::cloud::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class LocalHarness : public BackendHarness {
 public:
  LocalHarness();
  ~LocalHarness() override;

  // A client's options; its session file is named after it, so one name is one device.
  local::LocalBackendOptions Options(const std::string& client_name);
  CloudBackend& NewClient() override { return NewLocalClient(); }
  local::LocalBackend& NewLocalClient(const std::string& client_name = {});
  void Pump() override;
  void AdvanceClock(int64_t ms) override { clock.now += ms; }
  void AdminSet(const std::string& path, const Json& value) override;
  std::optional<std::string> LatestMailLink(const std::string& email, const std::string& kind) override;
  Result<std::string> FollowLink(const std::string& link, const std::string& new_password) override;

  // The operator's connection; every client's work asked for so far is done first.
  local::LocalAdmin& admin() {
    Settle();
    return *admin_;
  }
  void Settle();
  // Closes a client (as when its process ends); its session stays stored.
  void Close(local::LocalBackend& client);

  TempFolder dir;
  ManualClock clock;
  PumpedCompletionQueue queue{clock.AsClock()};
  std::vector<std::unique_ptr<local::LocalBackend>> clients;

 private:
  std::unique_ptr<local::LocalAdmin> admin_;
  int next_client_ = 0;
};

}  // namespace lx::cloud::testing
