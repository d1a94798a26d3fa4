/*
 * Moves the main data and the records between memory and the device's files, and keeps the stored
 * owner in step with them. The saves name no account, so ClaimFor has to run before the first save
 * after memory switches to another one.
 */
#include "online/local_files.h"

#include "online/auth_manager.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/prefs_store.h"
#include "playerdata/local_user_dt_system.h"

namespace lx::online {

void LocalFiles::Load() {
  c_.main = LocalUserDtSystem::LoadLocalUserMainDt();
  c_.records = LocalUserDtSystem::LoadLocalUserRecordDt();
  LogInfo(kSyncTag, "LocalData has been loaded.");
  c_.main_from_local = true;
}

Done LocalFiles::SaveMain() { return LocalUserDtSystem::SaveLocalUserMainDt(c_.main); }

Done LocalFiles::SaveRecords() { return LocalUserDtSystem::SaveLocalUserRecordDt(c_.records); }

Done LocalFiles::SaveBoth() {
  const Done main_saved = SaveMain();
  const Done records_saved = SaveRecords();
  // When both saves fail, the main file's failure is the one returned.
  return main_saved.ok() ? records_saved : main_saved;
}

void LocalFiles::ClaimFor(const std::string& uid) {
  if (uid.empty()) return;
  std::optional<LocalOwner> current = LocalUserDtSystem::LoadOwner();
  LocalOwner next{uid, "", true};
  if (AuthManager* a = c_.Auth(); a && a->CurrentUser() && a->CurrentUser()->uid == uid) {
    next.email = a->CurrentUser()->email;
    next.anonymous = a->CurrentUser()->is_anonymous;
  } else if (current && current->uid == uid) {
    next = *current;  // nothing newer is known about the account
  }
  // Files of a version that kept no owner belong to the account the title fetched last.
  if (!current && fs::Exists(LocalUserDtSystem::PathOf(LocalUserDtSystem::kMainFile))) {
    const std::string last = c_.Prefs().GetString("LatestUUID", "");
    if (!last.empty()) current = LocalOwner{last, "", true};
  }
  // With owner A on file and uid B, A's files are kept aside before B is written as owner. If only
  // the email or the anonymous flag changed, the files stay and the owner alone is rewritten.
  if (current && current->uid != uid) LocalUserDtSystem::KeepAccountAside(*current);
  if (!current || !(*current == next)) LocalUserDtSystem::SaveOwner(next);
}

}  // namespace lx::online
