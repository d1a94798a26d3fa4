#pragma once
// The game's one client of its two cloud databases and the owner of the
// player's data in memory.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/cloud_call.h"
#include "online/server_info.h"
#include "playerdata/legacy_player_data.h"
#include "playerdata/partial_builder.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"
#include "platform/cloud/cloud_backend.h"

namespace lx {

class AuthManager;
class PrefsStore;

struct RealtimeDbPaths {
  static std::string GetUserMainDataPath(const std::string& uid) { return "Lx_Users/" + uid + "/MainData"; }
  static std::string GetRecentDevicePath(const std::string& uid) { return GetUserMainDataPath(uid) + "/recentDevice"; }
  static std::string GetPlayerIdPath(const std::string& playerID) { return "AccountCodes/" + playerID; }
  static std::string GetLegacyPath(const std::string& uid) { return "Users_lumavex/" + uid; }
  static constexpr const char* kServerInfo = "ServerInfo";
};

struct DataSyncTaskResult {
  bool Success = false;
  bool Updated = false;
  std::string ErrorMessage;
  static DataSyncTaskResult SuccessUpdated() { return {true, true, {}}; }
  static DataSyncTaskResult SuccessNotUpdated() { return {true, false, {}}; }
  static DataSyncTaskResult Fail(std::string error) { return {false, false, std::move(error)}; }
};

struct LegacyDataResponse {
  LegacyCheckResult Status = LegacyCheckResult::Error;
  std::optional<std::string> Json;
};

// How a load from the cloud went. Only NotFound may start a new record or a
// migration; a failed read never stands for "nothing stored".
enum class LoadOutcome : int32_t {
  Loaded = 0,    // the stored record was loaded
  NotFound = 1,  // nothing stored: a new player's record was made (main data) or the store is empty (records)
  Failed = 2,    // the read failed; memory and local files are unchanged
};

// One play's leaderboard entry.
struct LeaderboardPlay {
  int32_t song_num = 0;
  std::string difficulty;  // "BASIC" .. "PARALLEL"
  float score = 0.0f;
  int32_t total_notes = 0;
  int32_t ex_score = 0;
};

// A change of currencies or unlocks: its paths are built from the main data as
// it is when the change reaches the head of the write queue, and the same change
// is applied in memory only once the cloud accepted those paths.
struct MainDataChange {
  std::function<PathUpdateMap(const Lx_UserMainDt&)> build;
  std::function<void(Lx_UserMainDt&)> apply;
};

// One play's reward as a main-data change: the Disc, the rating (sent when it rose), the
// upper levels the play opened and the play's mark, in one update. When the data already
// carries the mark the change is empty, so a reward whose earlier write landed unheard is
// not granted again.
MainDataChange PlayRewardChange(const PendingReward& reward, int32_t rating, int64_t now_ms);

class DataSyncManager {
 public:
  struct Config {
    cloud::CloudBackend* backend = nullptr;  // null: the cloud application could not be made
    cloud::CompletionQueue* queue = nullptr;
    AuthManager* auth = nullptr;             // null: AuthManager::Instance()
    PrefsStore* prefs = nullptr;             // null: PrefsStore::Instance()
    std::string device_id;                   // this device's unique identifier
    std::string app_version;
    int64_t timeout_ms = online::kDefaultCloudTimeoutMs;
    int read_retries = 2;                    // reads are tried again this often before they fail
    std::function<bool()> is_online;         // empty: always online
    std::function<int64_t()> now_ms;         // device UTC clock; empty: the system clock
    // Candidates for a new player ID; empty: the secure random source. A guessable
    // source would let one account walk or block the IDs new players get.
    std::function<int64_t()> player_id_candidate;
    // Loads "Lx_TitleLogin" directly after a kick (the scene layer sets it).
    std::function<void()> on_kicked;
  };

  explicit DataSyncManager(Config config);
  ~DataSyncManager();
  DataSyncManager(const DataSyncManager&) = delete;
  DataSyncManager& operator=(const DataSyncManager&) = delete;

  static DataSyncManager* Instance();
  static void SetInstance(DataSyncManager* m);

  // Sets the database handles once the sign-in manager is ready; call every
  // frame until IsInitialized.
  bool InitializeCloudInstances();
  bool IsInitialized() const { return initialized_; }
  bool IsOnline() const;

  Lx_UserMainDt userMainData;
  Lx_UserRecordDt userRecordData;
  bool userMainDataIsLocal = false;
  bool IsKicked = false;
  // Declared for screens that want to hear of a kick; raised with it.
  std::function<void()> OnKickedByOtherDevice;

  void LoadLocalData();
  // Both local files; false when either could not be written (logged).
  bool SaveLocalData();

