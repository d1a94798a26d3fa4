/*
 * Keeps a player's best results per song and level, and beside them the queue of changes and
 * rewards still to reach the cloud. A finished play is turned into a one-play record, merged into
 * the stored level, then queued as a copy of the whole merged level. An upload takes copies of the
 * queued entries and afterwards removes those that are still unchanged. A record arriving from the
 * cloud replaces the stored one, and the queue is then folded back in. Entries are matched by a
 * sequence number that lives in memory only and is handed out again on each load.
 */
#include "playerdata/user_record_dt.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <cstdio>
#include <limits>
#include <random>
#include <unordered_map>

#include "platform/log.h"
#include "playerdata/json_read.h"
#include "playerdata/keys.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/player_env.h"

namespace lx {

using namespace player;

// ---- level records ----

Json LevelRecord::ToJsonValue() const { return LevelRecordFieldsJson(*this); }

namespace {

// Adds in 64 bits, where two 32-bit values cannot overflow, then holds the sum to the 32-bit
// range: 2147483647 + 1 stays 2147483647 instead of wrapping to a negative count.
int32_t SatAdd(int32_t a, int32_t b) {
  int64_t s = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(
      std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A missing or null "songs", or a missing or null "levels" within a song, leaves that map empty,
// so a new player's record reads as an empty one. Errors are thrown; FromJsonValue turns them into
// a result.
GamePlayRecord ReadGamePlayRecord(const Json& j) {
  ExpectObject(j, "gamePlayRecord");
  GamePlayRecord r;
  if (const Json* songs = Member(j, "songs"); songs && !songs->is_null()) {
    ReadKeyedMap(*songs, r.songs, [](const Json& sj) {
      ExpectObject(sj, "a song record");
      SongRecord s;
      if (const Json* lv = Member(sj, "levels"); lv && !lv->is_null()) s.levels = ReadLevelRecordMap<LevelRecord>(*lv);
      return s;
    });
  }
  return r;
}

}  // namespace

// Both sides hold running totals, so the counts take the larger value instead of being summed: 5
// clears in the cloud and 6 in a queued entry give 6, not 11. Folding the same entry twice
// therefore changes nothing, unlike MergeLevel.
void FoldLevelRecord(LevelRecord& into, const LevelRecord& from) {
  into.best_score = std::max(into.best_score, from.best_score);
  into.ex_score_max_minus = GamePlayRecordManager::UpdateExScore(from.ex_score_max_minus, into.ex_score_max_minus);
  into.clear_count = std::max(into.clear_count, from.clear_count);
  into.trial_count = std::max(into.trial_count, from.trial_count);
  into.clear_lamp = std::max(into.clear_lamp, from.clear_lamp);
}

// ---- game play record ----

const LevelRecord* GamePlayRecord::Find(const std::string& songId, const std::string& levelId) const {
  // The lookup never inserts. Null means that either the song or the level is absent, and
  // otherwise the pointer leads to the stored record, not to a copy.
  const SongRecord* s = songs.find(songId);
  return s ? s->levels.find(levelId) : nullptr;
}

// Scores up to 500000 give 0, and from there the base rises linearly to 10 at 1000000, where it
// stops. The level constant is in tenths: 130 gives (13 - 1) x 0.075 + 1 = 1.9, so a score of
// 750000 yields 5 x 1.9 = 9.5.
float GamePlayRecord::ConvertScoreToRating(float score, float levelConstant) {
  float x = (score - 500000.0f) / 500000.0f;
  float s = x < 0.0f ? 0.0f : std::min(x, 1.0f) * 10.0f;
  return ((levelConstant / 10.0f - 1.0f) * 0.075f + 1.0f) * s;
}

// Averages the 30 highest level ratings and returns the result in thousandths, rounded down.
// Levels of one song count separately.
int32_t GamePlayRecord::GetRatingValue(const PlayerCatalogue& songDt) const {
  std::vector<float> values;
  for (const auto& [songKey, song] : songs) {
    for (const auto& [levelKey, rec] : song.levels) {
      // A level below a normal clear adds nothing, however high its score.
      if (rec.clear_lamp < kClearNormal) continue;
      // Unknown and removed songs read as constant 0 rather than out of range.
      float c = songDt.GetLevelConstant(songKey, levelKey);
      values.push_back(ConvertScoreToRating(rec.best_score, c));
    }
  }
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end(), std::greater<float>());
  float sum = 0.0f;
  for (size_t i = 0; i < values.size() && i < 30; ++i) sum += values[i];
  // The divisor stays 30 even with fewer levels, so empty places count as zero: a single rating of
  // 19 gives 19 / 30 x 1000, floored to 633.
  return static_cast<int32_t>(std::floor(sum / 30.0f * 1000.0f));
}

// Summing through SatAdd keeps a very large total at the 32-bit maximum.
int32_t GamePlayRecord::GetTotalClearCount() const {
  int32_t total = 0;
  for (const auto& [k, song] : songs)
    for (const auto& [lk, rec] : song.levels) total = SatAdd(total, rec.clear_count);
  return total;
}

// The threshold itself is included. A fresh record has lamp 0, so a threshold of 0 counts it as
// well.
int32_t GamePlayRecord::GetLevelCountByClearLamp(int32_t thresholdLamp) const {
  int32_t n = 0;
  for (const auto& [k, song] : songs)
    for (const auto& [lk, rec] : song.levels)
      if (rec.clear_lamp >= thresholdLamp) ++n;
  return n;
}

// The "songs" and "levels" wrappers are the ones ReadGamePlayRecord looks for, so the two must
// change together. An empty record still writes an empty "songs" object.
Json GamePlayRecord::ToJsonValue() const {
  Json songsJ = Json::object();
  for (const auto& [k, song] : songs) {
    Json sj = Json::object();
    sj["levels"] = LevelRecordMapJson(song.levels);
    songsJ[k] = std::move(sj);
  }
  Json j = Json::object();
  j["songs"] = std::move(songsJ);
  return j;
}

// The argument is the object that contains "songs", not the songs map itself. Bad input comes back
// as kInvalidArgument with the reader's message, so callers need no try block.
Result<GamePlayRecord> GamePlayRecord::FromJsonValue(const Json& songs_owner) {
  try {
    return Result<GamePlayRecord>::Ok(ReadGamePlayRecord(songs_owner));
  } catch (const std::exception& e) {
    return Result<GamePlayRecord>::Fail(ErrorCode::kInvalidArgument, e.what());
  }
}

// ---- pending entries ----

bool PendingSync::HasValidKeys() const { return IsFourDigitKey(songId) && IsLevelName(levelId); }

// Any seq the entry already carries is overwritten, which keeps the numbers unique within this
// store. The returned reference points into the vector and holds only until pendingSyncs next
// grows or loses entries.
PendingSync& Lx_UserRecordDt::AddPending(PendingSync entry) {
  entry.seq = next_seq_++;
  pendingSyncs.push_back(std::move(entry));
  return pendingSyncs.back();
}

std::vector<PendingSync> Lx_UserRecordDt::PendingForUpload(const std::string& uid) const {
  std::vector<PendingSync> out;
  // Without this check an empty uid would match the entries that have no account yet and send them
  // for nobody.
  if (uid.empty()) return out;
  for (const PendingSync& p : pendingSyncs)
    if (p.accountId == uid && p.HasValidKeys()) out.push_back(p);
  return out;
}

// An entry goes only if both its seq and its content match what was sent. When MergePlayRecord has
// rewritten a queued entry during the upload, the seq still matches but the record differs, so the
// entry stays for the next upload.
void Lx_UserRecordDt::RemoveSent(const std::vector<PendingSync>& sent) {
  // By identity first: an upload may carry thousands of entries.
  std::unordered_map<uint64_t, const PendingSync*> by_seq;
  by_seq.reserve(sent.size());
  // The map points into `sent`, which must stay unchanged until the erase below is done.
  for (const PendingSync& s : sent) by_seq.emplace(s.seq, &s);
  auto was_sent = [&](const PendingSync& p) {
    auto it = by_seq.find(p.seq);
    return it != by_seq.end() && it->second->SameContent(p);
  };
  pendingSyncs.erase(std::remove_if(pendingSyncs.begin(), pendingSyncs.end(), was_sent), pendingSyncs.end());
}

// Entries that already name an account are left alone, so a second call with another uid cannot
// move them. Until this runs, PendingForUpload does not return the unowned ones.
void Lx_UserRecordDt::AdoptUnownedPending(const std::string& uid) {
  if (uid.empty()) return;
  for (PendingSync& p : pendingSyncs)
    if (p.accountId.empty()) p.accountId = uid;
}

void Lx_UserRecordDt::AdoptCloudRecord(std::optional<GamePlayRecord> cloud, const std::string& uid) {
  // The stored record is replaced before anything is folded, so local results without a queued
  // entry of this account do not survive. No cloud record means starting from an empty one.
  gamePlayRecord = cloud ? std::move(*cloud) : GamePlayRecord{};
  // An empty uid would otherwise match unowned entries and fold them into this record.
  if (uid.empty()) return;
  for (const PendingSync& p : pendingSyncs) {
    if (p.accountId != uid || !p.HasValidKeys()) continue;
    // Indexing by song creates the song when the cloud lacks it, which is why the keys are checked
    // first. A missing level starts from a fresh record, so the fold just takes over the entry's
    // values.
    LevelRecord* rec = gamePlayRecord.songs[p.songId].levels.find(p.levelId);
    if (!rec) rec = &gamePlayRecord.songs[p.songId].levels.set(p.levelId, LevelRecord{});
    FoldLevelRecord(*rec, p.levelRecord);
  }
  // The upload sets each level whole, so every entry must carry the folded record
  // or it would undo what the cloud already had.
  for (PendingSync& p : pendingSyncs) {
    if (p.accountId != uid || !p.HasValidKeys()) continue;
    if (const LevelRecord* rec = gamePlayRecord.Find(p.songId, p.levelId)) p.levelRecord = *rec;
  }
}

// ---- JSON ----

Json Lx_UserRecordDt::ToJsonValue() const {
  // The seq is left out on purpose of the written form: it has meaning only in memory, and
  // ReadJson gives new ones through AddPending.
  Json pending = Json::array();
  for (const PendingSync& p : pendingSyncs) {
    Json e = Json::object();
    e["type"] = static_cast<int32_t>(p.type);
    e["songId"] = p.songId;
    e["levelId"] = p.levelId;
    e["levelRecord"] = p.levelRecord.ToJsonValue();
    e["unixTime"] = p.unixTime;
    e["accountId"] = p.accountId;
    pending.push_back(std::move(e));
  }
  Json j = Json::object();
  j["gamePlayRecord"] = gamePlayRecord.ToJsonValue();
  j["pendingSyncs"] = std::move(pending);
  // Rewards and offsets are written only when there are some, and ReadJson takes a missing key as
  // an empty list.
  if (!pendingRewards.empty()) {
    Json rewards = Json::array();
    for (const PendingReward& r : pendingRewards)
      rewards.push_back({{"playId", r.playId},
                         {"accountId", r.accountId},
                         {"disc", r.disc},
                         {"core", r.core},
                         {"upperLevelsSong", r.upperLevelsSong}});
    j["pendingRewards"] = std::move(rewards);
  }
  if (!songOffsets.empty()) {
    Json offsets = Json::object();
    for (const auto& [key, ms] : songOffsets) offsets[key] = ms;
    j["songOffsets"] = std::move(offsets);
  }
  return j;
}

// A song without an entry reads as 0, the same as one whose offset was removed.
int32_t Lx_UserRecordDt::SongOffsetMs(const std::string& song_key) const {
  auto it = songOffsets.find(song_key);
  return it == songOffsets.end() ? 0 : it->second;
}

// The key is checked before anything changes. The value is held to the bound, so 700 is stored as
// 500 and the call still returns true; false means only that the key was refused.
bool Lx_UserRecordDt::SetSongOffsetMs(const std::string& song_key, int32_t ms) {
  if (!IsFourDigitKey(song_key) && !IsPlayerSongKey(song_key)) return false;
  ms = std::clamp(ms, -kMaxSongOffsetMs, kMaxSongOffsetMs);
  if (ms == 0)
    songOffsets.erase(song_key);
  else
    songOffsets[song_key] = ms;
  return true;
}

std::string Lx_UserRecordDt::ToJson() const { return lx::json::DumpJson(ToJsonValue()); }

Result<Lx_UserRecordDt> Lx_UserRecordDt::ReadJson(std::string_view text) {
  return ReadDocument(text, [](const Json& j) {
    ExpectObject(j, "the record store");
    Lx_UserRecordDt d;
    if (const Json* g = Member(j, "gamePlayRecord"); g && !g->is_null()) d.gamePlayRecord = ReadGamePlayRecord(*g);
    if (const Json* p = Member(j, "pendingSyncs"); p && !p->is_null()) {
      // A wrong type here abandons the whole read, while a single unusable entry further down is
      // only skipped.
      if (!p->is_array()) throw JsonReadError("expected a list for pendingSyncs");
      size_t dropped = 0;
      for (const Json& e : *p) {
        if (e.is_null()) continue;
        ExpectObject(e, "a pending entry");
        PendingSync s;
        int32_t type = 0;
        ReadInt(e, "type", type);
        std::optional<std::string> song, level, account;
        ReadString(e, "songId", song);
        ReadString(e, "levelId", level);
        ReadString(e, "accountId", account);
        // The cast comes before the check, which is allowed because SyncType has a fixed 32-bit
        // base; entries with a type other than 0 are dropped below.
        s.type = static_cast<SyncType>(type);
        s.songId = song.value_or("");
        s.levelId = level.value_or("");
        s.accountId = account.value_or("");
        ReadInt(e, "unixTime", s.unixTime);
        const Json* lr = Member(e, "levelRecord");
        // An entry needs the one known type, a level record and well-formed keys. Dropped entries
        // are counted and logged once after the loop, not one by one.
        if (type != 0 || !lr || lr->is_null() || !s.HasValidKeys()) {
          ++dropped;
          continue;
        }
        s.levelRecord = ReadLevelRecordFields<LevelRecord>(*lr);
        // Going through AddPending gives each loaded entry its seq, and the file's order is kept.
        d.AddPending(std::move(s));
      }
      if (dropped)
        LogFailed("Lx_UserRecordDt", "ReadPendingSyncs",
                  std::to_string(dropped) + " entries with unknown song or level keys were dropped");
    }
    if (const Json* p = Member(j, "pendingRewards"); p && !p->is_null()) {
      if (!p->is_array()) throw JsonReadError("expected a list for pendingRewards");
      for (const Json& e : *p) {
        if (e.is_null()) continue;
        ExpectObject(e, "a pending reward");
        PendingReward r;
        std::optional<std::string> id, account;
        ReadString(e, "playId", id);
        ReadString(e, "accountId", account);
        ReadInt(e, "disc", r.disc);
        ReadInt(e, "core", r.core);
        ReadInt(e, "upperLevelsSong", r.upperLevelsSong);
        // The id becomes a cloud path: anything else is dropped.
        if (!id || !PendingReward::IsPlayId(*id)) {
          LogFailed("Lx_UserRecordDt", "ReadPendingRewards", "an entry without a play id was dropped");
          continue;
        }
        r.playId = *id;
        r.accountId = account.value_or("");
        d.pendingRewards.push_back(std::move(r));
      }
    }
    // Leniently: an entry of another form is left out, the rest kept.
    if (const Json* o = Member(j, "songOffsets"); o && o->is_object())
      for (auto it = o->begin(); it != o->end(); ++it)
        if (it->is_number_integer()) {
          // Values beyond the signed 64-bit range would turn negative in a plain cast and end up
          // at -500. Limiting them while still unsigned makes them 500.
          const int64_t ms = it->is_number_unsigned()
                                 ? static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), kMaxSongOffsetMs))
                                 : it->get<int64_t>();
          // The clamp must precede the narrowing to 32 bits. SetSongOffsetMs then checks the key,
          // and its false result is ignored so that a bad key just leaves that offset out.
          d.SetSongOffsetMs(it.key(), static_cast<int32_t>(std::clamp<int64_t>(ms, -kMaxSongOffsetMs, kMaxSongOffsetMs)));
        }
    return d;
  });
}

