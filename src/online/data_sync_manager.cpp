#include "online/data_sync_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>

#include "online/auth_manager.h"
#include "platform/cloud/common/credentials.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/stop_point.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx {

namespace {

constexpr const char* kTag = "DataSyncManager";
constexpr int kPlayerIdAttempts = 20;
DataSyncManager* g_instance = nullptr;

using cloud::Done;
using cloud::Result;
namespace ErrorCode = cloud::ErrorCode;

void Warn(const std::string& message) { LogInfo(kTag, message); }

// Sets one "/a/b/c" path of a partial update inside a JSON document.
void ApplyPath(cloud::Json& doc, const std::string& path, const cloud::Json& value, int64_t now) {
  auto keys = cloud::SplitPath(path);
  if (!keys || keys->empty()) return;
  cloud::Json* node = &doc;
  for (size_t i = 0; i + 1 < keys->size(); ++i) {
    cloud::Json& child = (*node)[(*keys)[i]];
    if (!child.is_object()) child = cloud::Json::object();
    node = &child;
  }
  (*node)[keys->back()] = cloud::IsServerTimestamp(value) ? cloud::Json(now) : value;
}

}  // namespace

DataSyncManager::DataSyncManager(Config config) : config_(std::move(config)) {
  LoadLocalData();
  // The settings queue of the partial-update builder is sent through us.
  std::weak_ptr<int> alive = life_;
  PartialUserMainDtBuilder::SetWriter([this, alive](PathUpdateMap m, std::function<void(bool)> done) {
    if (alive.expired()) {
      done(false);
      return;
    }
    AuthManager* a = Auth();
    WritePartialUserMainDataToServer(a ? a->GetUserID() : std::string(), std::move(m), std::move(done));
  });
  InitializeCloudInstances();
}

DataSyncManager::~DataSyncManager() {
  if (device_sub_ && config_.backend) config_.backend->Realtime().Unsubscribe(*device_sub_);
  PartialUserMainDtBuilder::SetWriter({});
  if (g_instance == this) g_instance = nullptr;
}

DataSyncManager* DataSyncManager::Instance() { return g_instance; }
void DataSyncManager::SetInstance(DataSyncManager* m) { g_instance = m; }

AuthManager* DataSyncManager::Auth() const { return config_.auth ? config_.auth : AuthManager::Instance(); }
PrefsStore& DataSyncManager::Prefs() const { return config_.prefs ? *config_.prefs : PrefsStore::Instance(); }

