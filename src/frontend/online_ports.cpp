/*
 * Adapts the calls of the menu flows to the shared managers: most methods forward to the data-sync
 * or sign-in manager and reshape the answer into the type the flow expects. Results come back
 * through the caller's callback or as a plain return value, depending on the method. The
 * player-data and title adapters work on the same live user data inside the data-sync manager, so
 * a change made through one is seen by the other. Optional collaborators, such as the clock, the
 * game service and the text table, have a fallback where they are used.
 */
#include "frontend/online_ports.h"

#include <chrono>
#include <memory>

#include "catalogue/text_table.h"
#include "catalogue/view_build.h"
#include "playerdata/catalogue_adapter.h"
#include "online/auth_manager.h"
#include "online/data_sync_manager.h"
#include "online/server_info.h"
#include "platform/cloud/game_service.h"
#include "platform/log.h"

namespace lx::frontend {

namespace {
// Failed leaves the switch and meets the final return, as would a value outside the listed cases,
// so an unexpected outcome reads as a failure and not as missing data.
FetchOutcome FromLoad(LoadOutcome o) {
  switch (o) {
    case LoadOutcome::Loaded: return FetchOutcome::Ok;
    case LoadOutcome::NotFound: return FetchOutcome::NoData;
    case LoadOutcome::Failed: break;
  }
  return FetchOutcome::Failed;
}

// Serves the sign-in calls that report no verification state or email: those two fields become
// false and an empty string. LoginAnswer is filled by position here and in the session and email
// sign-ins below, so reordering its fields means changing these places together.
std::function<void(bool, AuthTaskResult, const std::string&)> ResultToAnswer(std::function<void(LoginAnswer)> done) {
  return [done](bool ok, AuthTaskResult r, const std::string& msg) { done({ok, false, {}, r, msg}); };
}
}  // namespace

// ---- player data ----

ManagedPlayerData::ManagedPlayerData(DataSyncManager& sync, AuthManager& auth, std::function<int64_t()> now_ms,
                                     std::function<void(const std::string&, double)> achievements)
    : sync_(sync), auth_(auth), now_ms_(std::move(now_ms)), achievements_(std::move(achievements)) {}

Lx_UserMainDt& ManagedPlayerData::MainData() { return sync_.userMainData; }
Lx_UserRecordDt& ManagedPlayerData::RecordData() { return sync_.userRecordData; }

const PlayerCatalogue& ManagedPlayerData::Catalogue() const {
  // Static, because the method returns a reference: the empty fallback has to stay alive after the
  // call when no catalogue has been set.
  static const PlayerCatalogue kEmpty;
  const auto current = PlayerCatalogue::Current();
  // The process-wide catalogue outlives every screen once set at boot.
  return current ? *current : kEmpty;
}

std::string ManagedPlayerData::UserId() const { return auth_.GetUserID(); }
bool ManagedPlayerData::IsOnline() const { return sync_.IsOnline(); }

int64_t ManagedPlayerData::NowMs() const {
  // An injected clock wins; otherwise this is wall-clock time since the system clock's epoch,
  // which can jump when the device time is changed.
  if (now_ms_) return now_ms_();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void ManagedPlayerData::WriteMainDataChange(const std::string& uid, MainDataChange change,
                                            std::function<void(cloud::Done)> done) {
  sync_.WriteMainDataChange(uid, std::move(change), std::move(done));
}

cloud::Done ManagedPlayerData::AddPlayRecord(const std::string& song_id, const std::string& level_id,
                                             const LevelRecord& updater, const std::string& uid,
                                             const std::optional<PendingReward>& reward) {
  return sync_.AddPlayRecord(song_id, level_id, updater, uid, reward);
}

cloud::Done ManagedPlayerData::SaveRecords() { return sync_.SaveLocalRecords(); }

void ManagedPlayerData::SettleReward(const std::string& play_id) { sync_.SettleReward(play_id); }

void ManagedPlayerData::ReportAchievement(const std::string& name, double percent) {
  // Without an achievement service the report is dropped silently, and the caller gets no sign of
  // it.
  if (achievements_) achievements_(name, percent);
}

void ManagedPlayerData::SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done) {
  sync_.SyncPendingRecordsAsync(uid, std::move(done));
}

void ManagedPlayerData::SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play,
                                             std::function<void(bool)> done) {
  // The profile is copied now, so the submission is given the profile of this moment; a player
  // without one submits a default-constructed profile.
  const Profile profile = sync_.userMainData.profile.value_or(Profile{});
  sync_.SubmitBestScoreAsync(uid, play, profile, [done](DataSyncTaskResult r) {
    // Only the success flag is passed on, and an empty callback is allowed here, unlike in the
    // fetches of the title services.
    if (done) done(r.Success);
  });
}

