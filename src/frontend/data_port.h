#pragma once
// What the menu screens reach through the data-sync manager: the player's data in memory,
// the cloud writes and the local save. A small interface so the screens' logic is tested
// without a cloud, and so the manager can be replaced in tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "online/data_sync_manager.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/partial_builder.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx::frontend {


class PlayerDataPort {
 public:
  virtual ~PlayerDataPort() = default;
  virtual Lx_UserMainDt& MainData() = 0;
  virtual Lx_UserRecordDt& RecordData() = 0;
  virtual const PlayerCatalogue& Catalogue() const = 0;
  // Empty when nobody is signed in.
  virtual std::string UserId() const = 0;
  virtual bool IsOnline() const = 0;
  virtual int64_t NowMs() const = 0;
  // A change of currencies or unlocks, cloud first: its paths are built from the main data
  // when the write goes out, and only once the cloud took them is the same change applied
  // in memory and both local files saved. With nobody signed in it fails at once. The
  // failure's code tells a full device (kStorageFull, kStorageFault) from the network.
  virtual void WriteMainDataChange(const std::string& uid, MainDataChange change,
                                   std::function<void(cloud::Done)> done) = 0;
  // The same when only success matters.
  void WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(bool ok)> done) {
    WriteMainDataChange(uid, std::move(change), std::function<void(cloud::Done)>([done](cloud::Done r) {
                          if (done) done(r.ok());
                        }));
  }
  // One play folded into the records under uid, its reward waiting beside it, then the
  // record file saved once; the failure says why the play is not kept on the device.
  virtual cloud::Done AddPlayRecord(const std::string& song_id, const std::string& level_id,
                                    const LevelRecord& updater, const std::string& uid,
                                    const std::optional<PendingReward>& reward) = 0;
  // The record file saved now, after a change a screen made in RecordData() (a song's own
  // offset); the failure says why it is not kept on the device.
  virtual cloud::Done SaveRecords() = 0;
  // The cloud took the play's reward: it leaves the record file.
  virtual void SettleReward(const std::string& play_id) = 0;
  // Achievement progress in percent, by the name the configuration maps to an id.
  virtual void ReportAchievement(const std::string& name, double percent) = 0;
  virtual void SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool ok)> done) = 0;
  virtual void SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play,
                                    std::function<void(bool ok)> done) = 0;
  // Queued profile and settings updates (name, items in use) sent now; `done` (optional)
  // hears whether they went out (on failure they stay queued for the next send).
  virtual void SendQueuedUpdates(std::function<void(bool ok)> done = {}) = 0;
};

// Merges path updates: later keys replace earlier ones, order of first appearance kept.
void MergeUpdates(PathUpdateMap& into, const PathUpdateMap& more);

}  // namespace lx::frontend