int64_t DataSyncManager::NowMs() const {
  if (config_.now_ms) return config_.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool DataSyncManager::IsOnline() const { return config_.is_online ? config_.is_online() : true; }

bool DataSyncManager::InitializeCloudInstances() {
  if (initialized_) return true;
  AuthManager* auth = Auth();
  if (!auth || !auth->IsInitialized()) return false;  // asked again next frame
  if (!config_.backend || !config_.queue) {
    LogFailed(kTag, "InitializeCloudInstances", "CreatedApp is null");
    return false;
  }
  initialized_ = true;
  LogCompleted(kTag, "InitializeCloudInstances");
  return true;
}

bool DataSyncManager::SendingStopped() const {
  if (!kicked_) return false;
  // A new sign-in since the kick takes the account back on this device.
  AuthManager* a = Auth();
  return !a || a->SessionSerial() == kicked_session_;
}

// ---- local files -------------------------------------------------------------

void DataSyncManager::LoadLocalData() {
  userMainData = LocalUserDtSystem::LoadLocalUserMainDt();
  userRecordData = LocalUserDtSystem::LoadLocalUserRecordDt();
  LogInfo(kTag, "LocalData has been loaded.");
  userMainDataIsLocal = true;
}

bool DataSyncManager::SaveLocalData() {
  // Both files are tried even when the first fails.
  const bool main_saved = LocalUserDtSystem::SaveLocalUserMainDt(userMainData);
  const bool records_saved = LocalUserDtSystem::SaveLocalUserRecordDt(userRecordData);
  return main_saved && records_saved;
}

// ---- raw JSON ------------------------------------------------------------------

void DataSyncManager::ReadRaw(const std::string& path, int retries_left,
                              std::function<void(Result<std::string>)> done) {
  if (!config_.backend) {
    done(Result<std::string>::Fail(ErrorCode::kUnavailable, "the cloud is not set up"));
    return;
  }
  config_.backend->Realtime().GetRaw(
      path, Deadline<std::string>([this, path, retries_left, done](Result<std::string> r) {
        if (r.failed() && retries_left > 0) {
          ReadRaw(path, retries_left - 1, done);
          return;
        }
        done(std::move(r));
      }));
}

void DataSyncManager::GetJsonAsync(const std::string& path, std::function<void(Result<std::string>)> done) {
  ReadRaw(path, config_.read_retries, [path, done](Result<std::string> r) {
    if (r.ok()) LogInfo(kTag, "GetJsonAsync - Completed: Get json from path " + path);
    else if (r.no_value()) Warn("GetJsonAsync - No Data in path " + path);
    else LogFailed(kTag, "GetJsonAsync", path + " | " + r.message());
    done(std::move(r));
  });
}

void DataSyncManager::SetJsonAsync(const std::string& path, const std::string& json, std::function<void(bool)> done) {
  if (!config_.backend || SendingStopped()) {
    LogFailed(kTag, "SetJsonAsync", path + " | " + (config_.backend ? "signed in on another device" : "the cloud is not set up"));
    done(false);
    return;
  }
  config_.backend->Realtime().SetRaw(path, json, Deadline<cloud::Unit>([path, done](Done r) {
    if (r.ok()) LogInfo(kTag, "SetJsonAsync - Completed: Set json to path " + path);
    else LogFailed(kTag, "SetJsonAsync", path + " | " + r.message());
    done(r.ok());
  }));
}

void DataSyncManager::ReadServerOffset(std::function<void(int64_t)> done) {
  if (!config_.backend) {
    done(0);
    return;
  }
  config_.backend->Realtime().Get(std::string(cloud::kServerTimeOffsetPath),
                                  Deadline<cloud::Json>([done](Result<cloud::Json> r) {
                                    done(r.ok() && r.value().is_number() ? r.value().get<int64_t>() : 0);
                                  }));
}

// ---- main data -------------------------------------------------------------------

void DataSyncManager::GetUserMainDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done) {
  const char* op = "GetUserMainDataFromServer";
  if (uid.empty()) {
    LogFailed(kTag, op, "UID is null");
    done(LoadOutcome::Failed);
    return;
  }
  ReadRaw(RealtimeDbPaths::GetUserMainDataPath(uid), config_.read_retries, [=, this](Result<std::string> r) {
    if (r.failed()) {
      // A failed read is not a new player: nothing is replaced or saved.
      LogFailed(kTag, op, r.message());
      done(LoadOutcome::Failed);
      return;
    }
    ReadServerOffset([=, this](int64_t offset) {
      const int64_t now = offset + NowMs();
      auto catalogue = PlayerCatalogue::Current();
      if (AuthManager* a = Auth(); a && a->GetUserID() != uid) {
        LogFailed(kTag, op, "signed out while loading");
        done(LoadOutcome::Failed);
        return;
      }
      if (r.ok()) {
        auto rec = Lx_UserMainDt::FromJson(r.value(), *catalogue);
        if (!rec) {
          LogFailed(kTag, op, "the stored main data does not read");
          done(LoadOutcome::Failed);
          return;
        }
        rec->UpdateTimestampAndDeviceInfo(now);
        rec->recentDevice = DeviceId();
        userMainData = std::move(*rec);
        userMainDataIsLocal = false;
        main_loaded_for_ = uid;
        LogCompleted(kTag, op);
        LocalUserDtSystem::SaveLocalUserMainDt(userMainData);
        done(LoadOutcome::Loaded);
        return;
      }
      SaveNewPlayerIdToServer(uid, now, [=, this](int64_t code) {
        if (code <= 0) {
          // Without a claimed player ID no record is made; the load is tried again.
          LogFailed(kTag, op, "no player ID could be claimed");
          done(LoadOutcome::Failed);
          return;
        }
        main_loaded_for_.clear();
        userMainData = Lx_UserMainDt(code, now, *catalogue);
        userMainData.recentDevice = DeviceId();
        userMainDataIsLocal = false;
        Warn("GetUserMainDataFromServer - Completed with Empty Data");
        LocalUserDtSystem::SaveLocalUserMainDt(userMainData);
        done(LoadOutcome::NotFound);
      });
    });
  });
}

