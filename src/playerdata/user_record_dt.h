#pragma once
// Play records per song and level, the queue of record changes waiting for the
// cloud, and the rating computed from the records.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.h"
#include "platform/result.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/ordered_map.h"

namespace lx {

using Json = nlohmann::ordered_json;

struct LevelRecord {
  // Defaults are the fresh values, so a record read without a key never claims
  // an EX score it does not have.
  float best_score = 0.0f;
  int32_t ex_score_max_minus = -1;  // (3 x notes) - EX score; lower is better; -1 none yet
  int32_t clear_count = 0;
  int32_t trial_count = 0;
  int32_t clear_lamp = 0;

  void InitLevelRecord() { *this = LevelRecord{}; }
  Json ToJsonValue() const;
  bool operator==(const LevelRecord&) const = default;
};
LX_JSON_RECORD(LevelRecord, best_score, ex_score_max_minus, clear_count, trial_count, clear_lamp)

struct SongRecord {
  OrderedMap<LevelRecord> levels;  // level name -> record
  bool operator==(const SongRecord&) const = default;
};

struct GamePlayRecord {
  OrderedMap<SongRecord> songs;  // song key -> record

  int32_t GetRatingValue(const PlayerCatalogue& songDt) const;
  static float ConvertScoreToRating(float score, float levelConstant);
  int32_t GetTotalClearCount() const;
  int32_t GetLevelCountByClearLamp(int32_t thresholdLamp) const;

  const LevelRecord* Find(const std::string& songId, const std::string& levelId) const;
  Json ToJsonValue() const;
  // The document store's "songs" map (or the local file's) read leniently.
  static Result<GamePlayRecord> FromJsonValue(const Json& songs_owner);
  bool operator==(const GamePlayRecord&) const = default;
};

enum class SyncType : int32_t { SongLevelRecordUpdate = 0 };

struct PendingSync {
  SyncType type = SyncType::SongLevelRecordUpdate;
  std::string songId;
  std::string levelId;
  LevelRecord levelRecord;
  int64_t unixTime = 0;  // seconds, UTC
  // The account the play was made under; empty for entries written before
  // entries carried one (claimed by AdoptUnownedPending).
  std::string accountId;

  // In-memory identity, so that a finished upload removes exactly what it sent.
  uint64_t seq = 0;

  // Both keys have the forms the game writes ("0012", "ADVANCED").
  bool HasValidKeys() const;
  bool SameContent(const PendingSync& o) const {
    return type == o.type && songId == o.songId && levelId == o.levelId && levelRecord == o.levelRecord &&
           unixTime == o.unixTime && accountId == o.accountId;
  }
};

// A play's reward still to be granted by the cloud. It is saved in the same write as the
// play's record, so a play kept on the device always has its reward granted or waiting.
struct PendingReward {
  std::string playId;  // also the account's mark of the grant (Lx_UserMainDt::rewardedPlays)
  std::string accountId;
  int32_t disc = 0;
  int32_t core = 0;              // first clears, full combos and perfects also pay Core
  int32_t upperLevelsSong = -1;  // the song whose upper levels the play opened; -1 none

  static const std::vector<int32_t>& UpperLevels() {
    static const std::vector<int32_t> levels{3, 4, 5, 6};
    return levels;
  }

  // Thirteen digits of milliseconds, '-', eight hex digits: a path key in the cloud.
  static bool IsPlayId(std::string_view id);
  static std::string NewPlayId(int64_t now_ms);
  bool operator==(const PendingReward&) const = default;
};

struct Lx_UserRecordDt {
  GamePlayRecord gamePlayRecord;
  std::vector<PendingSync> pendingSyncs;
  std::vector<PendingReward> pendingRewards;
  // Per song (four-digit key, or a player's own song's "U..." key): how many ms its notes are
  // moved later, set by the player for a song that feels off. Kept in the record file on this device only (the cloud's song records
  // hold levels and nothing else); written only when there is one.
  std::map<std::string, int32_t> songOffsets;
  static constexpr int32_t kMaxSongOffsetMs = 500;
  int32_t SongOffsetMs(const std::string& song_key) const;
  // 0 removes it; values beyond the bound are held to it; keys of another form are refused.
  bool SetSongOffsetMs(const std::string& song_key, int32_t ms);

  std::string ToJson() const;
  Json ToJsonValue() const;
  // None when the text is not the record form. Pending entries whose keys are not
  // in the game's forms are dropped (logged): they would become document paths.
  static Result<Lx_UserRecordDt> ReadJson(std::string_view json);

  // Appends an entry, giving it its identity.
  PendingSync& AddPending(PendingSync entry);

  // The entries of `uid` an upload may send now (copies, identities kept).
  std::vector<PendingSync> PendingForUpload(const std::string& uid) const;
  // After a successful upload: removes the entries that were sent, and only those;
  // entries added or changed while the upload was in flight stay.
  void RemoveSent(const std::vector<PendingSync>& sent);
  // Entries without an account are given `uid` (the account that signed in last
  // on this device, which is the one they were made under).
  void AdoptUnownedPending(const std::string& uid);

  // A record store read from the cloud for `uid` (none: the cloud holds no
  // records) replaces gamePlayRecord; the pending entries of `uid` are folded into
  // it by the max rules so that offline progress survives, and carry the folded
  // record afterwards. Entries of other accounts stay untouched.
  void AdoptCloudRecord(std::optional<GamePlayRecord> cloud, const std::string& uid);

  bool operator==(const Lx_UserRecordDt& o) const {
    if (!(gamePlayRecord == o.gamePlayRecord) || pendingSyncs.size() != o.pendingSyncs.size() ||
        pendingRewards != o.pendingRewards)
      return false;
    for (size_t i = 0; i < pendingSyncs.size(); ++i)
      if (!pendingSyncs[i].SameContent(o.pendingSyncs[i])) return false;
    return true;
  }

 private:
  uint64_t next_seq_ = 1;
};

// Folds `from` into `into`: best score, clear counts and lamp take the larger
// value, the EX distance the smaller non-negative one.
void FoldLevelRecord(LevelRecord& into, const LevelRecord& from);

struct GamePlayRecordManager {
  // The EX merge rule: a negative updater keeps the stored value; otherwise the
  // smaller of the two when the stored one is set, else the updater's.
  static int32_t UpdateExScore(int32_t updater, int32_t record);

  // The merge of one play into a level's record: best score and lamp take the larger
  // value, the EX distance by UpdateExScore, the counts add up.
  static void MergeLevel(LevelRecord& rec, const LevelRecord& updater);
  // Merges one play into the store and queues its upload under `accountId`.
  // False (nothing changed) when the keys are not a song key and a level name.
  static bool MergePlayRecord(Lx_UserRecordDt& recordData, const std::string& songId, const std::string& lvId,
                              const LevelRecord& updater, const std::string& accountId, int64_t unix_seconds);
  // MergePlayRecord, with the play's reward (when given) waiting beside it so both go into
  // the same save. Nothing is saved here: the player data's owner saves.
  static bool AddPlayRecord(Lx_UserRecordDt& recordData, const std::string& songId, const std::string& lvId,
                            const LevelRecord& updater, const std::string& accountId, int64_t unix_seconds,
                            const std::optional<PendingReward>& reward = std::nullopt);
  // The cloud took the reward (or had it already): true when it was waiting.
  static bool SettleReward(Lx_UserRecordDt& recordData, const std::string& playId);

  // What one play contributes (the updater).
  static LevelRecord FromPlay(float score, int32_t total_notes, int32_t ex_score, int32_t clear_state);
};

}  // namespace lx
