#pragma once
// Play records: the cloud's record document, the plays waiting to go up, and the
// leaderboard entry of each play. Adding a play is a pure merge; the one save follows.
#include <functional>
#include <optional>
#include <string>

#include "online/local_files.h"
#include "online/main_data_sync.h"
#include "online/sync_context.h"

namespace lx {

struct DataSyncTaskResult {
  bool Success = false;
  bool Updated = false;
  std::string ErrorMessage;
  static DataSyncTaskResult SuccessUpdated() { return {true, true, {}}; }
  static DataSyncTaskResult SuccessNotUpdated() { return {true, false, {}}; }
  static DataSyncTaskResult Fail(std::string error) { return {false, false, std::move(error)}; }
};

// One play's leaderboard entry.
struct LeaderboardPlay {
  int32_t song_num = 0;
  std::string difficulty;  // "BASIC" .. "PARALLEL"
  float score = 0.0f;
  int32_t total_notes = 0;
  int32_t ex_score = 0;
  // The hash of the play's replay file (the game's content hash, hex) and its format's
  // version; empty: no replay was kept, which the entry says too.
  std::string replay_hash = {};
  int32_t replay_version = 0;
};

namespace online {

class RecordSync {
 public:
  RecordSync(SyncContext& c, LocalFiles& files, MainDataSync& main) : c_(c), files_(files), main_(main) {}

  // Ok with the record, NoValue when the document does not exist, or the failure.
  void LoadDocument(const std::string& uid, std::function<void(cloud::Result<GamePlayRecord>)> done);
  void Load(const std::string& uid, std::function<void(LoadOutcome)> done);
  void UploadPending(const std::string& uid, std::function<void(bool)> done);
  void SubmitBestScore(const std::string& uid, const LeaderboardPlay& play, const Profile& profile,
                       std::function<void(DataSyncTaskResult)> done);
  // Folds one play into the records and queues its upload (and reward) under uid, then
  // saves the record file; the failure says why the play is not kept on the device.
  cloud::Done AddPlay(const std::string& song_id, const std::string& level_id, const LevelRecord& updater,
                      const std::string& uid, const std::optional<PendingReward>& reward);
  // The cloud took the reward (or had it already): it leaves the record file.
  void SettleReward(const std::string& play_id);

 private:
  SyncContext& c_;
  LocalFiles& files_;
  MainDataSync& main_;
};

}  // namespace online
}  // namespace lx