void ManagedPlayerData::SendQueuedUpdates(std::function<void(bool ok)> done) {
  // Goes to the update builder's static function and not through sync_, so what is sent is the
  // queue held there, whichever adapter object makes the call.
  PartialUserMainDtBuilder::UpdatePartialUserMainDt(std::move(done));
}

std::vector<SongContentLoad> BuildPlayerSongViews(const Lx_SongDt& songs, PlayerDataPort& data,
                                                  bool use_title_in_abc) {
  // The source adapts the live main and record data for this one build. Views made earlier do not
  // follow later changes; call again to get fresh ones.
  const UserDataViewSource source(data.MainData(), data.RecordData());
  return BuildSongViews(songs, &source, use_title_in_abc);
}

// ---- title ----

ManagedTitleServices::ManagedTitleServices(DataSyncManager& sync, AuthManager& auth, std::string installed_version)
    : sync_(sync), auth_(auth), installed_version_(std::move(installed_version)) {}

std::string ManagedTitleServices::UserId() { return auth_.GetUserID(); }

void ManagedTitleServices::FetchMainData(const std::string& uid, std::function<void(FetchOutcome)> done) {
  // The callback is copied into the lambda because the answer may come after this method has
  // returned. It is called without a check, so the caller must supply one.
  sync_.GetUserMainDataFromServer(uid, [done](LoadOutcome o) { done(FromLoad(o)); });
}

void ManagedTitleServices::FetchRecords(const std::string& uid, std::function<void(FetchOutcome)> done) {
  sync_.GetUserRecordDataFromServer(uid, [done](LoadOutcome o) { done(FromLoad(o)); });
}

bool ManagedTitleServices::UpdateLatestLoginUUID(const std::string& uid) { return auth_.UpdateLatestLoginUUID(uid); }

void ManagedTitleServices::SyncPendingRecords(const std::string& uid, std::function<void(bool)> done) {
  sync_.SyncPendingRecordsAsync(uid, std::move(done));
}

void ManagedTitleServices::TouchMainData(const std::string& uid, std::function<void(bool)> done) {
  // The path map is an empty object, so this write names no field to change.
  sync_.WritePartialUserMainDataToServer(uid, PathUpdateMap::object(), std::move(done));
}

void ManagedTitleServices::CheckLegacyData(const std::string& uid, std::function<void(LegacyCheckResult)> done) {
  // Only the status goes on to the title flow; the rest of the legacy response is dropped here.
  sync_.GetLegacyJsonAsync(uid, [done](LegacyDataResponse r) { done(r.Status); });
}

void ManagedTitleServices::StartDeviceMonitoring(const std::string& uid) { sync_.StartDeviceMonitoring(uid); }

void ManagedTitleServices::SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done) {
  sync_.SaveUserMainDataToServer(uid, std::move(done));
}

std::string ManagedTitleServices::PlayerName() {
  const auto& p = sync_.userMainData.profile;
  // Both the profile and the name inside it are optional, and either one missing gives an empty
  // name.
  return p && p->username ? *p->username : std::string();
}

std::string ManagedTitleServices::DataVersion() { return sync_.userMainData.appVersion.value_or("0.0.0.0"); }

std::optional<int> ManagedTitleServices::CompareVersions(std::string_view a, std::string_view b) {
  // The views are copied into strings, so the caller's text may be a slice of a longer buffer.
  return VersionChecker::CheckVersion(std::string(a), std::string(b));
}

bool ManagedTitleServices::TakeKickedFlag() {
  // The flag is copied before it is cleared; in the other order the kick would be lost. Reading it
  // uses it up, so the caller must act on a true result at once.
  const bool kicked = sync_.IsKicked;
  sync_.ClearKickFlag();
  return kicked;
}

// ---- sign-in ----

ManagedLoginAuth::ManagedLoginAuth(AuthManager& auth, cloud::GameService* games) : auth_(auth), games_(games) {}

void ManagedLoginAuth::CheckCurrentUserSession(bool ban, std::function<void(LoginAnswer)> done) {
  auth_.CheckCurrentUserSession(
      ban, [done](bool ok, bool verify, const std::string& email, AuthTaskResult r, const std::string& msg) {
        done({ok, verify, email, r, msg});
      });
}

void ManagedLoginAuth::SignInWithEmail(const std::string& email, const std::string& password,
                                       std::function<void(LoginAnswer)> done) {
  auth_.SignInWithEmail(
      email, password, [done](bool ok, bool verify, const std::string& e, AuthTaskResult r, const std::string& msg) {
        done({ok, verify, e, r, msg});
      });
}