int64_t DataSyncManager::RandomPlayerId() { return cloud::RandomInRange(100000000000LL, 999999999999LL); }

std::string DataSyncManager::PlayerIdText(int64_t code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(code));
  return buf;
}

void DataSyncManager::SaveNewPlayerIdToServer(const std::string& uid, int64_t unix, std::function<void(int64_t)> done) {
  if (uid.empty()) {
    LogFailed(kTag, "SaveNewPlayerIdToServer", "UID is null");
    done(0);
    return;
  }
  ClaimAttempt(uid, unix, 0, std::move(done));
}

void DataSyncManager::ClaimId(const std::string& uid, const std::string& id, std::function<void(Result<bool>)> done) {
  if (!config_.backend || SendingStopped()) {
    done(Result<bool>::Fail(ErrorCode::kUnavailable, "the cloud is not reachable"));
    return;
  }
  config_.backend->Realtime().RunTransaction(
      RealtimeDbPaths::GetPlayerIdPath(id),
      [uid](const std::optional<cloud::Json>& cur) {
        if (!cur) return cloud::TransactionDecision::Set(cloud::Json(uid));
        if (cur->is_string() && cur->get<std::string>() == uid) return cloud::TransactionDecision::Set(*cur);
        return cloud::TransactionDecision::Abort();
      },
      Deadline<cloud::TransactionOutcome>([uid, done](Result<cloud::TransactionOutcome> r) {
        // Another account's claim is not shown: the ID is taken.
        if (r.failed() && r.code() == ErrorCode::kPermissionDenied) {
          done(Result<bool>::Ok(false));
          return;
        }
        if (r.failed()) {
          done(r.Forward<bool>());
          return;
        }
        done(Result<bool>::Ok(r.value().value && *r.value().value == cloud::Json(uid)));
      }));
}

void DataSyncManager::ClaimAttempt(const std::string& uid, int64_t unix, int attempt, std::function<void(int64_t)> done) {
  if (attempt >= kPlayerIdAttempts) {
    LogFailed(kTag, "SaveNewPlayerIdToServer", "Could not claim playerId");
    done(0);
    return;
  }
  // Drawn at random: IDs from the clock can be walked, and one account claiming a
  // run of them would make every new player's tries fail.
  const int64_t code = config_.player_id_candidate ? config_.player_id_candidate() : RandomPlayerId();
  const std::string id = PlayerIdText(code);
  ClaimId(uid, id, [=, this](Result<bool> r) {
    if (r.failed()) {
      LogFailed(kTag, "SaveNewPlayerIdToServer", r.message());
      done(0);
      return;
    }
    if (r.value()) {
      LogInfo(kTag, "SaveNewPlayerIdToServer - Completed: " + id);
      done(code);
      return;
    }
    ClaimAttempt(uid, unix, attempt + 1, done);
  });
}

// ---- the write queue of the main data ---------------------------------------------

void DataSyncManager::Enqueue(Job job) {
  writes_.push_back(std::move(job));
  if (!write_busy_) RunNext();
}

void DataSyncManager::RunNext() {
  if (writes_.empty()) {
    write_busy_ = false;
    return;
  }
  write_busy_ = true;
  Job job = std::move(writes_.front());
  writes_.pop_front();
  std::weak_ptr<int> alive = life_;
  job([this, alive] {
    if (!alive.expired()) RunNext();
  });
}

void DataSyncManager::SendPaths(const std::string& uid, PathUpdateMap updaters, std::function<void(Done)> done) {
  if (!config_.backend) {
    done(Done::Fail(ErrorCode::kUnavailable, "the cloud is not set up"));
    return;
  }
  updaters["/recentTimestamp"] = cloud::ServerTimestamp();
  updaters["/recentDevice"] = DeviceId();
  std::map<std::string, cloud::Json> children;
  for (auto it = updaters.begin(); it != updaters.end(); ++it) children[it.key()] = it.value();
  config_.backend->Realtime().Update(RealtimeDbPaths::GetUserMainDataPath(uid), children,
                                     Deadline<cloud::Unit>(std::move(done)));
}

