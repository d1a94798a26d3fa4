/*
 * Joins the flows' abstract interfaces to the managers without owning them: the adapters keep
 * references or plain pointers, so the managers must outlive them. A screen calls through the
 * interface, the adapter forwards the call, and slow work answers through a callback named done.
 * Small optional services come in as std::function values, and an empty one selects a fallback.
 */
#pragma once
// The screens' service interfaces over the real managers: the data-sync manager, the
// sign-in manager and the platform game service. A screen makes one of these and hands it
// to its flow.
#include <cstdint>
#include <functional>
#include <string>

#include "frontend/boot.h"
#include "frontend/data_port.h"
#include "frontend/login_flow.h"
#include "frontend/title.h"

namespace lx {
// Forward declarations are enough because this header uses these types only by reference or
// pointer; screens that include it do not pull in the managers' headers.
class AuthManager;
class Lx_SongDt;
class DataSyncManager;
class ScriptCodes;
namespace cloud {
class GameService;
}
}  // namespace lx

namespace lx::frontend {

// Gives the flows the player's live data and passes their writes to the data-sync manager; the
// user id comes from the sign-in manager.
class ManagedPlayerData : public PlayerDataPort {
 public:
  // `now_ms`: the device clock in milliseconds (empty: the system clock).
  // `achievements` takes a name and a percent (empty: no achievement service).
  ManagedPlayerData(DataSyncManager& sync, AuthManager& auth, std::function<int64_t()> now_ms = {},
                    std::function<void(const std::string&, double)> achievements = {});

  // A reference to the manager's own object, not a copy: editing it changes what the other users
  // of that manager see. The same holds for the record data.
  Lx_UserMainDt& MainData() override;
  Lx_UserRecordDt& RecordData() override;
  const PlayerCatalogue& Catalogue() const override;
  std::string UserId() const override;
  bool IsOnline() const override;
  int64_t NowMs() const override;
  using PlayerDataPort::WriteMainDataChange;
  // The using declaration before this keeps the base class's other overloads of the name callable;
  // this override alone would hide them.
  void WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(cloud::Done)> done) override;
  cloud::Done AddPlayRecord(const std::string& song_id, const std::string& level_id, const LevelRecord& updater,
                            const std::string& uid, const std::optional<PendingReward>& reward) override;
  cloud::Done SaveRecords() override;
  void SettleReward(const std::string& play_id) override;
  void ReportAchievement(const std::string& name, double percent) override;
  void SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done) override;
  void SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play,
                            std::function<void(bool)> done) override;
  // Default arguments follow the static type, so a call through a PlayerDataPort reference uses
  // the default declared there and not this one.
  void SendQueuedUpdates(std::function<void(bool ok)> done = {}) override;

 private:
  DataSyncManager& sync_;
  AuthManager& auth_;
  std::function<int64_t()> now_ms_;
  std::function<void(const std::string&, double)> achievements_;
};

// The song views music selection shows, built from the catalogue and the player's data as
// they are now (the screen's view builder).
std::vector<SongContentLoad> BuildPlayerSongViews(const Lx_SongDt& songs, PlayerDataPort& data,
                                                  bool use_title_in_abc);

// Serves the title flow's fetches, version checks and kick check from the same managers as the
// player data.
class ManagedTitleServices : public TitleServices {
 public:
  ManagedTitleServices(DataSyncManager& sync, AuthManager& auth, std::string installed_version);

  std::string UserId() override;
  void FetchMainData(const std::string& uid, std::function<void(FetchOutcome)> done) override;
  void FetchRecords(const std::string& uid, std::function<void(FetchOutcome)> done) override;
  // Answers by return value, unlike the fetches around it, so the result is known when the call
  // returns.
  bool UpdateLatestLoginUUID(const std::string& uid) override;
  void SyncPendingRecords(const std::string& uid, std::function<void(bool)> done) override;
  void TouchMainData(const std::string& uid, std::function<void(bool)> done) override;
  void CheckLegacyData(const std::string& uid, std::function<void(LegacyCheckResult)> done) override;
  void StartDeviceMonitoring(const std::string& uid) override;
  void SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done) override;
  std::string PlayerName() override;
  std::string InstalledVersion() override { return installed_version_; }
  std::string DataVersion() override;
  std::optional<int> CompareVersions(std::string_view a, std::string_view b) override;
  // Reading clears the flag, so ask once and keep the answer.
  bool TakeKickedFlag() override;

 private:
  DataSyncManager& sync_;
  AuthManager& auth_;
  std::string installed_version_;
};

// Reshapes the sign-in manager's several callback forms into one LoginAnswer, and adds the
// platform game service as a further way in.
class ManagedLoginAuth : public LoginAuthApi {
 public:
  // `games` may be null (no platform game service: its sign-in fails as unauthenticated).
  ManagedLoginAuth(AuthManager& auth, cloud::GameService* games);
  // Affects later calls only; a request already under way stays with the service it was started
  // on. Pass null before the current service is destroyed.
  void SetGames(cloud::GameService* games) { games_ = games; }

  void CheckCurrentUserSession(bool ban_auto_login, std::function<void(LoginAnswer)> done) override;
  void SignInWithEmail(const std::string& email, const std::string& password,
                       std::function<void(LoginAnswer)> done) override;
  void SignInAnonymously(std::function<void(LoginAnswer)> done) override;
  bool CurrentUserIsGuest() const override;
  void AuthenticateGameService(std::function<void(bool, std::string)> done) override;
  void RequestServerAuthCode(std::function<void(std::string)> done) override;
  void SignInWithGameServiceCode(const std::string& code, std::function<void(LoginAnswer)> done) override;
  void RegisterWithEmail(const std::string& email, const std::string& password,
                         std::function<void(bool, std::string)> done) override;
  void SendVerificationEmail(std::function<void(bool, std::string)> done) override;
  void RefreshUser(std::function<void(bool)> done) override;
  void SendPasswordResetEmail(const std::string& email, std::function<void(bool, std::string)> done) override;

 private:
  AuthManager& auth_;
  // Not owned and possibly null; the methods that use it test it first.
  cloud::GameService* games_;
};

// Supplies the boot flow with checks that come partly from the data-sync manager and partly from
// callbacks given at construction.
class ManagedBootServices : public BootServices {
 public:
  ManagedBootServices(DataSyncManager& sync, const ScriptCodes* texts, std::string installed_version,
                      std::function<bool()> network_reachable, std::function<void()> quit,
                      std::function<std::string()> store_problem = {}, std::function<bool()> retry_store = {});

  bool NetworkReachable() override;
  // An empty text means no problem, which is also the answer when no callback was given.
  std::string DataStoreProblem() override { return store_problem_ ? store_problem_() : std::string(); }
  // Without a callback a retry reports false, the opposite of the network check, where a missing
  // callback counts as success.
  bool RetryDataStore() override { return retry_store_ && retry_store_(); }
  void GetServerInfo(std::function<void(ServerInfoOutcome)> done) override;
  void QuitGame() override;

 private:
  DataSyncManager& sync_;
  // May be null. A pending GetServerInfo answer keeps this pointer, so the table must live until
  // that answer has come, even if this object does not.
  const ScriptCodes* texts_;
  std::string installed_version_;
  std::function<bool()> network_reachable_;
  std::function<void()> quit_;
  std::function<std::string()> store_problem_;
  std::function<bool()> retry_store_;
};

}  // namespace lx::frontend
