/*
 * Gives tests several simulated devices that share one harness, and with it one clock and one
 * queue. Setup points process-wide player state at a temporary folder and a small catalogue, and
 * teardown clears it again. A test creates devices, signs them in, then loads or saves. The
 * helpers make callback-style calls look synchronous by pumping the harness until the callback has
 * stored its result.
 */
#include "online_fixture.h"

namespace lx::testing {

std::shared_ptr<const PlayerCatalogue> SmallCatalogue() {
  auto c = std::make_shared<PlayerCatalogue>();
  for (int i = 0; i < 3; ++i) {
    PlayerCatalogueSong s;
    s.num = i;
    s.unlock_type = i == 2 ? player::kUnlockWithDisc : player::kUnlockFree;
    // As l runs from 0 to 4, the second field takes 10, 30, 50, 70, 90 and the third 300 up to
    // 700.
    for (int l = 0; l < 5; ++l) s.levels.push_back({true, 10 + l * 20, 300 + l * 100});
    c->songs.push_back(s);
  }
  for (int k = 0; k < player::kItemCategoryCount; ++k) c->items[k] = {{"0000", true}, {"0001", false}};
  return c;
}

void OnlineTest::SetUp() {
  LocalUserDtSystem::SetFolder(files.path());
  PlayerCatalogue::SetCurrent(SmallCatalogue());
  PlayerEnv::Reset();
  PlayerEnv::Instance().app_version = "1.2.0";
  // The harness counts milliseconds and the player environment whole seconds, so 5999 reads as 5.
  // The clock is read at each call, so later moves show up here.
  PlayerEnv::Instance().unix_seconds = [this] { return h.clock.now / 1000; };
  PartialUserMainDtBuilder::ClearUpdater();
}

void OnlineTest::TearDown() {
  // Devices go first, while the folder, catalogue and environment set up for them are still in
  // place.
  devices.clear();
  PartialUserMainDtBuilder::ClearUpdater();
  LocalUserDtSystem::SetFolder({});
  PlayerCatalogue::SetCurrent(nullptr);
  PlayerEnv::Reset();
}

// Built in dependency order, because each config holds raw pointers to the parts made before it.
// Device declares its members in the same order, so destruction runs backwards: sync, then auth,
// then prefs.
Device& OnlineTest::NewDevice(const std::string& name, std::function<int64_t()> player_ids) {
  auto d = std::make_unique<Device>();
  d->name = name;
  d->backend = &h.NewLocalClient(name);
  d->prefs = std::make_unique<PrefsStore>(files.path() / (name + "-prefs.json"));
  AuthManager::Config ac;
  ac.auth = &d->backend->Auth();
  ac.games = &d->backend->Games();
  ac.queue = &h.queue;
  ac.prefs = d->prefs.get();
  ac.timeout_ms = kTimeoutMs;
  d->auth = std::make_unique<AuthManager>(ac);
  DataSyncManager::Config sc;
  sc.backend = d->backend;
  sc.queue = &h.queue;
  sc.auth = d->auth.get();
  sc.prefs = d->prefs.get();
  sc.device_id = name;
  sc.app_version = "1.2.0";
  sc.timeout_ms = kTimeoutMs;
  sc.now_ms = [this] { return h.clock.now; };
  sc.player_id_candidate = std::move(player_ids);
  // Stays valid after the move into the vector and when the vector grows, since only the owning
  // pointer moves, not the Device.
  Device* raw = d.get();
  sc.on_kicked = [raw] { ++raw->kicked_calls; };
  d->sync = std::make_unique<DataSyncManager>(sc);
  // The sign-in manager stops the watch before a deletion.
  DataSyncManager* sync = d->sync.get();
  d->auth->SetBeforeAccountRemoval([sync] { sync->UnrefBeforeLogout(); });
  devices.push_back(std::move(d));
  return *devices.back();
}

void OnlineTest::Pump(int rounds) {
  for (int i = 0; i < rounds; ++i) h.Pump();
}

void OnlineTest::PassDeadline() {
  // One millisecond beyond the limit, so the deadline has passed even under a strict comparison.
  h.clock.now += kTimeoutMs + 1;
  Pump(10);
}

std::string OnlineTest::SignUpEmail(Device& d, const std::string& email, const std::string& pw) {
  // Empty means no answer yet, which differs from an answer of false. If the bounded pumping runs
  // out, it counts as false and the expectation fails instead of the test hanging.
  std::optional<bool> ok;
  d.auth->RegisterWithEmail(email, pw, [&](bool s, const std::string&) { ok = s; });
  PumpUntil([&] { return ok.has_value(); });
  EXPECT_TRUE(ok.value_or(false));
  return d.auth->GetUserID();
}

std::string OnlineTest::SignInEmail(Device& d, const std::string& email, const std::string& pw) {
  std::optional<bool> ok;
  d.auth->SignInWithEmail(email, pw, [&](bool s, bool, const std::string&, AuthTaskResult, const std::string&) { ok = s; });
  PumpUntil([&] { return ok.has_value(); });
  EXPECT_TRUE(ok.value_or(false));
  return d.auth->GetUserID();
}

std::string OnlineTest::Guest(Device& d) {
  std::optional<bool> ok;
  d.auth->SignInAnonymously([&](bool s, AuthTaskResult, const std::string&) { ok = s; });
  PumpUntil([&] { return ok.has_value(); });
  EXPECT_TRUE(ok.value_or(false));
  return d.auth->GetUserID();
}

LoadOutcome OnlineTest::LoadMain(Device& d) {
  std::optional<LoadOutcome> out;
  d.sync->GetUserMainDataFromServer(d.auth->GetUserID(), [&](LoadOutcome o) { out = o; });
  PumpUntil([&] { return out.has_value(); });
  // No answer within the pump limit also reads as Failed. Nothing is asserted here, so tests can
  // expect a failure.
  return out.value_or(LoadOutcome::Failed);
}

bool OnlineTest::SaveMain(Device& d) {
  std::optional<bool> ok;
  d.sync->SaveUserMainDataToServer(d.auth->GetUserID(), [&](bool s) { ok = s; });
  PumpUntil([&] { return ok.has_value(); });
  return ok.value_or(false);
}

cloud::Result<cloud::Json> OnlineTest::CloudMain(const std::string& uid) {
  // Reads through the harness's admin access, not a device's client, so the result doesn't depend
  // on any device's sign-in.
  return h.admin().ReadTree(RealtimeDbPaths::GetUserMainDataPath(uid));
}

}  // namespace lx::testing
