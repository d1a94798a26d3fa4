#pragma once
// The player's main data in the cloud: loading it (or making a new player's record),
// writing it whole or by path updates, and currency or unlock changes applied in memory
// only once the cloud took them. Every write goes through one queue, in order.
#include <deque>
#include <functional>
#include <string>

#include "online/cloud_reads.h"
#include "online/local_files.h"
#include "online/player_id_claim.h"
#include "online/sync_context.h"
#include "playerdata/partial_builder.h"

namespace lx {

// How a load from the cloud went. Only NotFound may start a new record or a
// migration; a failed read never stands for "nothing stored".
enum class LoadOutcome : int32_t {
  Loaded = 0,    // the stored record was loaded
  NotFound = 1,  // nothing stored: a new player's record was made (main data) or the store is empty (records)
  Failed = 2,    // the read failed; memory and local files are unchanged
};

// A change of currencies or unlocks: its paths are built from the main data as
// it is when the change reaches the head of the write queue, and the same change
// is applied in memory only once the cloud accepted those paths.
struct MainDataChange {
  std::function<PathUpdateMap(const Lx_UserMainDt&)> build;
  std::function<void(Lx_UserMainDt&)> apply;
};

// One play's reward as a main-data change: the Disc (and Core), the rating (sent when it
// rose), the upper levels the play opened and the play's mark, in one update. When the
// data already carries the mark the change is empty, so a reward whose earlier write
// landed unheard is not granted again.
MainDataChange PlayRewardChange(const PendingReward& reward, int32_t rating, int64_t now_ms);

namespace online {

class MainDataSync {
 public:
  MainDataSync(SyncContext& c, LocalFiles& files, PlayerIdClaim& ids, CloudReads& reads)
      : c_(c), files_(files), ids_(ids), reads_(reads) {}

  void Load(const std::string& uid, std::function<void(LoadOutcome)> done);
  void SaveWhole(const std::string& uid, std::function<void(bool)> done);
  void WritePaths(const std::string& uid, PathUpdateMap updaters, std::function<void(bool)> done);
  void WriteChange(const std::string& uid, MainDataChange change, std::function<void(cloud::Done)> done);
  // Rewards of uid's plays that the device kept but never heard the cloud take.
  void GrantPendingRewards(const std::string& uid, std::function<void(const std::string& play_id)> settled);

  bool NeedsReload() const { return needs_reload_; }
  // The account whose main data was read from the cloud (empty: none, or a new record).
  const std::string& LoadedFor() const { return loaded_for_; }

 private:
  using Job = std::function<void(std::function<void()> next)>;
  void Enqueue(Job job);
  void RunNext();
  void SendPaths(const std::string& uid, PathUpdateMap updaters, std::function<void(cloud::Done)> done);
  void Reload(const std::string& uid, std::function<void(bool)> done);
  void NewPlayer(const std::string& uid, int64_t now, std::function<void(LoadOutcome)> done);

  SyncContext& c_;
  LocalFiles& files_;
  PlayerIdClaim& ids_;
  CloudReads& reads_;
  std::deque<Job> writes_;
  bool busy_ = false;
  bool needs_reload_ = false;
  std::string loaded_for_;
};

}  // namespace online
}  // namespace lx
