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

#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx {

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

  // False when the save stopped (logged); callers carry on either way.
  static bool SaveLocalUserMainDt(const Lx_UserMainDt& udt);
  static Lx_UserMainDt LoadLocalUserMainDt();
  static bool SaveLocalUserRecordDt(const Lx_UserRecordDt& udt);
  static Lx_UserRecordDt LoadLocalUserRecordDt();

  // The file codec: UTF-8 JSON text <-> standard Base64 with padding.
  static std::string EncodeFileText(std::string_view json);
  static std::optional<std::string> DecodeFileText(std::string_view text);
};

}  // namespace lx