void ManagedLoginAuth::SignInAnonymously(std::function<void(LoginAnswer)> done) {
  auth_.SignInAnonymously(ResultToAnswer(std::move(done)));
}

bool ManagedLoginAuth::CurrentUserIsGuest() const { return auth_.CheckCurrentUserTypeAnonymous(); }

void ManagedLoginAuth::AuthenticateGameService(std::function<void(bool, std::string)> done) {
  // Without a game service the answer arrives before this method returns, so callers must have
  // their own state ready before calling.
  if (!games_) {
    done(false, "no game service");
    return;
  }
  games_->Authenticate([done](cloud::Result<cloud::GamePlayer> r) {
    // The message is read only on failure; a success hands on an empty text.
    done(r.ok(), r.ok() ? std::string() : r.message());
  });
}

void ManagedLoginAuth::RequestServerAuthCode(std::function<void(std::string)> done) {
  if (!games_) {
    done({});
    return;
  }
  // A failed request and a missing service both end in an empty code, so the caller tests for
  // emptiness and cannot tell the two apart.
  games_->RequestServerAuthCode(true, [done](cloud::Result<std::string> r) { done(r.ok() ? r.value() : ""); });
}

void ManagedLoginAuth::SignInWithGameServiceCode(const std::string& code, std::function<void(LoginAnswer)> done) {
  // The last step of the game-service sign-in: the code from RequestServerAuthCode becomes a
  // credential, and the answer takes the same shape as for a guest sign-in.
  auth_.SignInWithCredential(cloud::Credential::GameService(code), ResultToAnswer(std::move(done)));
}

void ManagedLoginAuth::RegisterWithEmail(const std::string& email, const std::string& password,
                                         std::function<void(bool, std::string)> done) {
  auth_.RegisterWithEmail(email, password, [done](bool ok, const std::string& m) { done(ok, m); });
}

void ManagedLoginAuth::SendVerificationEmail(std::function<void(bool, std::string)> done) {
  auth_.SendVerificationEmail([done](bool ok, const std::string& m) { done(ok, m); });
}

void ManagedLoginAuth::RefreshUser(std::function<void(bool)> done) { auth_.RefreshUser(std::move(done)); }

void ManagedLoginAuth::SendPasswordResetEmail(const std::string& email, std::function<void(bool, std::string)> done) {
  auth_.SendPasswordResetEmail(email, [done](bool ok, const std::string& key) { done(ok, key); });
}

// ---- boot ----

ManagedBootServices::ManagedBootServices(DataSyncManager& sync, const ScriptCodes* texts,
                                         std::string installed_version, std::function<bool()> network_reachable,
                                         std::function<void()> quit, std::function<std::string()> store_problem,
                                         std::function<bool()> retry_store)
    : sync_(sync),
      texts_(texts),
      installed_version_(std::move(installed_version)),
      network_reachable_(std::move(network_reachable)),
      quit_(std::move(quit)),
      store_problem_(std::move(store_problem)),
      retry_store_(std::move(retry_store)) {}

// With no probe installed the network counts as reachable, so boot is not held up by a missing
// check.
bool ManagedBootServices::NetworkReachable() { return !network_reachable_ || network_reachable_(); }

void ManagedBootServices::GetServerInfo(std::function<void(ServerInfoOutcome)> done) {
  // Shared ownership: the callback holds a copy of the pointer, which keeps the object alive until
  // the answer has been read out of it.
  auto info = std::make_shared<Lx_ServerInfo>();
  // The text table and version are copied to locals so that the callback does not capture this.
  // The adapter may then be gone when the answer arrives, but the text table must still exist.
  const ScriptCodes* texts = texts_;
  const std::string version = installed_version_;
  info->GetServerInfo(sync_, [info, texts, version, done](bool ok) {
    // When the request fails only obtained is set; the other fields keep their defaults and say
    // nothing about the server.
    ServerInfoOutcome o;
    o.obtained = ok;
    if (ok) {
      o.under_maintenance = info->serverState.underMaintenance;
      // The lookup turns text keys into the player's wording; without a text table the key itself
      // is shown.
      o.maintenance_end_text = info->serverState.GetExpectedEndTimeForServerMaintenance(
          [texts](const std::string& key) { return texts ? texts->GetScriptValue(key) : key; });
      o.update = info->versionInfo.GetUpdateState(version);
    }
    done(o);
  });
}

void ManagedBootServices::QuitGame() {
  if (quit_) quit_();
}

}  // namespace lx::frontend
