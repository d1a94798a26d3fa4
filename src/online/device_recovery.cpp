/*
 * Refills a newly made device store from the account folders on disk. Accounts whose main data
 * loads are each turned into a RestoredAccount and handed to the store, and the answers share one
 * tally that counts the successes for `done`.
 */
#include "online/device_recovery.h"

#include <memory>

#include "platform/log.h"
#include "playerdata/local_user_dt_system.h"

namespace lx::online {

namespace {
constexpr const char* kTag = "DeviceRecovery";
}  // namespace

void RestoreDeviceAccounts(cloud::CloudBackend& backend, int64_t now_ms, std::function<void(int)> done) {
  cloud::DeviceStore* store = backend.Device();
  if (!store || !store->IsNew()) {
    if (done) done(0);
    return;
  }
  const std::vector<DeviceAccount> accounts = LocalUserDtSystem::DeviceAccounts();
  struct Tally {
    int left = 0, restored = 0;
    std::function<void(int)> done;
  };
  auto tally = std::make_shared<Tally>(Tally{0, 0, std::move(done)});
  for (const DeviceAccount& a : accounts) {
    auto main = LocalUserDtSystem::LoadMainFrom(a.folder);
    // Main data is required: without it the account is skipped even if its records would load.
    // Missing records are tolerated, and the account then goes back with main data alone.
    if (!main) continue;
    auto records = LocalUserDtSystem::LoadRecordsFrom(a.folder);
    cloud::RestoredAccount r;
    r.uid = a.owner.uid;
    r.email = a.owner.email;
    r.anonymous = a.owner.anonymous;
    r.main_data = cloud::Json::parse(main->ToJson(), nullptr, false);
    if (records) {
      r.records = records->gamePlayRecord.ToJsonValue();
      r.records["lastsaved_unix"] = now_ms;
    }
    r.signed_in_here = a.current;
    ++tally->left;
    LogInfo(kTag, "the store on this device is new: taking " + r.uid + " back from the device's files");
    // The uid is copied from `a` because r is moved away in this same call, and the answer may
    // need the uid for its log.
    store->RestoreAccount(std::move(r), [tally, uid = a.owner.uid](cloud::Done d) {
      if (d.ok()) ++tally->restored;
      else LogFailed(kTag, "RestoreAccount", uid + ": " + d.message());
      if (--tally->left == 0 && tally->done) tally->done(tally->restored);
    });
  }
  if (tally->left == 0 && tally->done) tally->done(0);
}

}  // namespace lx::online