void DataSyncManager::SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done) {
  Enqueue([=, this](std::function<void()> next) {
    if (uid.empty()) {
      LogFailed(kTag, "SaveUserMainDataToServer", "UID is null");
      done(false);
      next();
      return;
    }
    if (SendingStopped() || !config_.backend) {
      LogFailed(kTag, "SaveUserMainDataToServer", "signed in on another device");
      done(false);
      next();
      return;
    }
    ReadServerOffset([=, this](int64_t offset) {
      Lx_UserMainDt copy = userMainData;
      copy.recentTimestamp = offset + NowMs();
      copy.recentDevice = DeviceId();
      copy.appVersion = config_.app_version;
      SetJsonAsync(RealtimeDbPaths::GetUserMainDataPath(uid), copy.ToJson(), [done, next](bool ok) {
        if (ok) LogCompleted(kTag, "SaveUserMainDataToServer");
        done(ok);
        next();
      });
    });
  });
}

void DataSyncManager::WritePartialUserMainDataToServer(const std::string& uid, PathUpdateMap updaters,
                                                       std::function<void(bool)> done) {
  Enqueue([=, this](std::function<void()> next) {
    if (uid.empty() || SendingStopped()) {
      done(false);
      next();
      return;
    }
    StopPoint("main-paths-sending");
    SendPaths(uid, updaters, [done, next](Done r) {
      if (r.ok()) {
        StopPoint("main-paths-sent");
        LogInfo(kTag, "WritePartialUserMainDataToServer - Completed");
      } else {
        LogFailed(kTag, "WritePartialUserMainDataToServer", r.message());
      }
      done(r.ok());
      next();
    });
  });
}

void DataSyncManager::WriteMainDataChange(const std::string& uid, MainDataChange change, std::function<void(bool)> done) {
  Enqueue([=, this](std::function<void()> next) {
    if (uid.empty() || SendingStopped() || !change.build) {
      done(false);
      next();
      return;
    }
    auto go = [=, this] {
      // Built now, at the head of the queue, from the data every earlier write left.
      PathUpdateMap m = change.build(userMainData);
      SendPaths(uid, m, [=, this](Done r) {
        if (r.ok()) {
          StopPoint("main-change-sent");
          if (change.apply) change.apply(userMainData);
          SaveLocalData();
          StopPoint("main-change-saved");
          LogInfo(kTag, "WritePartialUserMainDataToServer - Completed");
          done(true);
          next();
          return;
        }
        LogFailed(kTag, "WritePartialUserMainDataToServer", r.message());
        // The write may have landed all the same (a lost answer): follow the cloud.
        ReloadMainData(uid, [done, next](bool) {
          done(false);
          next();
        });
      });
    };
    if (!needs_reload_) {
      go();
      return;
    }
    ReloadMainData(uid, [=](bool ok) {
      if (!ok) {
        done(false);
        next();
        return;
      }
      go();
    });
  });
}

void DataSyncManager::ReloadMainData(const std::string& uid, std::function<void(bool)> done) {
  ReadRaw(RealtimeDbPaths::GetUserMainDataPath(uid), config_.read_retries, [=, this](Result<std::string> r) {
    if (r.failed()) {
      needs_reload_ = true;
      LogFailed(kTag, "ReloadMainData", r.message());
      done(false);
      return;
    }
    if (r.no_value()) {
      needs_reload_ = false;
      done(true);
      return;
    }
    cloud::Json doc = cloud::Json::parse(r.value(), nullptr, false);
    if (!doc.is_object()) {
      needs_reload_ = true;
      done(false);
      return;
    }
    // Settings changed here but not sent yet stay as the player set them.
    const auto& queued = PartialUserMainDtBuilder::UpdaterDic();
    for (auto it = queued.begin(); it != queued.end(); ++it) ApplyPath(doc, it.key(), it.value(), NowMs());
    auto rec = Lx_UserMainDt::FromJson(doc.dump(), *PlayerCatalogue::Current());
    if (!rec) {
      needs_reload_ = true;
      done(false);
      return;
    }
    userMainData = std::move(*rec);
    userMainDataIsLocal = false;
    LocalUserDtSystem::SaveLocalUserMainDt(userMainData);
    needs_reload_ = false;
    LogCompleted(kTag, "ReloadMainData");
    done(true);
  });
}