  void GetUserMainDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done);
  void GetUserRecordDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done);
  // Writes the whole main data (through the write queue).
  void SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done);
  // A fixed path map (settings): through the write queue; "/recentTimestamp" and
  // "/recentDevice" are added.
  void WritePartialUserMainDataToServer(const std::string& uid, PathUpdateMap updaters, std::function<void(bool)> done);
  // A currency or unlock change (see MainDataChange). On success the change is
  // applied in memory and both local files are saved; on failure nothing changes
  // here and the main data is read back so memory follows the cloud.
  void WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(bool)> done);

  // A random ID of twelve digits (not one from the clock: those can be walked).
  static int64_t RandomPlayerId();
  static std::string PlayerIdText(int64_t code);  // at least 12 digits
  // Claims a player ID for uid (0 on failure); `unix` is kept for callers, the ID is random.
  void SaveNewPlayerIdToServer(const std::string& uid, int64_t unix, std::function<void(int64_t)> done);

  // Ok with the record, NoValue when the document does not exist, or the failure.
  void LoadGamePlayRecordAsync(const std::string& uid, std::function<void(cloud::Result<GamePlayRecord>)> done);
  void SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done = {});
  // Rewards of `uid`'s plays that the device kept but never heard the cloud take: each
  // goes out once more and leaves the record file when the cloud has it. Run after the
  // records were read at sign-in, when the main data came from the cloud.
  void GrantPendingRewards(const std::string& uid);
  void SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play, const Profile& profileInfo,
                            std::function<void(DataSyncTaskResult)> done);

  // Raw JSON at a realtime path: text, no value, or failure, kept apart.
  void GetJsonAsync(const std::string& path, std::function<void(cloud::Result<std::string>)> done);
  void SetJsonAsync(const std::string& path, const std::string& json, std::function<void(bool)> done);
  void GetServerInfo(std::function<void(cloud::Result<Lx_ServerInfo>)> done);
  void GetLegacyJsonAsync(const std::string& uid, std::function<void(LegacyDataResponse)> done);
  bool Migrate(const std::string& json);

  // The one-device rule. The device's own "recentDevice" write is awaited
  // before the watch starts; an earlier watch is dropped first.
  void StartDeviceMonitoring(const std::string& userId, std::function<void(bool)> done = {});
  void HandleDeviceChanged(const cloud::Result<cloud::Json>& value);
  void ExecuteLogoutByKick();
  void UnrefBeforeLogout();
  void ClearKickFlag() { IsKicked = false; }
  bool IsWatchingDevice() const { return device_sub_.has_value(); }
  // True after a kick until the next sign-in: nothing is sent meanwhile.
  bool SendingStopped() const;
  // A main-data write's outcome was unknown and the read-back failed too; the
  // next currency change reads the main data first.
  bool NeedsReload() const { return needs_reload_; }

  const std::string& DeviceId() const { return config_.device_id; }
  cloud::CompletionQueue* Queue() const { return config_.queue; }

 private:
  using Job = std::function<void(std::function<void()> next)>;
  template <class T>
  std::function<void(cloud::Result<T>)> Deadline(std::function<void(cloud::Result<T>)> fn) {
    return online::WithDeadline<T>(*config_.queue, config_.timeout_ms, life_, std::move(fn));
  }
  int64_t NowMs() const;
  AuthManager* Auth() const;
  PrefsStore& Prefs() const;
  void Enqueue(Job job);
  void RunNext();
  void FailQueuedWrites();
  // Reads with the configured number of retries on failure.
  void ReadRaw(const std::string& path, int retries_left, std::function<void(cloud::Result<std::string>)> done);
  void ReadDoc(const std::string& path, int retries_left, std::function<void(cloud::Result<cloud::Json>)> done);
  void ReadServerOffset(std::function<void(int64_t)> done);
  void SendPaths(const std::string& uid, PathUpdateMap updaters, std::function<void(cloud::Done)> done);
  void ReloadMainData(const std::string& uid, std::function<void(bool)> done);
  void ClaimAttempt(const std::string& uid, int64_t unix, int attempt, std::function<void(int64_t)> done);
  // True when the ID is (now) uid's; false when another account holds it.
  void ClaimId(const std::string& uid, const std::string& id, std::function<void(cloud::Result<bool>)> done);

  Config config_;
  bool initialized_ = false;
  std::deque<Job> writes_;
  bool write_busy_ = false;
  bool needs_reload_ = false;
  std::string main_loaded_for_;  // the account whose main data was read from the cloud
  bool kicked_ = false;
  uint64_t kicked_session_ = 0;  // the sign-in manager's session serial at the kick
  bool is_logging_out_ = false;
  std::optional<cloud::SubscriptionId> device_sub_;
  uint64_t monitor_generation_ = 0;
  online::LifeToken life_ = online::NewLifeToken();
};

}  // namespace lx
