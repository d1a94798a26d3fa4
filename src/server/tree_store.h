#pragma once
// The realtime tree in PostgreSQL: leaf rows as the embedded backend keeps
// them, grouped into subtrees ("shards": one per account and per top node)
// whose commit counters give every change a place in commit order. Each
// commit announces its changes with NOTIFY on kRealtimeChannel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/common/tree_codec.h"
#include "server/pg.h"

namespace lx::server {

using Keys = cloud::Keys;
using cloud::Json;

inline constexpr const char* kRealtimeChannel = "lx_rt";
inline constexpr const char* kAuthChannel = "lx_auth";

// The subtree a path belongs to: "Lx_Users/uid" (and "Users_lumavex/uid",
// "AccountCodes/id") for the per-account roots, else the top key. nullopt for
// a path above a per-account subtree (the root, "Lx_Users").
std::optional<std::string> ShardOf(const Keys& keys);

struct TreeWrite {
  Keys keys;
  std::optional<Json> value;  // canonical; nullopt deletes
};

std::optional<Json> ReadTree(pg::Conn& c, const Keys& keys);

struct Snapshot {
  std::optional<Json> value;  // canonical
  int64_t seq = 0;            // the shard's counter the value includes
};
// Value and counter from one database snapshot.
Snapshot ReadSnapshot(pg::Conn& c, const Keys& keys);

// Inside a transaction: locks the shards' counters in a fixed order and moves
// each on by one. Returns the new counters in the order of `shards` (sorted).
std::vector<int64_t> LockShards(pg::Conn& c, const std::vector<std::string>& shards);

// Applies the writes. With seqs (inside a transaction, after LockShards) the
// counters are those; with none the call moves them on itself and may run as
// its own transaction. Returns the notifications to send once committed.
std::vector<std::string> ApplyTreeWrites(pg::Conn& c, const std::vector<TreeWrite>& writes,
                                         const std::vector<std::string>& shards, const std::vector<int64_t>* seqs);
// The sorted shards that writes touch; nullopt when one lies above an account.
std::optional<std::vector<std::string>> ShardsOf(const std::vector<TreeWrite>& writes);

// The notification of one shard's changes: {"s":shard,"q":seq,"c":[[path,value|null],...]}.
struct ShardChange {
  std::string shard;
  int64_t seq = 0;
  std::vector<std::pair<Keys, std::optional<Json>>> changes;
};
// Parses a payload; large changes are fetched from rt_changes through c.
std::optional<ShardChange> ParseChange(const Json& payload, pg::Conn* c);

}  // namespace lx::server
