#pragma once
// What the menu screens reach through the data-sync manager: the player's data in memory,
// the cloud writes and the local save. A small interface so the screens' logic is tested
// without a cloud, and so the manager can be replaced in tests.
#include <cstdint>
#include <functional>
#include <string>

#include "playerdata/catalogue_view.h"
#include "playerdata/partial_builder.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"

namespace lx::frontend {

// The leaderboard entry of one play (what the upload needs of the level and the outcome).
struct BestScoreEntry {
  int32_t song_num = 0;
  int32_t dif = 0;
  float score = 0.0f;
  int32_t ex_score = 0;
  int32_t clear_state = 0;
  std::string username;
};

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
  // Cloud first: the answer says whether the cloud took the updates (it adds the time and
  // this device itself). With nobody signed in it answers false at once.
  virtual void WritePartialUserMainDataToServer(const std::string& uid, PathUpdateMap updates,
                                                std::function<void(bool ok)> done) = 0;
  // Both local files.
  virtual void SaveLocalData() = 0;
  virtual void SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool ok)> done) = 0;
  virtual void SubmitBestScoreAsync(const std::string& uid, const BestScoreEntry& entry,
                                    std::function<void(bool ok)> done) = 0;
  // Queued profile and settings updates (name, items in use) sent now.
  virtual void SendQueuedUpdates() = 0;
};

// Merges path updates: later keys replace earlier ones, order of first appearance kept.
void MergeUpdates(PathUpdateMap& into, const PathUpdateMap& more);

}  // namespace lx::frontend
