#pragma once
// Path updates for the cloud copy of the main data: maps from a path inside the
// document ("/wallet", "/unlockState/songs/0003/is_unlocked", ...) to its new
// value. Builders read the current main data and never change it; the settings
// queue collects the changes screens make one at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "playerdata/user_main_dt.h"

namespace lx {

// An object whose members are path -> value, in the order they were set.
using PathUpdateMap = nlohmann::ordered_json;

// The placeholder the cloud store replaces with its own time (milliseconds).
PathUpdateMap ServerTimestamp();
bool IsServerTimestamp(const nlohmann::ordered_json& value);

class PartialUserMainDtBuilder {
 public:
  // Song numbers as in the catalogue.
  static PathUpdateMap UnlockSongs(const Lx_UserMainDt& current, const std::vector<int32_t>& songs,
                                   int32_t core_difference, int32_t disc_difference);
  static PathUpdateMap UnlockLevels(const Lx_UserMainDt& current, int32_t song_index_num,
                                    const std::vector<int32_t>& targetLevels);
  static PathUpdateMap UnlockLevels(const Lx_UserMainDt& current, int32_t song_index_num,
                                    const std::vector<int32_t>& targetLevels, int32_t core_difference,
                                    int32_t disc_difference);
  static PathUpdateMap UnlockItems(const Lx_UserMainDt& current, const std::vector<Rewards>& rewardItems,
                                   int32_t core_difference, int32_t disc_difference);
  static PathUpdateMap SpendTrialTicket(const Lx_UserMainDt& current, int32_t count);

  // ---- the settings queue ----

  // The write the queue is sent with: (map, done(ok)). Set by the data-sync
  // manager; the completion may come later, on the main thread.
  using Writer = std::function<void(PathUpdateMap updates, std::function<void(bool ok)> done)>;
  static void SetWriter(Writer writer);

  static const PathUpdateMap& UpdaterDic();
  static void UpdateUpdater(const std::string& path, nlohmann::ordered_json value);
  static void UpdateUpdater(const PathUpdateMap& dic);
  // Sends what is queued. On success only the entries that went out, with the
  // values they went out with, leave the queue; anything set meanwhile stays.
  // On failure (or with no writer) everything stays for the next call.
  // `done` (optional) hears whether the write went out.
  static void UpdatePartialUserMainDt(std::function<void(bool ok)> done = {});
  static void ClearUpdater();  // tests and sign-out
};

}  // namespace lx
