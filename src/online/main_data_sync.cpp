/*
 * Loads the main data from the cloud into memory and the local file, and sends changes back
 * through a queue that runs one job at a time. A job builds its data when its turn comes and calls
 * `next` when it is finished, so a later change sees what the earlier ones left in memory.
 * WriteChange touches memory only after the cloud accepts, and reads the main data back after a
 * failure; if that fails too, needs_reload_ makes the next change read first.
 */
#include "online/main_data_sync.h"

#include <map>

#include "playerdata/stop_point.h"
#include "platform/log.h"

namespace lx {

// The two functions must stay in step: build gives the paths for the cloud, apply makes the same
// change in memory. Both test the play's mark first, so a reward that landed although its answer
// was lost is neither sent nor added a second time once a reload has brought the mark in.
MainDataChange PlayRewardChange(const PendingReward& reward, int32_t rating, int64_t now_ms) {
  std::vector<Rewards> list{{player::kItemDisc, reward.disc}};
  if (reward.core > 0) list.push_back({player::kItemCore, reward.core});
  const std::string id = reward.playId;
  const int32_t song = reward.upperLevelsSong;
  MainDataChange change;
  change.build = [=](const Lx_UserMainDt& main) {
    if (main.PlayRewarded(id)) return PathUpdateMap::object();
    PathUpdateMap m = PartialUserMainDtBuilder::UnlockItems(main, list, 0, 0);
    // With 1200 stored, a rating of 1250 is sent, while 1200 or 1100 adds no path.
    if (main.rating < rating) m["/rating"] = rating;
    if (song >= 0) {
      const PathUpdateMap levels = PartialUserMainDtBuilder::UnlockLevels(main, song, PendingReward::UpperLevels());
      for (auto it = levels.begin(); it != levels.end(); ++it) m[it.key()] = it.value();
    }
    // Null asks for the old mark's removal, in the same update that adds the new one.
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

namespace online {

namespace {

using cloud::Done;
using cloud::Result;
namespace ErrorCode = cloud::ErrorCode;

std::string MainPath(const std::string& uid) { return "Lx_Users/" + uid + "/MainData"; }

// Sets one "/a/b/c" path of a partial update inside a JSON document.
void ApplyPath(cloud::Json& doc, const std::string& path, const cloud::Json& value, int64_t now) {
  // For "/a/b/c" the loop walks through a and b, replacing whatever is not an object with an empty
  // one, and c then takes the value. A path that does not split or has no keys is ignored. A
  // server timestamp becomes `now`, since no server fills it in here.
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

void MainDataSync::Load(const std::string& uid, std::function<void(LoadOutcome)> done) {
  const char* op = "GetUserMainDataFromServer";
  if (uid.empty()) {
    LogFailed(kSyncTag, op, "UID is null");
    done(LoadOutcome::Failed);
    return;
  }
  c_.ReadRaw(MainPath(uid), [=, this](Result<std::string> r) {
    if (r.failed()) {
      // A failed read is not a new player: nothing is replaced or saved.
      LogFailed(kSyncTag, op, r.message());
      done(LoadOutcome::Failed);
      return;
    }
    c_.ReadServerOffset([=, this](int64_t offset) {
      // The offset corrects the device clock: an offset of 250 and a local 10000 give 10250.
      const int64_t now = offset + c_.NowMs();
      // The player may have signed out during the two reads; storing the result then would put
      // this account's data into memory and files after it was left.
      if (!c_.StillSignedInAs(uid)) {
        LogFailed(kSyncTag, op, "signed out while loading");
        done(LoadOutcome::Failed);
        return;
      }
      // Failure was ruled out above, so not ok here means that nothing is stored.
      if (!r.ok()) {
        NewPlayer(uid, now, done);
        return;
      }
      auto rec = Lx_UserMainDt::FromJson(r.value(), *PlayerCatalogue::Current());
      if (!rec.ok()) {
        LogFailed(kSyncTag, op, "the stored main data does not read");
        done(LoadOutcome::Failed);
        return;
      }
      rec.value().UpdateTimestampAndDeviceInfo(now);
      rec.value().recentDevice = c_.DeviceId();
      files_.ClaimFor(uid);
      c_.main = rec.take();
      c_.main_from_local = false;
      loaded_for_ = uid;
      LogCompleted(kSyncTag, op);
      files_.SaveMain();
      done(LoadOutcome::Loaded);
    });
  });
}

// Makes the record in memory and in the local file only; the main data is not sent to the cloud
// from here. loaded_for_ is emptied because this data was not read from there.
void MainDataSync::NewPlayer(const std::string& uid, int64_t now, std::function<void(LoadOutcome)> done) {
  ids_.ClaimNew(uid, [=, this](int64_t code) {
    if (code <= 0) {
      // Without a claimed player ID no record is made; the load is tried again.
      LogFailed(kSyncTag, "GetUserMainDataFromServer", "no player ID could be claimed");
      done(LoadOutcome::Failed);
      return;
    }
    files_.ClaimFor(uid);
    loaded_for_.clear();
    c_.main = Lx_UserMainDt(code, now, *PlayerCatalogue::Current());
    c_.main.recentDevice = c_.DeviceId();
    c_.main_from_local = false;
    LogInfo(kSyncTag, "GetUserMainDataFromServer - Completed with Empty Data");
    files_.SaveMain();
    done(LoadOutcome::NotFound);
  });
}

// ---- the write queue ---------------------------------------------------------------

void MainDataSync::Enqueue(Job job) {
  writes_.push_back(std::move(job));
  if (!busy_) RunNext();
}

// Starts the next job, or marks the queue idle. A job that never calls `next` would hold up all
// later writes. The job leaves the deque before it runs, so it may enqueue more work, and the weak
// pointer turns a late `next` into nothing once the owner is gone.
void MainDataSync::RunNext() {
  if (writes_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  Job job = std::move(writes_.front());
  writes_.pop_front();
  std::weak_ptr<int> alive = c_.life;
  job([this, alive] {
    if (!alive.expired()) RunNext();
  });
}

void MainDataSync::SendPaths(const std::string& uid, PathUpdateMap updaters, std::function<void(Done)> done) {
  if (!c_.backend()) {
    done(Done::Fail(ErrorCode::kUnavailable, "the cloud is not set up"));
    return;
  }
  // Set last, so these two replace values the caller may have put under the same paths.
  updaters["/recentTimestamp"] = cloud::ServerTimestamp();
  updaters["/recentDevice"] = c_.DeviceId();
  std::map<std::string, cloud::Json> children;
  for (auto it = updaters.begin(); it != updaters.end(); ++it) children[it.key()] = it.value();
  c_.backend()->Realtime().Update(MainPath(uid), children, c_.Deadline<cloud::Unit>(std::move(done)));
}

void MainDataSync::SaveWhole(const std::string& uid, std::function<void(bool)> done) {
  Enqueue([=, this](std::function<void()> next) {
    if (uid.empty()) {
      LogFailed(kSyncTag, "SaveUserMainDataToServer", "UID is null");
      done(false);
      next();
      return;
    }
    if (c_.SendingStopped() || !c_.backend()) {
      LogFailed(kSyncTag, "SaveUserMainDataToServer", "signed in on another device");
      done(false);
      next();
      return;
    }
    c_.ReadServerOffset([=, this](int64_t offset) {
      // Copied after the offset arrives, so changes made while waiting are included. The new
      // stamps go only into the copy and memory keeps its own.
      Lx_UserMainDt copy = c_.main;
      copy.recentTimestamp = offset + c_.NowMs();
      copy.recentDevice = c_.DeviceId();
      copy.appVersion = c_.config.app_version;
      reads_.SetJson(MainPath(uid), copy.ToJson(), [done, next](bool ok) {
        if (ok) LogCompleted(kSyncTag, "SaveUserMainDataToServer");
        done(ok);
        next();
      });
    });
  });
}

// Sends the paths as given, without touching memory or the local files, and a failure here does
// not trigger a read-back.
void MainDataSync::WritePaths(const std::string& uid, PathUpdateMap updaters, std::function<void(bool)> done) {
  Enqueue([=, this](std::function<void()> next) {
    if (uid.empty() || c_.SendingStopped()) {
      done(false);
      next();
      return;
    }
    StopPoint("main-paths-sending");
    SendPaths(uid, updaters, [done, next](Done r) {
      if (r.ok()) {
        StopPoint("main-paths-sent");
        LogInfo(kSyncTag, "WritePartialUserMainDataToServer - Completed");
      } else {
        LogFailed(kSyncTag, "WritePartialUserMainDataToServer", r.message());
      }
      done(r.ok());
      next();
    });
  });
}

// Reports success only after memory has changed and both saves were tried. `done` runs before
// `next`, so the caller sees its own change before another job can add to it. A change without a
// build function is refused; one without apply is allowed.
void MainDataSync::WriteChange(const std::string& uid, MainDataChange change, std::function<void(Done)> done) {
  Enqueue([=, this](std::function<void()> next) {
    if (uid.empty() || c_.SendingStopped() || !change.build) {
      done(Done::Fail(uid.empty() ? ErrorCode::kNotSignedIn : ErrorCode::kUnavailable,
                      uid.empty() ? "nobody is signed in" : "nothing may be sent for this account"));
      next();
      return;
    }
    auto go = [=, this] {
      // Built now, at the head of the queue, from the data every earlier write left.
      PathUpdateMap m = change.build(c_.main);
      SendPaths(uid, m, [=, this](Done r) {
        if (r.ok()) {
          StopPoint("main-change-sent");
          if (change.apply) change.apply(c_.main);
          files_.ClaimFor(uid);
          files_.SaveBoth();
          StopPoint("main-change-saved");
          LogInfo(kSyncTag, "WritePartialUserMainDataToServer - Completed");
          done(r);
          next();
          return;
        }
        LogFailed(kSyncTag, "WritePartialUserMainDataToServer", r.message());
        // The write may have landed all the same (a lost answer): follow the cloud.
        Reload(uid, [done, next, r](bool) {
          // The caller hears the first failure even when the read-back works, and even if the
          // write had landed. Trying again is therefore only harmless for changes that recognise
          // themselves, as a play's reward does by its mark.
          done(r);
          next();
        });
      });
    };
    // After a failed read-back, memory may lag behind the cloud, and paths built from it could
    // overwrite newer values.
    if (!needs_reload_) {
      go();
      return;
    }
    Reload(uid, [=](bool ok) {
      if (!ok) {
        done(Done::Fail(ErrorCode::kUnavailable, "the main data could not be read back"));
        next();
        return;
      }
      go();
    });
  });
}

void MainDataSync::Reload(const std::string& uid, std::function<void(bool)> done) {
  c_.ReadRaw(MainPath(uid), [=, this](Result<std::string> r) {
    if (r.failed()) {
      needs_reload_ = true;
      LogFailed(kSyncTag, "ReloadMainData", r.message());
      done(false);
      return;
    }
    // Nothing stored counts as a successful read-back: memory stays as it is and changes may go
    // out again.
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
    for (auto it = queued.begin(); it != queued.end(); ++it) ApplyPath(doc, it.key(), it.value(), c_.NowMs());
    // Parsed into a separate record first, so text that does not convert leaves memory and the
    // files untouched.
    auto rec = Lx_UserMainDt::FromJson(doc.dump(), *PlayerCatalogue::Current());
    if (!rec.ok()) {
      needs_reload_ = true;
      done(false);
      return;
    }
    files_.ClaimFor(uid);
    c_.main = rec.take();
    c_.main_from_local = false;
    files_.SaveMain();
    needs_reload_ = false;
    LogCompleted(kSyncTag, "ReloadMainData");
    done(true);
  });
}

// Queues one change for each waiting play of this account; plays of other accounts stay in the
// list. The rating is worked out once, from all records, and shared by them. `settled` is called
// only on success, so a reward that failed keeps waiting for a later call.
void MainDataSync::GrantPendingRewards(const std::string& uid, std::function<void(const std::string&)> settled) {
  if (uid.empty()) return;
  const auto catalogue = PlayerCatalogue::Current();
  const int32_t rating = catalogue ? c_.records.gamePlayRecord.GetRatingValue(*catalogue) : 0;
  const std::vector<PendingReward> waiting = c_.records.pendingRewards;  // settling removes entries
  for (const PendingReward& p : waiting) {
    if (p.accountId != uid) continue;
    LogInfo(kSyncTag, "GrantPendingRewards - play " + p.playId);
    WriteChange(uid, PlayRewardChange(p, rating, c_.NowMs()),
                c_.Alive<Done>([settled, id = p.playId](Done r) {
                  if (r.ok()) settled(id);
                }));
  }
}

}  // namespace online
}  // namespace lx
