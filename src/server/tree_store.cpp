/*
 * Stores and reads the realtime tree as rows of a path and a value text, grouped into shards whose
 * counters order the commits. A writer gets its shards from ShardsOf, may take their counters with
 * LockShards, and hands both to ApplyTreeWrites, whose returned strings have the form ParseChange
 * reads. Counters are matched to shards by position, so the same sorted list must go through all
 * these calls.
 */
#include "server/tree_store.h"

#include <algorithm>
#include <map>

namespace lx::server {

namespace {

// '0' directly follows '/' in byte order, so for "a" the range takes "a/b" but neither "a-b" nor
// "ab". This relies on path comparing bytewise.
const char* kSelectSubtree =
    "SELECT path, value FROM rt_nodes WHERE path = $1 OR (path > $1 || '/' AND path < $1 || '0') ORDER BY path";

}  // namespace

std::optional<std::string> ShardOf(const Keys& keys) {
  if (keys.empty()) return std::nullopt;
  const std::string& top = keys[0];
  if (top == "Lx_Users" || top == "Users_lumavex" || top == "AccountCodes") {
    if (keys.size() < 2) return std::nullopt;
    return top + "/" + keys[1];
  }
  return top;
}

std::optional<Json> ReadTree(pg::Conn& c, const Keys& keys) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::string p = cloud::JoinPath(keys);
  auto r = c.Exec(kSelectSubtree, {p});
  rows.reserve(r.size());
  for (int i = 0; i < r.size(); ++i) rows.emplace_back(r.text(i, 0), r.text(i, 1));
  return cloud::Unflatten(rows, p.size() + 1);
}

Snapshot ReadSnapshot(pg::Conn& c, const Keys& keys) {
  Snapshot s;
  auto shard = ShardOf(keys);
  // Both queries must see one snapshot: at a weaker level a commit between them could pair an old
  // seq with a newer value. Without a shard or a head row, seq stays 0.
  pg::Tx tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (shard) {
    auto h = c.Exec("SELECT seq FROM rt_heads WHERE shard = $1", {*shard});
    if (!h.empty()) s.seq = h.i64(0, 0);
  }
  s.value = ReadTree(c, keys);
  tx.Commit();
  return s;
}

std::vector<int64_t> LockShards(pg::Conn& c, const std::vector<std::string>& shards) {
  std::vector<int64_t> out;
  for (const auto& s : shards) {
    // The upsert keeps the head row locked until the transaction ends, so a second writer to the
    // shard waits and counters follow commit order. A new shard starts at 1.
    auto r = c.Exec(
        "INSERT INTO rt_heads(shard, seq) VALUES($1, 1) ON CONFLICT (shard) DO UPDATE SET seq = rt_heads.seq + 1 "
        "RETURNING seq",
        {s});
    out.push_back(r.i64(0, 0));
  }
  return out;
}

std::optional<std::vector<std::string>> ShardsOf(const std::vector<TreeWrite>& writes) {
  std::vector<std::string> out;
  for (const auto& w : writes) {
    auto s = ShardOf(w.keys);
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  // One fixed order keeps writers of shards A and B from deadlocking on each other, and dropping
  // duplicates moves each counter once per batch.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> ApplyTreeWrites(pg::Conn& c, const std::vector<TreeWrite>& writes,
                                         const std::vector<std::string>& shards, const std::vector<int64_t>* seqs) {
  Json deletes = Json::array(), ancestors = Json::array(), leaves = Json::object(), changes = Json::object();
  for (const auto& w : writes) {
    const std::string p = cloud::JoinPath(w.keys);
    // A set is listed here too, since old leaves that the new value lacks would otherwise remain.
    deletes.push_back(p);
    if (w.value) {
      // A scalar on the way down is replaced by the object that now holds this value.
      for (size_t i = 1; i < w.keys.size(); ++i)
        ancestors.push_back(cloud::JoinPath(Keys(w.keys.begin(), w.keys.begin() + static_cast<long>(i))));
      std::vector<std::pair<std::string, std::string>> rows;
      cloud::Flatten(*w.value, p, &rows);
      for (auto& [path, text] : rows) leaves[path] = text;
    }
    // The dereference needs writes that ShardsOf accepted; a path above an account has no shard.
    auto& list = changes[*ShardOf(w.keys)];
    if (list.is_null()) list = Json::array();
    list.push_back(Json::array({p, w.value ? *w.value : Json()}));
  }
  pg::Param seq_param(std::nullopt);
  if (seqs) seq_param = Json(*seqs).dump();
  auto r = c.Exec("SELECT lx_tree_apply($1::json, $2::json, $3::json, $4::json, $5::json)",
                  {Json(shards).dump(), seq_param, deletes.dump(), ancestors.dump(), leaves.dump()});
  Json got = Json::parse(r.text(0, 0), nullptr, false);
  std::vector<std::string> notices;
  for (size_t i = 0; i < shards.size(); ++i) {
    auto it = changes.find(shards[i]);
    // A reply that does not parse as an array yields no notices.
    if (it == changes.end() || !got.is_array() || i >= got.size()) continue;
    notices.push_back(Json{{"s", shards[i]}, {"q", got[i]}, {"c", *it}}.dump());
  }
  return notices;
}

std::optional<ShardChange> ParseChange(const Json& payload, pg::Conn* c) {
  if (!payload.is_object() || !payload.contains("s") || !payload.contains("q")) return std::nullopt;
  Json body = payload;
  // A payload with "ref" only points at a stored row, whose own "s" and "q" then replace the outer
  // ones.
  if (payload.contains("ref")) {
    if (!c) return std::nullopt;
    auto r = c->Exec("SELECT payload FROM rt_changes WHERE id = $1", {payload["ref"].get<int64_t>()});
    if (r.empty()) return std::nullopt;
    body = Json::parse(r.text(0, 0), nullptr, false);
    if (body.is_discarded()) return std::nullopt;
  }
  ShardChange out;
  out.shard = body.value("s", "");
  out.seq = body.value("q", int64_t{0});
  if (!body.contains("c") || !body["c"].is_array()) return std::nullopt;
  for (const auto& ch : body["c"]) {
    if (!ch.is_array() || ch.size() != 2 || !ch[0].is_string()) continue;
    auto keys = cloud::SplitPath(ch[0].get<std::string>());
    std::optional<Json> v;
    // JSON null marks a deletion and becomes nullopt.
    if (!ch[1].is_null()) v = ch[1];
    out.changes.emplace_back(keys.value_or(Keys{}), std::move(v));
  }
  return out;
}

}  // namespace lx::server