// ---- play rewards ----------------------------------------------------------------------

MainDataChange PlayRewardChange(const PendingReward& reward, int32_t rating, int64_t now_ms) {
  std::vector<Rewards> list{{player::kItemDisc, reward.disc}};
  if (reward.core > 0) list.push_back({player::kItemCore, reward.core});
  const std::string id = reward.playId;
  const int32_t song = reward.upperLevelsSong;
  MainDataChange change;
  change.build = [=](const Lx_UserMainDt& main) {
    if (main.PlayRewarded(id)) return PathUpdateMap::object();
    PathUpdateMap m = PartialUserMainDtBuilder::UnlockItems(main, list, 0, 0);
    if (main.rating < rating) m["/rating"] = rating;
    if (song >= 0) {
      const PathUpdateMap levels = PartialUserMainDtBuilder::UnlockLevels(main, song, PendingReward::UpperLevels());
      for (auto it = levels.begin(); it != levels.end(); ++it) m[it.key()] = it.value();
    }
    for (const std::string& old : main.RewardMarksToDrop()) m["/rewardedPlays/" + old] = nullptr;
    m["/rewardedPlays/" + id] = now_ms;
    return m;
  };
  change.apply = [=](Lx_UserMainDt& main) {
    if (main.PlayRewarded(id)) return;
    main.UnlockItems(list, 0, 0, now_ms);
    main.UpdateRating(rating);  // as the records give it
    if (song >= 0) main.UnlockLevels(song, PendingReward::UpperLevels(), 0, 0);
    main.MarkPlayRewarded(id, now_ms);
  };
  return change;
}

void DataSyncManager::GrantPendingRewards(const std::string& uid) {
  if (uid.empty()) return;
  const auto catalogue = PlayerCatalogue::Current();
  const int32_t rating = catalogue ? userRecordData.gamePlayRecord.GetRatingValue(*catalogue) : 0;
  const std::vector<PendingReward> waiting = userRecordData.pendingRewards;  // settling removes entries
  for (const PendingReward& p : waiting) {
    if (p.accountId != uid) continue;
    LogInfo(kTag, "GrantPendingRewards - play " + p.playId);
    std::weak_ptr<int> alive = life_;
    WriteMainDataChange(uid, PlayRewardChange(p, rating, NowMs()), [this, alive, id = p.playId](bool ok) {
      if (ok && !alive.expired()) GamePlayRecordManager::SettleReward(userRecordData, id);
    });
  }
}

// ---- play records and the leaderboard -------------------------------------------------

void DataSyncManager::LoadGamePlayRecordAsync(const std::string& uid, std::function<void(Result<GamePlayRecord>)> done) {
  using R = Result<GamePlayRecord>;
  if (uid.empty()) {
    LogFailed(kTag, "LoadGamePlayRecordAsync", "UID is null");
    done(R::Fail(ErrorCode::kNotSignedIn, "UID is null"));
    return;
  }
  if (!config_.backend) {
    done(R::Fail(ErrorCode::kUnavailable, "the cloud is not set up"));
    return;
  }
  ReadDoc("users/" + uid, config_.read_retries, [=](Result<cloud::Json> r) {
    if (r.failed()) {
      LogFailed(kTag, "LoadGamePlayRecordAsync", r.message());
      done(R::Fail(r.error()));
      return;
    }
    if (r.no_value()) {
      Warn("LoadGamePlayRecordAsync - GamePlayRecord not found for UID: " + uid);
      done(R::NoValue());
      return;
    }
    std::string err;
    auto rec = GamePlayRecord::FromJsonValue(r.value(), &err);
    if (!rec) {
      LogFailed(kTag, "LoadGamePlayRecordAsync", err);
      done(R::Fail(ErrorCode::kInvalidArgument, err));
      return;
    }
    done(R::Ok(std::move(*rec)));
  });
}

void DataSyncManager::ReadDoc(const std::string& path, int retries_left, std::function<void(Result<cloud::Json>)> done) {
  config_.backend->Documents().Get(path, Deadline<cloud::Json>([this, path, retries_left, done](Result<cloud::Json> r) {
    if (r.failed() && retries_left > 0) {
      ReadDoc(path, retries_left - 1, done);
      return;
    }
    done(std::move(r));
  }));
}

