#pragma once
// Two or more game devices over one embedded backend in a temporary folder,
// each with its own sign-in manager and data store client.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "local_harness.h"
#include "online/auth_manager.h"
#include "online/data_sync_manager.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/player_env.h"
#include "platform/prefs_store.h"

namespace lx::testing {

struct Device {
  std::string name;
  cloud::local::LocalBackend* backend = nullptr;
  std::unique_ptr<PrefsStore> prefs;
  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<DataSyncManager> sync;
  int kicked_calls = 0;
};

class OnlineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `player_ids`: the candidates a new player's ID is drawn from (empty: random).
  Device& NewDevice(const std::string& name, std::function<int64_t()> player_ids = {});
  void Pump(int rounds = 5);
  // Pumps until flag is set (bounded).
  template <class F>
  void PumpUntil(F done) {
    for (int i = 0; i < 200 && !done(); ++i) h.Pump();
  }
  // Moves the clock past the clients' deadline and lets the timeouts fire.
  void PassDeadline();

  std::string SignUpEmail(Device& d, const std::string& email, const std::string& pw);
  std::string SignInEmail(Device& d, const std::string& email, const std::string& pw);
  std::string Guest(Device& d);
  LoadOutcome LoadMain(Device& d);
  bool SaveMain(Device& d);
  cloud::Result<cloud::Json> CloudMain(const std::string& uid);

  cloud::testing::LocalHarness h;
  cloud::testing::TempFolder files;
  std::vector<std::unique_ptr<Device>> devices;
  static constexpr int64_t kTimeoutMs = 5000;
};

// Three songs (two free, one for Disc) with five levels each, a few free items.
std::shared_ptr<const PlayerCatalogue> SmallCatalogue();

}  // namespace lx::testing