// ---- merging plays ----

int32_t GamePlayRecordManager::UpdateExScore(int32_t updater, int32_t record) {
  if (updater < 0) return record;
  if (record >= 0) return std::min(updater, record);
  return updater;
}

// The counts describe this one play: one trial, and one clear if the state reaches kClearNormal.
// MergeLevel can therefore add them to the stored totals.
LevelRecord GamePlayRecordManager::FromPlay(float score, int32_t total_notes, int32_t ex_score, int32_t clear_state) {
  LevelRecord u;
  u.best_score = score;
  u.ex_score_max_minus = player::Precision(total_notes, ex_score);
  u.clear_count = clear_state >= kClearNormal ? 1 : 0;
  u.trial_count = 1;
  u.clear_lamp = clear_state;
  return u;
}

// The updater must be a single play from FromPlay, not a stored total. Merging the same play twice
// counts it twice: 4 trials become 5, then 6.
void GamePlayRecordManager::MergeLevel(LevelRecord& rec, const LevelRecord& updater) {
  rec.best_score = std::max(rec.best_score, updater.best_score);
  rec.ex_score_max_minus = UpdateExScore(updater.ex_score_max_minus, rec.ex_score_max_minus);
  rec.clear_count = SatAdd(rec.clear_count, updater.clear_count);
  rec.trial_count = SatAdd(rec.trial_count, updater.trial_count);
  rec.clear_lamp = std::max(rec.clear_lamp, updater.clear_lamp);
}

