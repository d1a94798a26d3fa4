#pragma once
// Who may read and write what, and what a write may hold. Every backend checks
// these for every client call; only the operator's tool bypasses them. The rules
// touch no storage: the backend looks up the facts they need (the writer's claimed
// player IDs, its profile name) and hands them in.
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/common/tree_codec.h"
#include "platform/cloud/json_value.h"

namespace lx::cloud {

// What the store knows about the account that writes.
struct WriterFacts {
  std::string uid;                       // empty when nobody is signed in
  std::vector<std::string> claimed_ids;  // the "AccountCodes" keys naming uid
  std::string username;                  // its cloud profile name, "" when it has none
};

// A refusal carries the reason; an empty reason means allowed.
struct Verdict {
  std::string refused;
  bool ok() const { return refused.empty(); }
  static Verdict Allow() { return {}; }
  static Verdict Refuse(std::string why) { return {std::move(why)}; }
};

// Bounds of what a play can score.
inline constexpr double kMaxScore = 1000000.0;
inline constexpr int64_t kMaxPrecision = 3LL * 100000;  // three points a note, at most 100,000 notes
inline constexpr size_t kMaxNameBytes = 256;

struct AccessRules {
  // Realtime paths. uid is empty when nobody is signed in.
  static bool CanReadTree(const Keys& path, const std::string& uid);
  // A value read at path may be shown to uid: a player ID claimed by another account is not.
  static bool CanSeeTree(const Keys& path, const std::string& uid, const std::optional<Json>& value);
  // old_value / new_value: canonical values at path before and after the write. An
  // account holds one player ID: a new claim releases its earlier one (the backend
  // does that in the same step).
  static Verdict CheckTreeWrite(const Keys& path, const std::optional<Json>& old_value,
                                const std::optional<Json>& new_value, const WriterFacts& writer);
  // The profile's player ID a write leaves in the writer's main data (nullopt: none)
  // must be one the account claimed.
  static Verdict CheckPlayerId(const std::optional<Json>& player_id, const WriterFacts& writer);
  // Realtime paths whose writes can change the profile's player ID.
  static bool TouchesPlayerId(const Keys& path, const std::string& uid);
  static Keys PlayerIdPath(const std::string& uid);
  static Keys ProfileNamePath(const std::string& uid);

  // Documents.
  static bool CanReadDoc(const Keys& path, const std::string& uid);
  static bool CanWriteDoc(const Keys& path, const std::string& uid);
  // The document as it is stored after the write (nullopt: deleted).
  static Verdict CheckDocument(const Keys& path, const std::optional<Json>& doc, const WriterFacts& writer);

  // The forms the game writes.
  static bool IsPlayerIdKey(const std::string& key);   // 12 to 18 digits
  static bool IsSongKey(const std::string& key);       // four digits
  static bool IsLevelName(const std::string& name);    // "BASIC" .. "PARALLEL"
  static bool IsLeaderboardName(const std::string& name);  // "Song0012-ADVANCED"
};

}  // namespace lx::cloud
