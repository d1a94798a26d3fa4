#pragma once
// The player's files in the persistent data folder: main data and play records,
// each as Base64 of its JSON plus a plain copy that is only ever written.
//
// Saves are atomic (temporary file, sync, rename) and keep the previous good file
// as "<name>.bak"; a file that no longer reads is moved aside as
// "<name>.corrupt" and the backup is used, so a damaged save never turns into
// an empty record that the next save would write over the player's data.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx {

// The account whose data the local files hold. Another account's data never replaces
// them: they are kept aside under "accounts/<uid>/" first, and a store on this device
// that was lost takes the accounts back from them.
struct LocalOwner {
  std::string uid;
  std::string email;  // empty for a guest or a game-service account
  bool anonymous = true;
  bool operator==(const LocalOwner&) const = default;
};

// One account's files as the device holds them.
struct DeviceAccount {
  LocalOwner owner;
  std::filesystem::path folder;
  bool current = false;  // the files the game loads (not a kept-aside copy)
};

class LocalUserDtSystem {
 public:
  static constexpr std::string_view kMainFile = "/locdtm.dat";
  static constexpr std::string_view kRawMainFile = "/rawlocdtm.dat";
  static constexpr std::string_view kRecordFile = "/locdtrc.dat";
  static constexpr std::string_view kRawRecordFile = "/rawlocdtrc.dat";
  static constexpr std::string_view kBackupSuffix = ".bak";
  static constexpr std::string_view kDamagedSuffix = ".corrupt";

  // The folder the files live in; the platform's data folder unless set.
  static std::filesystem::path Folder();
  static void SetFolder(std::filesystem::path folder);  // empty: back to the default
  static std::filesystem::path PathOf(std::string_view name);

  // The failure (logged) says why the save stopped: kStorageFull, kStorageFault.
  static Done SaveLocalUserMainDt(const Lx_UserMainDt& udt);
  static Lx_UserMainDt LoadLocalUserMainDt();
  static Done SaveLocalUserRecordDt(const Lx_UserRecordDt& udt);
  static Lx_UserRecordDt LoadLocalUserRecordDt();

  static constexpr std::string_view kOwnerFile = "/locowner.dat";
  static constexpr std::string_view kKeptFolder = "accounts";

  static std::optional<LocalOwner> LoadOwner();
  static bool SaveOwner(const LocalOwner& owner);
  // Copies the current files and owner record to "accounts/<uid>/" (uid: the owner's).
  static bool KeepAccountAside(const LocalOwner& owner);
  // The accounts whose files the device holds: the current owner first, then the kept ones.
  static std::vector<DeviceAccount> DeviceAccounts();
  // An account's records as stored in `folder` (a DeviceAccount's); none when unreadable.
  static std::optional<Lx_UserMainDt> LoadMainFrom(const std::filesystem::path& folder);
  static std::optional<Lx_UserRecordDt> LoadRecordsFrom(const std::filesystem::path& folder);

  // The file codec: UTF-8 JSON text <-> standard Base64 with padding.
  static std::string EncodeFileText(std::string_view json);
  static std::optional<std::string> DecodeFileText(std::string_view text);
};

}  // namespace lx
