/*
 * Gives the game one entry point for player data, handing each request to a helper for main data,
 * records, ids, raw reads, legacy data or device watching. The constructor ties the helpers
 * together through one shared context, and the device watch feeds back into it to stop sending.
 * Cloud setup may not succeed at construction, so it can be repeated until sign-in and a backend
 * are both there.
 */
#include "online/data_sync_manager.h"

#include "online/auth_manager.h"
#include "platform/log.h"

namespace lx {

namespace {
constexpr const char* kTag = online::kSyncTag;
DataSyncManager* g_instance = nullptr;
}  // namespace

DataSyncManager::DataSyncManager(Config config)
    : ctx_(std::move(config), userMainData, userRecordData, userMainDataIsLocal),
      watch_(ctx_, [this] {
        // The flag is set before the handler runs, so a handler that reads IsKicked already sees
        // true. The handler is optional.
        IsKicked = true;
        if (OnKickedByOtherDevice) OnKickedByOtherDevice();
      }) {
  // The context and the watch need each other: the watch is built from the context, so the link
  // back can only be made here, once both exist. SetJson consults this state before it writes.
  ctx_.sending_stopped = [this] { return watch_.SendingStopped(); };
  files_.Load();
  // The settings queue of the partial-update builder is sent through us.
  std::weak_ptr<int> alive = ctx_.life;
  // The builder keeps this writer outside the manager, so a call could arrive after the manager is
  // gone. The life token is tested before any member is touched, and done(false) still gives the
  // caller an answer.
  PartialUserMainDtBuilder::SetWriter([this, alive](PathUpdateMap m, std::function<void(bool)> done) {
    if (alive.expired()) {
      done(false);
      return;
    }
    // The user id is looked up at each send, not captured at construction, so a write goes to
    // whoever is signed in at that moment. Without a sign-in manager the id is empty.
    AuthManager* a = ctx_.Auth();
    WritePartialUserMainDataToServer(a ? a->GetUserID() : std::string(), std::move(m), std::move(done));
  });
  InitializeCloudInstances();
}

DataSyncManager::~DataSyncManager() {
  PartialUserMainDtBuilder::SetWriter({});
  // Clears the shared pointer only if it points here, so destroying a second manager leaves the
  // installed one in place.
  if (g_instance == this) g_instance = nullptr;
}

DataSyncManager* DataSyncManager::Instance() { return g_instance; }
// Stores a plain pointer and takes no ownership; whoever installs a manager keeps it alive.
void DataSyncManager::SetInstance(DataSyncManager* m) { g_instance = m; }

// Can be called repeatedly: once it has succeeded, later calls return true without checking again.
// Sign-in is tested first and fails silently because waiting for it is normal, while a missing
// backend or queue is logged.
bool DataSyncManager::InitializeCloudInstances() {
  if (initialized_) return true;
  AuthManager* auth = ctx_.Auth();
  if (!auth || !auth->IsInitialized()) return false;  // asked again next frame
  if (!ctx_.backend() || !ctx_.config.queue) {
    LogFailed(kTag, "InitializeCloudInstances", "CreatedApp is null");
    return false;
  }
  initialized_ = true;
  LogCompleted(kTag, "InitializeCloudInstances");
  return true;
}

void DataSyncManager::AttachBackend(cloud::CloudBackend* backend) {
  // The backend must be stored before the retry, which checks for it. If setup had already
  // succeeded, the pointer is still replaced but nothing else is redone.
  ctx_.config.backend = backend;
  InitializeCloudInstances();
}

void DataSyncManager::LoadLocalData() { files_.Load(); }
// Reduces the result to a bool, so the reason for a failed save is lost here; SaveLocalRecords
// returns the full result.
bool DataSyncManager::SaveLocalData() { return files_.SaveBoth().ok(); }
cloud::Done DataSyncManager::SaveLocalRecords() { return files_.SaveRecords(); }

void DataSyncManager::GetUserMainDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done) {
  main_.Load(uid, std::move(done));
}

void DataSyncManager::GetUserRecordDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done) {
  records_.Load(uid, std::move(done));
}

void DataSyncManager::SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done) {
  main_.SaveWhole(uid, std::move(done));
}

void DataSyncManager::WritePartialUserMainDataToServer(const std::string& uid, PathUpdateMap updaters,
                                                       std::function<void(bool)> done) {
  main_.WritePaths(uid, std::move(updaters), std::move(done));
}

void DataSyncManager::WriteMainDataChange(const std::string& uid, MainDataChange change,
                                          std::function<void(cloud::Done)> done) {
  main_.WriteChange(uid, std::move(change), std::move(done));
}

void DataSyncManager::WriteMainDataChange(const std::string& uid, MainDataChange change,
                                          std::function<void(bool)> done) {
  // The lambda handed on is never empty even when done is, so the null test has to happen inside
  // it.
  main_.WriteChange(uid, std::move(change), [done](cloud::Done r) {
    if (done) done(r.ok());
  });
}

// The second argument is ignored: the id that done receives comes from the claim, not from the
// caller.
void DataSyncManager::SaveNewPlayerIdToServer(const std::string& uid, int64_t, std::function<void(int64_t)> done) {
  ids_.ClaimNew(uid, std::move(done));
}

void DataSyncManager::LoadGamePlayRecordAsync(const std::string& uid,
                                              std::function<void(cloud::Result<GamePlayRecord>)> done) {
  records_.LoadDocument(uid, std::move(done));
}

void DataSyncManager::SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done) {
  records_.UploadPending(uid, std::move(done));
}

void DataSyncManager::GrantPendingRewards(const std::string& uid) {
  // Links two helpers: main data grants the rewards and reports an id back, and the records then
  // settle the reward under that id.
  main_.GrantPendingRewards(uid, [this](const std::string& id) { records_.SettleReward(id); });
}

void DataSyncManager::SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play, const Profile& profileInfo,
                                           std::function<void(DataSyncTaskResult)> done) {
  records_.SubmitBestScore(uid, play, profileInfo, std::move(done));
}

cloud::Done DataSyncManager::AddPlayRecord(const std::string& songId, const std::string& lvId,
                                           const LevelRecord& updater, const std::string& uid,
                                           const std::optional<PendingReward>& reward) {
  return records_.AddPlay(songId, lvId, updater, uid, reward);
}

void DataSyncManager::SettleReward(const std::string& playId) { records_.SettleReward(playId); }

void DataSyncManager::GetJsonAsync(const std::string& path, std::function<void(cloud::Result<std::string>)> done) {
  reads_.GetJson(path, std::move(done));
}

void DataSyncManager::SetJsonAsync(const std::string& path, const std::string& json, std::function<void(bool)> done) {
  reads_.SetJson(path, json, std::move(done));
}

void DataSyncManager::GetServerInfo(std::function<void(cloud::Result<Lx_ServerInfo>)> done) {
  reads_.GetServerInfo(std::move(done));
}

void DataSyncManager::GetLegacyJsonAsync(const std::string& uid, std::function<void(LegacyDataResponse)> done) {
  legacy_.Check(uid, std::move(done));
}

bool DataSyncManager::Migrate(const std::string& json) {
  AuthManager* a = ctx_.Auth();
  // Takes the id of the current user, unlike GetLegacyJsonAsync, whose caller supplies one. An
  // account switch between the two calls would therefore change the target.
  return legacy_.Migrate(json, a ? a->GetUserID() : std::string());
}

void DataSyncManager::StartDeviceMonitoring(const std::string& userId, std::function<void(bool)> done) {
  watch_.Start(userId, std::move(done));
}

}  // namespace lx
