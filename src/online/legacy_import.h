#pragma once
// The player's data in the previous save layout ("Users_lumavex/" + uid), converted into
// the main data when the account has no record of this version yet.
#include <functional>
#include <optional>
#include <string>

#include "online/local_files.h"
#include "online/player_id_claim.h"
#include "online/sync_context.h"
#include "playerdata/legacy_player_data.h"

namespace lx {

struct LegacyDataResponse {
  LegacyCheckResult Status = LegacyCheckResult::Error;
  std::optional<std::string> Json;
};

namespace online {

class LegacyImport {
 public:
  LegacyImport(SyncContext& c, LocalFiles& files, PlayerIdClaim& ids) : c_(c), files_(files), ids_(ids) {}

  void Check(const std::string& uid, std::function<void(LegacyDataResponse)> done);
  // Converts the old record into the main data and saves it; false when it does not convert.
  bool Migrate(const std::string& json, const std::string& uid = {});

 private:
  SyncContext& c_;
  LocalFiles& files_;
  PlayerIdClaim& ids_;
};

}  // namespace online
}  // namespace lx