bool GamePlayRecordManager::MergePlayRecord(Lx_UserRecordDt& recordData, const std::string& songId,
                                            const std::string& lvId, const LevelRecord& updater,
                                            const std::string& accountId, int64_t unix_seconds) {
  // Checked before the song is indexed below, since indexing would leave an empty song behind for
  // a refused key.
  if (!IsFourDigitKey(songId) || !IsLevelName(lvId)) {
    LogFailed("GamePlayRecordManager", "AddPlayRecord", "not a song key and level name: " + songId + " " + lvId);
    return false;
  }
  SongRecord& song = recordData.gamePlayRecord.songs[songId];
  LevelRecord* rec = song.levels.find(lvId);
  if (!rec) rec = &song.levels.set(lvId, LevelRecord{});
  MergeLevel(*rec, updater);

  // Earlier queued entries of the same level see the newer record, as the
  // upload sends whole level records and the last one wins.
  for (PendingSync& p : recordData.pendingSyncs)
    if (p.accountId == accountId && p.songId == songId && p.levelId == lvId) p.levelRecord = *rec;

  PendingSync entry;
  entry.type = SyncType::SongLevelRecordUpdate;
  entry.songId = songId;
  entry.levelId = lvId;
  // The entry carries the level's merged totals, not just this play, because an upload replaces
  // the whole level.
  entry.levelRecord = *rec;
  entry.unixTime = unix_seconds;
  entry.accountId = accountId;
  recordData.AddPending(std::move(entry));
  return true;
}

