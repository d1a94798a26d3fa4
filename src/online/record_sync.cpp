#include "online/record_sync.h"

#include <map>

#include "playerdata/keys.h"
#include "playerdata/player_env.h"
#include "playerdata/stop_point.h"
#include "platform/log.h"

namespace lx::online {

namespace {
using cloud::Done;
using cloud::Result;
namespace ErrorCode = cloud::ErrorCode;
}  // namespace

void RecordSync::LoadDocument(const std::string& uid, std::function<void(Result<GamePlayRecord>)> done) {
  using R = Result<GamePlayRecord>;
  if (uid.empty()) {
    LogFailed(kSyncTag, "LoadGamePlayRecordAsync", "UID is null");
    done(R::Fail(ErrorCode::kNotSignedIn, "UID is null"));
    return;
  }
  c_.ReadDoc("users/" + uid, [=](Result<cloud::Json> r) {
    if (r.failed()) {
      LogFailed(kSyncTag, "LoadGamePlayRecordAsync", r.message());
      done(R::Fail(r.error()));
      return;
    }
    if (r.no_value()) {
      LogInfo(kSyncTag, "LoadGamePlayRecordAsync - GamePlayRecord not found for UID: " + uid);
      done(R::NoValue());
      return;
    }
    auto rec = GamePlayRecord::FromJsonValue(r.value());
    if (!rec.ok()) LogFailed(kSyncTag, "LoadGamePlayRecordAsync", rec.message());
    done(std::move(rec));
  });
}

void RecordSync::Load(const std::string& uid, std::function<void(LoadOutcome)> done) {
  if (uid.empty()) {
    LogFailed(kSyncTag, "GetUserRecordDataFromServer", "UID is null");
    done(LoadOutcome::Failed);
    return;
  }
  LoadDocument(uid, [=, this](Result<GamePlayRecord> r) {
    if (r.failed()) {
      LogFailed(kSyncTag, "GetUserRecordDataFromServer", r.message());
      done(LoadOutcome::Failed);
      return;
    }
    if (!c_.StillSignedInAs(uid)) {
      LogFailed(kSyncTag, "GetUserRecordDataFromServer", "signed out while loading");
      done(LoadOutcome::Failed);
      return;
    }
    files_.ClaimFor(uid);
    // Pending entries of this account fold into what the cloud holds, so a play made
    // offline is neither lost nor undone by the next upload.
    if (r.ok()) {
      c_.records.AdoptCloudRecord(r.take(), uid);
      LogCompleted(kSyncTag, "GetUserRecordDataFromServer");
    } else {
      c_.records.AdoptCloudRecord(std::nullopt, uid);
      LogInfo(kSyncTag, "GetUserRecordDataFromServer - Completed with Empty Data");
    }
    files_.SaveRecords();
    // What a crash or a failed write left for this account goes out now, whichever
    // account signed in last: its plays (just folded into the cloud's record, so the
    // upload undoes nothing) and, once its main data came from the cloud, their rewards.
    UploadPending(uid, {});
    if (main_.LoadedFor() == uid)
      main_.GrantPendingRewards(uid, [this](const std::string& id) { SettleReward(id); });
    done(r.ok() ? LoadOutcome::Loaded : LoadOutcome::NotFound);
  });
}

void RecordSync::UploadPending(const std::string& uid, std::function<void(bool)> done) {
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (!c_.IsOnline()) {
    finish(false);
    return;
  }
  if (uid.empty()) {
    LogFailed(kSyncTag, "SyncPendingRecordsAsync", "UID is null");
    finish(false);
    return;
  }
  if (c_.SendingStopped() || !c_.backend()) {
    finish(false);
    return;
  }
  std::vector<PendingSync> sent = c_.records.PendingForUpload(uid);
  if (sent.empty()) {
    finish(true);
    return;
  }
  const std::string doc = "users/" + uid;
  // One merge carries every entry in list order: a later entry of a level replaces an
  // earlier one, as a merge each would, and the store takes one value instead of thousands.
  // Grouped by song first: looking a key up in the ordered JSON object is a linear search.
  std::map<std::string, cloud::Json> by_song;
  for (const auto& p : sent) by_song[p.songId][p.levelId] = p.levelRecord.ToJsonValue();
  cloud::Json songs = cloud::Json::object();
  for (auto& [song, levels] : by_song) songs.emplace(song, cloud::Json{{"levels", std::move(levels)}});
  cloud::Json patch = cloud::Json::object();
  patch["songs"] = std::move(songs);
  patch["lastsaved_unix"] = cloud::ServerTimestamp();
  cloud::WriteBatch batch;
  batch.Merge(doc, std::move(patch));
  c_.backend()->Documents().Commit(batch, c_.Deadline<cloud::Unit>([=, this](Done r) {
    if (!r.ok()) {
      LogFailed(kSyncTag, "SyncPendingRecordsAsync", r.message());
      finish(false);
      return;
    }
    LogInfo(kSyncTag, "SyncPendingRecordsAsync - Completed with " + std::to_string(sent.size()) + " components.");
    StopPoint("records-uploaded");
    c_.records.RemoveSent(sent);
    files_.SaveRecords();
    finish(true);
  }));
}

void RecordSync::SubmitBestScore(const std::string& uid, const LeaderboardPlay& play, const Profile& profile,
                                 std::function<void(DataSyncTaskResult)> done) {
  if (!c_.IsOnline() || uid.empty()) {
    done(DataSyncTaskResult::Fail("Unauthentiated"));
    return;
  }
  if (c_.SendingStopped() || !c_.backend()) {
    done(DataSyncTaskResult::Fail("signed in on another device"));
    return;
  }
  // The song number and level name become a document path: only the forms the game
  // writes are sent.
  if (play.song_num < 0 || play.song_num > 9999 || !player::IsLevelName(play.difficulty)) {
    LogFailed(kSyncTag, "SubmitBestScoreAsync", "not a song number and level name");
    done(DataSyncTaskResult::Fail("not a song number and level name"));
    return;
  }
  const std::string doc = "leaderboards/Song" + player::FourDigitKey(play.song_num) + "-" + play.difficulty +
                          "/entries/" + uid;
  const int32_t p = player::Precision(play.total_notes, play.ex_score);
  const float s = play.score;
  const Lx_UserOnUses uses = profile.itemOnUse.value_or(Lx_UserOnUses{});
  cloud::Json entry = {{"userId", uid},
                       {"username", profile.username.value_or("")},
                       {"score", s},
                       {"precision", p},
                       {"updatedAt", cloud::ServerTimestamp()},
                       {"clientVer", c_.config.app_version},
                       {"profile_icon", uses.ProfileIcon},
                       {"profile_title1", uses.UserTitle1},
                       {"profile_title2", uses.UserTitle2},
                       {"profile_nameplate", uses.Nameplate}};
  // Fields added later: readers that know them find the play's replay by its hash, and the
  // entry is merged, so a play without a replay says so rather than keep an older one's.
  entry["replayHash"] = play.replay_hash;
  entry["replayVersion"] = play.replay_hash.empty() ? 0 : play.replay_version;
  // The function runs on the service's own thread: it uses only what it holds.
  c_.backend()->Documents().RunTransaction(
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
      c_.Deadline<bool>([done](Result<bool> r) {
        if (r.failed()) {
          LogFailed(kSyncTag, "SubmitBestScoreAsync", r.message());
          done(DataSyncTaskResult::Fail(r.message()));
          return;
        }
        done(r.value() ? DataSyncTaskResult::SuccessUpdated() : DataSyncTaskResult::SuccessNotUpdated());
      }));
}

Done RecordSync::AddPlay(const std::string& song_id, const std::string& level_id, const LevelRecord& updater,
                         const std::string& uid, const std::optional<PendingReward>& reward) {
  const auto& clock = PlayerEnv::Instance().unix_seconds;
  // The reward waits in the same save as the record, so a crash from here on can neither
  // keep the play without its reward nor (the cloud keeps the play's mark) pay it twice.
  const bool merged =
      GamePlayRecordManager::AddPlayRecord(c_.records, song_id, level_id, updater, uid, clock ? clock() : 0, reward);
  if (!merged && !reward)
    return Done::Fail(ErrorCode::kInvalidArgument, "not a song key and level name: " + song_id + " " + level_id);
  files_.ClaimFor(uid);
  if (Done saved = files_.SaveRecords(); !saved.ok()) return saved;
  if (!merged)
    return Done::Fail(ErrorCode::kInvalidArgument, "not a song key and level name: " + song_id + " " + level_id);
  return cloud::DoneOk();
}

void RecordSync::SettleReward(const std::string& play_id) {
  if (GamePlayRecordManager::SettleReward(c_.records, play_id)) files_.SaveRecords();
}

}  // namespace lx::online
