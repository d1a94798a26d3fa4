#pragma once
// The game's one client of its two cloud databases and the owner of the player's data in
// memory. A small coordinator over named parts: the local files, the main data, the play
// records and leaderboard, player IDs, the legacy import, raw reads and the one-device
// rule (online/*.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/cloud_reads.h"
#include "online/device_watch.h"
#include "online/legacy_import.h"
#include "online/local_files.h"
#include "online/main_data_sync.h"
#include "online/player_id_claim.h"
#include "online/record_sync.h"
#include "online/server_info.h"
#include "online/sync_context.h"
#include "playerdata/partial_builder.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"
#include "platform/cloud/cloud_backend.h"

namespace lx {

struct RealtimeDbPaths {
  static std::string GetUserMainDataPath(const std::string& uid) { return "Lx_Users/" + uid + "/MainData"; }
  static std::string GetRecentDevicePath(const std::string& uid) { return GetUserMainDataPath(uid) + "/recentDevice"; }
  static std::string GetPlayerIdPath(const std::string& playerID) { return "AccountCodes/" + playerID; }
  static std::string GetLegacyPath(const std::string& uid) { return "Users_lumavex/" + uid; }
  static constexpr const char* kServerInfo = "ServerInfo";
};

class DataSyncManager {
 public:
  using Config = DataSyncConfig;

  explicit DataSyncManager(Config config);
  ~DataSyncManager();
  DataSyncManager(const DataSyncManager&) = delete;
  DataSyncManager& operator=(const DataSyncManager&) = delete;

  static DataSyncManager* Instance();
  static void SetInstance(DataSyncManager* m);

  // Takes the database handles from the sign-in manager's cloud application once it is
  // ready; call every frame until IsInitialized.
  bool InitializeCloudInstances();
  bool IsInitialized() const { return initialized_; }
  // A cloud opened after the start (the store could be made on a retry).
  void AttachBackend(cloud::CloudBackend* backend);
  bool HasBackend() const { return ctx_.backend() != nullptr; }
  bool IsOnline() const { return ctx_.IsOnline(); }

  Lx_UserMainDt userMainData;
  Lx_UserRecordDt userRecordData;
  bool userMainDataIsLocal = false;
  bool IsKicked = false;
  // Declared for screens that want to hear of a kick; raised with it.
  std::function<void()> OnKickedByOtherDevice;

  void LoadLocalData();
  // Both local files; false when either could not be written (logged).
  bool SaveLocalData();
  // The record file alone (a change made on the device, like a song's own offset).
  cloud::Done SaveLocalRecords();

  void GetUserMainDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done);
  void GetUserRecordDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done);
  // Writes the whole main data (through the write queue).
  void SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done);
  // A fixed path map (settings): through the write queue; "/recentTimestamp" and
  // "/recentDevice" are added.
  void WritePartialUserMainDataToServer(const std::string& uid, PathUpdateMap updaters, std::function<void(bool)> done);
  // A currency or unlock change (see MainDataChange). On success the change is applied in
  // memory and both local files are saved; on failure nothing changes here and the main
  // data is read back so memory follows the cloud. The failure's code tells a full device
  // from a lost connection.
  void WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(cloud::Done)> done);
  void WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(bool)> done);

  static int64_t RandomPlayerId() { return online::PlayerIdClaim::RandomPlayerId(); }
  static std::string PlayerIdText(int64_t code) { return online::PlayerIdClaim::PlayerIdText(code); }
  // Claims a random player ID for uid (0 on failure); `unix` is kept for callers.
  void SaveNewPlayerIdToServer(const std::string& uid, int64_t unix, std::function<void(int64_t)> done);

  // Ok with the record, NoValue when the document does not exist, or the failure.
  void LoadGamePlayRecordAsync(const std::string& uid, std::function<void(cloud::Result<GamePlayRecord>)> done);
  void SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done = {});
  // Rewards of `uid`'s plays that the device kept but never heard the cloud take: each
  // goes out once more and leaves the record file when the cloud has it.
  void GrantPendingRewards(const std::string& uid);
  void SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play, const Profile& profileInfo,
                            std::function<void(DataSyncTaskResult)> done);
  // One play folded into the records (with its reward waiting beside it), then saved.
  cloud::Done AddPlayRecord(const std::string& songId, const std::string& lvId, const LevelRecord& updater,
                            const std::string& uid, const std::optional<PendingReward>& reward = std::nullopt);
  void SettleReward(const std::string& playId);

  // Raw JSON at a realtime path: text, no value, or failure, kept apart.
  void GetJsonAsync(const std::string& path, std::function<void(cloud::Result<std::string>)> done);
  void SetJsonAsync(const std::string& path, const std::string& json, std::function<void(bool)> done);
  void GetServerInfo(std::function<void(cloud::Result<Lx_ServerInfo>)> done);
  void GetLegacyJsonAsync(const std::string& uid, std::function<void(LegacyDataResponse)> done);
  bool Migrate(const std::string& json);

  // The one-device rule. The device's own "recentDevice" write is awaited before the
  // watch starts; an earlier watch is dropped first.
  void StartDeviceMonitoring(const std::string& userId, std::function<void(bool)> done = {});
  void HandleDeviceChanged(const cloud::Result<cloud::Json>& value) { watch_.HandleDeviceChanged(value); }
  void ExecuteLogoutByKick() { watch_.Kick(); }
  void UnrefBeforeLogout() { watch_.Release(); }
  void ClearKickFlag() { IsKicked = false; }
  bool IsWatchingDevice() const { return watch_.Watching(); }
  // True after a kick until the next sign-in: nothing is sent meanwhile.
  bool SendingStopped() const { return watch_.SendingStopped(); }
  // A main-data write's outcome was unknown and the read-back failed too; the next
  // currency change reads the main data first.
  bool NeedsReload() const { return main_.NeedsReload(); }

  const std::string& DeviceId() const { return ctx_.DeviceId(); }
  cloud::CompletionQueue* Queue() const { return ctx_.config.queue; }

 private:
  online::SyncContext ctx_;
  bool initialized_ = false;
  online::LocalFiles files_{ctx_};
  online::CloudReads reads_{ctx_};
  online::PlayerIdClaim ids_{ctx_};
  online::MainDataSync main_{ctx_, files_, ids_, reads_};
  online::RecordSync records_{ctx_, files_, main_};
  online::LegacyImport legacy_{ctx_, files_, ids_};
  online::DeviceWatch watch_;
};

}  // namespace lx