bool GamePlayRecordManager::AddPlayRecord(Lx_UserRecordDt& recordData, const std::string& songId,
                                          const std::string& lvId, const LevelRecord& updater,
                                          const std::string& accountId, int64_t unix_seconds,
                                          const std::optional<PendingReward>& reward) {
  const bool merged = MergePlayRecord(recordData, songId, lvId, updater, accountId, unix_seconds);
  // The reward is queued whatever the merge returned, so the return value speaks for the record
  // alone.
  if (reward) recordData.pendingRewards.push_back(*reward);
  return merged;
}

// Removes the first reward with this id. Settling the same id again finds nothing and returns
// false, so repeated answers from the cloud do no harm.
bool GamePlayRecordManager::SettleReward(Lx_UserRecordDt& recordData, const std::string& playId) {
  auto& list = recordData.pendingRewards;
  const auto it = std::find_if(list.begin(), list.end(), [&](const PendingReward& r) { return r.playId == playId; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// ---- play ids ----

bool PendingReward::IsPlayId(std::string_view id) {
  // Testing the length first keeps the access to position 13 within the text.
  if (id.size() != 22 || id[13] != '-') return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 13) continue;
    // Hex letters must be lower case, as NewPlayId prints them.
    const bool ok = i < 13 ? (c >= '0' && c <= '9') : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) return false;
  }
  return true;
}

std::string PendingReward::NewPlayId(int64_t now_ms) {
  // The generator is seeded once, on the first call, and later calls continue its sequence.
  static std::mt19937_64 rng{std::random_device{}()};
  char buf[32];
  // The clamp keeps the time at exactly thirteen digits, without a minus sign, so the result
  // passes IsPlayId. A time of 42 with random bits 00ab12cd gives "0000000000042-00ab12cd".
  std::snprintf(buf, sizeof buf, "%013lld-%08x", static_cast<long long>(std::clamp<int64_t>(now_ms, 0, 9999999999999LL)),
                static_cast<unsigned>(rng() & 0xffffffffu));
  return buf;
}

}  // namespace lx