void DataSyncManager::GetUserRecordDataFromServer(const std::string& uid, std::function<void(LoadOutcome)> done) {
  if (uid.empty()) {
    LogFailed(kTag, "GetUserRecordDataFromServer", "UID is null");
    done(LoadOutcome::Failed);
    return;
  }
  LoadGamePlayRecordAsync(uid, [=, this](Result<GamePlayRecord> r) {
    if (r.failed()) {
      LogFailed(kTag, "GetUserRecordDataFromServer", r.message());
      done(LoadOutcome::Failed);
      return;
    }
    if (AuthManager* a = Auth(); a && a->GetUserID() != uid) {
      LogFailed(kTag, "GetUserRecordDataFromServer", "signed out while loading");
      done(LoadOutcome::Failed);
      return;
    }
    // Pending entries of this account fold into what the cloud holds, so a play
    // made offline is neither lost nor undone by the next upload.
    if (r.ok()) {
      userRecordData.AdoptCloudRecord(r.take(), uid);
      LogCompleted(kTag, "GetUserRecordDataFromServer");
    } else {
      userRecordData.AdoptCloudRecord(std::nullopt, uid);
      Warn("GetUserRecordDataFromServer - Completed with Empty Data");
    }
    LocalUserDtSystem::SaveLocalUserRecordDt(userRecordData);
    // What a crash or a failed write left for this account goes out now, whichever
    // account signed in last: its plays (just folded into the cloud's record, so the
    // upload undoes nothing) and, once its main data came from the cloud, their rewards.
    SyncPendingRecordsAsync(uid);
    if (main_loaded_for_ == uid) GrantPendingRewards(uid);
    done(r.ok() ? LoadOutcome::Loaded : LoadOutcome::NotFound);
  });
}

void DataSyncManager::SyncPendingRecordsAsync(const std::string& uid, std::function<void(bool)> done) {
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (!IsOnline()) {
    finish(false);
    return;
  }
  if (uid.empty()) {
    LogFailed(kTag, "SyncPendingRecordsAsync", "UID is null");
    finish(false);
    return;
  }
  if (SendingStopped() || !config_.backend) {
    finish(false);
    return;
  }
  std::vector<PendingSync> sent = userRecordData.PendingForUpload(uid);
  if (sent.empty()) {
    finish(true);
    return;
  }
  const std::string doc = "users/" + uid;
  cloud::WriteBatch batch;
  for (const auto& p : sent) {
    cloud::Json entry = {{"songs", {{p.songId, {{"levels", {{p.levelId, p.levelRecord.ToJsonValue()}}}}}}},
                         {"lastsaved_unix", cloud::ServerTimestamp()}};
    batch.Merge(doc, std::move(entry));
  }
  config_.backend->Documents().Commit(batch, Deadline<cloud::Unit>([=, this](Done r) {
    if (!r.ok()) {
      LogFailed(kTag, "SyncPendingRecordsAsync", r.message());
      finish(false);
      return;
    }
    LogInfo(kTag, "SyncPendingRecordsAsync - Completed with " + std::to_string(sent.size()) + " components.");
    StopPoint("records-uploaded");
    userRecordData.RemoveSent(sent);
    LocalUserDtSystem::SaveLocalUserRecordDt(userRecordData);
    finish(true);
  }));
}

