/*
 * Brings a record in the old save layout into memory and the local main file, then settles which
 * player ID the account keeps. Check reads the old record and passes it to Migrate; only after the
 * conversion succeeds is the old ID claimed, and `done` hears Success whichever ID stays.
 */
#include "online/legacy_import.h"

#include "platform/log.h"

namespace lx::online {

using cloud::Result;

bool LegacyImport::Migrate(const std::string& json, const std::string& uid) {
  auto conv = ConvertLegacyJson(json, *PlayerCatalogue::Current());
  if (conv.Status != LegacyCheckResult::Success || !conv.Data) {
    LogFailed(kSyncTag, "Migrate", conv.Error);
    return false;
  }
  // Comes before the main data is replaced and saved, so another account's files are set aside
  // first. With the default empty uid it does nothing and the owner stays as it was.
  files_.ClaimFor(uid);
  c_.main = std::move(*conv.Data);
  c_.main.recentDevice = c_.DeviceId();
  files_.SaveMain();
  return true;
}

void LegacyImport::Check(const std::string& uid, std::function<void(LegacyDataResponse)> done) {
  if (uid.empty()) {
    LogFailed(kSyncTag, "GetLegacyJsonAsync", "UID is null");
    done({LegacyCheckResult::Error, std::nullopt});
    return;
  }
  c_.ReadRaw("Users_lumavex/" + uid, [=, this](Result<std::string> r) {
    if (r.failed()) {
      LogFailed(kSyncTag, "GetLegacyJsonAsync", uid + " | " + r.message());
      done({LegacyCheckResult::Error, std::nullopt});
      return;
    }
    if (r.no_value()) {
      LogInfo(kSyncTag, "GetLegacyJsonAsync - No Legacy Data for UID " + uid);
      done({LegacyCheckResult::NoData, std::nullopt});
      return;
    }
    LogInfo(kSyncTag, "GetLegacyJsonAsync - Completed: Get Legacy Data for UID " + uid);
    // Read before Migrate, which replaces the whole main data and this ID with it.
    const std::optional<std::string> claimed = c_.main.profile ? c_.main.profile->playerID : std::nullopt;
    if (!Migrate(r.value(), uid)) {
      LogFailed(kSyncTag, "GetLegacyJsonAsync", uid + " | the legacy record does not convert");
      done({LegacyCheckResult::Error, std::nullopt});
      return;
    }
    // The old record's player ID is the account's once it is claimed for it; when
    // another account holds it, the one claimed for the new record stays.
    const std::optional<std::string> old_id = c_.main.profile ? c_.main.profile->playerID : std::nullopt;
    auto finish = [=, this](bool keep_old) {
      if (!keep_old && c_.main.profile) {
        c_.main.profile->playerID = claimed;
        files_.SaveMain();
      }
      done({LegacyCheckResult::Success, r.value()});
    };
    if (!old_id || old_id == claimed) {
      finish(true);
      return;
    }
    // A claim that fails counts like an ID held by someone else: both give false, and finish puts
    // the earlier ID back and saves again.
    ids_.Claim(uid, *old_id, c_.Alive<Result<bool>>([finish](Result<bool> c) { finish(c.ok() && c.value()); }));
  });
}

}  // namespace lx::online