void DataSyncManager::SubmitBestScoreAsync(const std::string& uid, const LeaderboardPlay& play, const Profile& profileInfo,
                                           std::function<void(DataSyncTaskResult)> done) {
  if (!IsOnline() || uid.empty()) {
    done(DataSyncTaskResult::Fail("Unauthentiated"));
    return;
  }
  if (SendingStopped() || !config_.backend) {
    done(DataSyncTaskResult::Fail("signed in on another device"));
    return;
  }
  // The song number and level name become a document path: only the forms the game
  // writes are sent.
  if (play.song_num < 0 || play.song_num > 9999 || !player::IsLevelName(play.difficulty)) {
    LogFailed(kTag, "SubmitBestScoreAsync", "not a song number and level name");
    done(DataSyncTaskResult::Fail("not a song number and level name"));
    return;
  }
  const std::string doc = "leaderboards/Song" + player::FourDigitKey(play.song_num) + "-" + play.difficulty +
                          "/entries/" + uid;
  const int32_t p = static_cast<int32_t>(std::clamp<int64_t>(3 * static_cast<int64_t>(play.total_notes) - play.ex_score,
                                                             std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
  const float s = play.score;
  const Lx_UserOnUses uses = profileInfo.itemOnUse.value_or(Lx_UserOnUses{});
  cloud::Json entry = {{"userId", uid},
                       {"username", profileInfo.username.value_or("")},
                       {"score", s},
                       {"precision", p},
                       {"updatedAt", cloud::ServerTimestamp()},
                       {"clientVer", config_.app_version},
                       {"profile_icon", uses.ProfileIcon},
                       {"profile_title1", uses.UserTitle1},
                       {"profile_title2", uses.UserTitle2},
                       {"profile_nameplate", uses.Nameplate}};
  config_.backend->Documents().RunTransaction(
      [doc, entry, p, s](cloud::DocumentTransaction& tx) {
        auto cur = tx.Get(doc);
        if (cur.failed()) return false;
        int32_t a = -1;
        float b = -1.0f;
        if (cur.ok()) {
          const auto& v = cur.value();
          if (v.contains("precision") && v["precision"].is_number()) a = static_cast<int32_t>(v["precision"].get<double>());
          if (v.contains("score") && v["score"].is_number()) b = static_cast<float>(v["score"].get<double>());
        }
        // Lower precision wins, then the higher score; only a strictly better play replaces.
        const bool better = cur.no_value() || a < 0 || p < a || (p == a && b < s);
        if (!better) return false;
        tx.Merge(doc, entry);
        return true;
      },
      Deadline<bool>([done](Result<bool> r) {
        if (r.failed()) {
          LogFailed(kTag, "SubmitBestScoreAsync", r.message());
          done(DataSyncTaskResult::Fail(r.message()));
          return;
        }
        done(r.value() ? DataSyncTaskResult::SuccessUpdated() : DataSyncTaskResult::SuccessNotUpdated());
      }));
}

// ---- server information and legacy data ------------------------------------------------

void DataSyncManager::GetServerInfo(std::function<void(Result<Lx_ServerInfo>)> done) {
  using R = Result<Lx_ServerInfo>;
  ReadRaw(RealtimeDbPaths::kServerInfo, config_.read_retries, [done](Result<std::string> r) {
    if (r.no_value()) {
      Warn("GetServerInfo - No ServerInfo Data Found");
      done(R::NoValue());
      return;
    }
    if (r.failed()) {
      LogInfo(kTag, "GetServerInfo - Error occured: " + r.message());
      done(R::Fail(r.error()));
      return;
    }
    auto info = Lx_ServerInfo::FromJson(r.value());
    if (!info) {
      LogInfo(kTag, "GetServerInfo - Error occured: the record is not a JSON object");
      done(R::Fail(ErrorCode::kInvalidArgument, "ServerInfo is not a JSON object"));
      return;
    }
    done(R::Ok(std::move(*info)));
  });
}

bool DataSyncManager::Migrate(const std::string& json) {
  auto conv = ConvertLegacyJson(json, *PlayerCatalogue::Current());
  if (conv.Status != LegacyCheckResult::Success || !conv.Data) {
    LogFailed(kTag, "Migrate", conv.Error);
    return false;
  }
  userMainData = std::move(*conv.Data);
  userMainData.recentDevice = DeviceId();
  LocalUserDtSystem::SaveLocalUserMainDt(userMainData);
  return true;
}

void DataSyncManager::GetLegacyJsonAsync(const std::string& uid, std::function<void(LegacyDataResponse)> done) {
  if (uid.empty()) {
    LogFailed(kTag, "GetLegacyJsonAsync", "UID is null");
    done({LegacyCheckResult::Error, std::nullopt});
    return;
  }
  ReadRaw(RealtimeDbPaths::GetLegacyPath(uid), config_.read_retries, [=, this](Result<std::string> r) {
    if (r.failed()) {
      LogFailed(kTag, "GetLegacyJsonAsync", uid + " | " + r.message());
      done({LegacyCheckResult::Error, std::nullopt});
      return;
    }
    if (r.no_value()) {
      Warn("GetLegacyJsonAsync - No Legacy Data for UID " + uid);
      done({LegacyCheckResult::NoData, std::nullopt});
      return;
    }
    LogInfo(kTag, "GetLegacyJsonAsync - Completed: Get Legacy Data for UID " + uid);
    const std::optional<std::string> claimed =
        userMainData.profile ? userMainData.profile->playerID : std::optional<std::string>();
    if (!Migrate(r.value())) {
      LogFailed(kTag, "GetLegacyJsonAsync", uid + " | the legacy record does not convert");
      done({LegacyCheckResult::Error, std::nullopt});
      return;
    }
    // The old record's player ID is the account's once it is claimed for it; when
    // another account holds it, the one claimed for the new record stays.
    const std::optional<std::string> old_id =
        userMainData.profile ? userMainData.profile->playerID : std::optional<std::string>();
    auto finish = [=, this](bool keep_old) {
      if (!keep_old && userMainData.profile) {
        userMainData.profile->playerID = claimed;
        LocalUserDtSystem::SaveLocalUserMainDt(userMainData);
      }
      done({LegacyCheckResult::Success, r.value()});
    };
    if (!old_id || old_id == claimed) {
      finish(true);
      return;
    }
    ClaimId(uid, *old_id, [finish](Result<bool> c) { finish(c.ok() && c.value()); });
  });
}

// ---- one device per account ---------------------------------------------------------------

void DataSyncManager::StartDeviceMonitoring(const std::string& userId, std::function<void(bool)> done) {
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (device_sub_ && config_.backend) config_.backend->Realtime().Unsubscribe(*device_sub_);
  device_sub_.reset();
  const uint64_t gen = ++monitor_generation_;
  is_logging_out_ = false;
  if (userId.empty() || !config_.backend || SendingStopped()) {
    finish(false);
    return;
  }
  const std::string path = RealtimeDbPaths::GetRecentDevicePath(userId);
  // Our own value must be in place before the watch starts, or the watch would
  // see the previous device's value and sign this one out.
  config_.backend->Realtime().Set(path, DeviceId(), Deadline<cloud::Unit>([=, this](Done r) {
    if (gen != monitor_generation_) {
      finish(false);
      return;
    }
    if (!r.ok()) {
      LogFailed(kTag, "StartDeviceMonitoring", r.message());
      finish(false);
      return;
    }
    std::weak_ptr<int> alive = life_;
    device_sub_ = config_.backend->Realtime().Subscribe(path, [this, alive, gen](Result<cloud::Json> v) {
      if (!alive.expired() && gen == monitor_generation_) HandleDeviceChanged(v);
    });
    Warn("Set recentDevice Reference: " + DeviceId());
    finish(true);
  }));
}

void DataSyncManager::HandleDeviceChanged(const Result<cloud::Json>& value) {
  if (is_logging_out_ || !value.ok()) return;
  const cloud::Json& v = value.value();
  const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  if (text != DeviceId()) ExecuteLogoutByKick();
}

void DataSyncManager::ExecuteLogoutByKick() {
  is_logging_out_ = true;
  IsKicked = true;
  kicked_ = true;  // nothing more goes out for this account
  ++monitor_generation_;
  if (device_sub_ && config_.backend) config_.backend->Realtime().Unsubscribe(*device_sub_);
  device_sub_.reset();
  // Settings made here would overwrite what the other device does now.
  PartialUserMainDtBuilder::ClearUpdater();
  LogInfo("Auth", "Logged in from another device.");
  if (AuthManager* a = Auth()) {
    a->Logout();
    kicked_session_ = a->SessionSerial();
  }
  Prefs().SetInt("ban_auto_login", 1);
  Prefs().Flush();
  if (OnKickedByOtherDevice) OnKickedByOtherDevice();
  if (config_.on_kicked) config_.on_kicked();
}

void DataSyncManager::UnrefBeforeLogout() {
  is_logging_out_ = true;
  ++monitor_generation_;
  if (device_sub_ && config_.backend) config_.backend->Realtime().Unsubscribe(*device_sub_);
  device_sub_.reset();
  LogInfo("Auth", "Reference set free");
}

}  // namespace lx
