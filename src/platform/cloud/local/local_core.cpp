/*
 * Keeps the realtime tree, the documents and named counters in one SQLite file, over a single
 * connection. Tree values are split into one row per scalar leaf when written and rebuilt from
 * those rows when read. A batch of tree writes takes one commit number from the meta table and is
 * logged under it, so a reader that remembers a commit can ask for what came after. Writing
 * methods other than schema creation start no transaction of their own: the caller holds a
 * WriteTx, which keeps counter, rows and log in step. Opening also decides whether an unusable
 * file is moved aside and replaced.
 */
#include "platform/cloud/local/local_core.h"

#include <algorithm>
#include <chrono>

#include "platform/fs.h"

namespace lx::cloud::local {

namespace {

// Run at every writable open, so each statement must be harmless on an existing store. In
// rt_changes, value may be NULL, which records a deletion, and idx keeps the order of writes
// inside one commit.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rt_nodes(path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rt_changes(commit_id INTEGER NOT NULL, idx INTEGER NOT NULL, path TEXT NOT NULL,
  value TEXT, PRIMARY KEY(commit_id, idx)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS docs(path TEXT PRIMARY KEY, data TEXT NOT NULL, version INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, pw_hash TEXT,
  anonymous INTEGER NOT NULL, email_verified INTEGER NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS account_providers(uid TEXT NOT NULL, provider_id TEXT NOT NULL,
  provider_uid TEXT NOT NULL, linked_seq INTEGER NOT NULL, PRIMARY KEY(uid, provider_id),
  UNIQUE(provider_id, provider_uid));
CREATE TABLE IF NOT EXISTS client_sessions(token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL,
  auth_time_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS action_tokens(token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, kind TEXT NOT NULL,
  email TEXT NOT NULL, expires_ms INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS auth_attempts(key TEXT NOT NULL, ts_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS auth_attempts_key ON auth_attempts(key, ts_ms);
CREATE TABLE IF NOT EXISTS game_codes(code_hash TEXT PRIMARY KEY, player_id TEXT NOT NULL,
  expires_ms INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS achievements(player_id TEXT NOT NULL, achievement_id TEXT NOT NULL,
  percent REAL NOT NULL, updated_ms INTEGER NOT NULL, PRIMARY KEY(player_id, achievement_id));
CREATE TABLE IF NOT EXISTS analytics(id INTEGER PRIMARY KEY AUTOINCREMENT, ts_ms INTEGER NOT NULL,
  client_id TEXT NOT NULL, user_id TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL);
)sql";

// Everything in the subtree at prefix: the path itself and "prefix/..."; '0'
// follows '/' so the range holds exactly the descendants.
const char* kSelectSubtree =
    "SELECT path, value FROM rt_nodes WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0') ORDER BY path";
// Same range as the select. For "a/b" the bounds are "a/b/" and "a/b0": "a/b/c" lies inside, while
// "a/b-x" sorts before it and "a/bc" after it.
const char* kDeleteSubtree = "DELETE FROM rt_nodes WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')";

}  // namespace

// settings_ is declared before db_, so it is already filled when db_ takes its path from it. If
// the body throws, db_ is destroyed and the file closed before Open tries to move it.
LocalCore::LocalCore(StoreSettings settings)
    : settings_(std::move(settings)), db_(settings_.db_path.string(), settings_.read_only) {
  if (!settings_.read_only) CreateSchema();
  // A file that only looks like a store shows its damage here rather than later.
  const std::string check = db_.QuickCheck();
  // The code matters: IsDamage accepts SQLITE_CORRUPT, so Open treats a failed check like a file
  // that is no database.
  if (check != "ok") throw SqlError(SQLITE_CORRUPT, "the store is damaged: " + check);
}

// Tries at most twice: a damaged file found by the first attempt is moved away and the second
// creates a new one. After such a recovery the report still holds the first attempt's error, so
// judge success by the returned pointer.
std::unique_ptr<LocalCore> LocalCore::Open(StoreSettings settings, StoreOpenReport* report) {
  StoreOpenReport local;
  StoreOpenReport& r = report ? *report : local;
  r = {};
  const auto path = settings.db_path;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code ec;
    // symlink_status does not follow links, so a link is seen as a link and refused. A path that
    // does not exist passes and is created below.
    const auto st = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) && !std::filesystem::is_directory(st)) {
      // A device or a link is nothing of ours to move away.
      r.error = path.string() + " is not a file";
      return nullptr;
    }
    try {
      // Reported as SQLITE_NOTADB so that a folder takes the same keep-aside route as a garbage
      // file.
      if (std::filesystem::is_directory(st)) throw SqlError(SQLITE_NOTADB, path.string() + " is a folder");
      auto core = std::make_unique<LocalCore>(settings);
      // Judged by accounts and not by the file, so an existing store without any account also
      // counts as created.
      r.created = !core->HasAccounts();
      return core;
    } catch (const SqlError& e) {
      r.error = e.what();
      r.error_code = e.code;
      // Only damage leads to a move. A locked database or a full disk returns null and leaves the
      // file where it is.
      if (settings.read_only || attempt > 0 || !IsDamage(e.code)) return nullptr;
    }
    // Damaged: kept for whoever wants to look at it, never overwritten.
    auto aside = fs::KeepAside(path, ".damaged");
    if (!aside) return nullptr;
    r.kept_aside = aside;
    // SQLite looks for these journals by the database's name, so ones left behind would sit beside
    // the new store as if they were its own.
    for (const char* suffix : {"-wal", "-shm"}) {
      const std::filesystem::path j = path.string() + suffix;
      if (std::filesystem::exists(j, ec)) fs::KeepAside(j, std::string(".damaged") + suffix);
    }
  }
  return nullptr;
}

// One transaction, so the tables appear together or not at all.
void LocalCore::CreateSchema() {
  WriteTx tx(db_);
  db_.Exec(kSchema);
  tx.Commit();
}

bool LocalCore::HasAccounts() {
  Statement st(db_.handle(), "SELECT 1 FROM accounts LIMIT 1");
  return st.Step();
}

int64_t LocalCore::NowMs() const {
  if (settings_.clock_ms) return settings_.clock_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<Json> LocalCore::ReadTree(const Keys& keys) {
  std::vector<std::pair<std::string, std::string>> rows;
  // The root needs its own query: with an empty path the subtree range would be "/" to "0", which
  // misses ordinary top-level keys.
  if (keys.empty()) {
    Statement st(db_.handle(), "SELECT path, value FROM rt_nodes ORDER BY path");
    while (st.Step()) rows.emplace_back(st.Text(0), st.Text(1));
    return Unflatten(rows, 0);
  }
  const std::string p = JoinPath(keys);
  Statement st(db_.handle(), kSelectSubtree);
  st.Bind(1, p);
  while (st.Step()) rows.emplace_back(st.Text(0), st.Text(1));
  // The extra 1 is the slash: for "a/b" the prefix length is 4, which leaves "c" of "a/b/c".
  return Unflatten(rows, p.size() + 1);
}

// Writes are applied in order, so a later one sees the rows of an earlier one. Values must already
// be canonical, and an empty list still uses up a commit number.
int64_t LocalCore::ApplyTreeWrites(const std::vector<TreeWrite>& writes) {
  const int64_t commit = NextCounter("rt_commit");
  Statement del_sub(db_.handle(), kDeleteSubtree);
  Statement del_one(db_.handle(), "DELETE FROM rt_nodes WHERE path = ?1");
  Statement ins(db_.handle(), "INSERT OR REPLACE INTO rt_nodes(path, value) VALUES(?1, ?2)");
  Statement log(db_.handle(), "INSERT INTO rt_changes(commit_id, idx, path, value) VALUES(?1, ?2, ?3, ?4)");
  int64_t idx = 0;
  for (const auto& w : writes) {
    const std::string p = JoinPath(w.keys);
    if (w.keys.empty()) {
      db_.Exec("DELETE FROM rt_nodes");
    } else {
      del_sub.Reset();
      del_sub.Bind(1, p).Run();
      // A scalar on the way down is replaced by the object that now holds this value.
      if (w.value) {
        // Writing "a/b/c" removes rows stored exactly at "a" and "a/b", since a path cannot be
        // both a scalar and an object. Siblings such as "a/x" stay. A deletion skips this and
        // leaves ancestors alone.
        for (size_t i = 1; i < w.keys.size(); ++i) {
          del_one.Reset();
          del_one.Bind(1, JoinPath(Keys(w.keys.begin(), w.keys.begin() + static_cast<long>(i)))).Run();
        }
      }
    }
    if (w.value) {
      std::vector<std::pair<std::string, std::string>> leaves;
      Flatten(*w.value, p, &leaves);
      for (const auto& [path, text] : leaves) {
        ins.Reset();
        ins.Bind(1, path).Bind(2, text).Run();
      }
    }
    // The log takes the whole value as one row rather than its leaves, and a NULL for a deletion,
    // even if no row matched.
    log.Reset();
    log.Bind(1, commit).Bind(2, idx++).Bind(3, p);
    if (w.value) log.Bind(4, w.value->dump()); else log.BindNull(4);
    log.Run();
  }
  // Pruning runs on every 64th commit to spread its cost, and a keep of 0 turns it off. With 20000
  // it first runs at commit 20032: below is 32, so commits 1 to 31 go.
  if (settings_.change_log_keep > 0 && commit % 64 == 0 && commit > settings_.change_log_keep) {
    const int64_t below = commit - settings_.change_log_keep;
    Statement prune(db_.handle(), "DELETE FROM rt_changes WHERE commit_id < ?1");
    prune.Bind(1, below).Run();
    Statement mark(db_.handle(), "INSERT OR REPLACE INTO meta(key, value) VALUES('rt_pruned_below', ?1)");
    mark.Bind(1, below).Run();
  }
  return commit;
}

int64_t LocalCore::MaxCommit() {
  Statement st(db_.handle(), "SELECT value FROM meta WHERE key = 'rt_commit'");
  return st.Step() ? st.Int(0) : 0;
}

// Tells a reader whether the log still reaches back far enough. With a mark of 32,
// ChangesAfter(31) is complete, but ChangesAfter(30) would lack commit 31.
int64_t LocalCore::PrunedBelow() {
  Statement st(db_.handle(), "SELECT value FROM meta WHERE key = 'rt_pruned_below'");
  return st.Step() ? st.Int(0) : 0;
}

std::vector<TreeChange> LocalCore::ChangesAfter(int64_t commit) {
  std::vector<TreeChange> out;
  Statement st(db_.handle(),
               "SELECT commit_id, path, value FROM rt_changes WHERE commit_id > ?1 ORDER BY commit_id, idx");
  st.Bind(1, commit);
  while (st.Step()) {
    TreeChange c;
    c.commit = st.Int(0);
    c.keys = SplitPath(st.Text(1)).value_or(Keys{});
    if (!st.IsNull(2)) {
      Json v = Json::parse(st.Text(2), nullptr, false);
      if (!v.is_discarded()) c.value = std::move(v);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<StoredDoc> LocalCore::ReadDoc(const std::string& path) {
  Statement st(db_.handle(), "SELECT data, version FROM docs WHERE path = ?1");
  st.Bind(1, path);
  if (!st.Step()) return std::nullopt;
  Json data = Json::parse(st.Text(0), nullptr, false);
  // Text that does not parse reads as an empty object with its stored version, so the document
  // still counts as existing.
  if (data.is_discarded()) data = Json::object();
  return StoredDoc{std::move(data), st.Int(1)};
}

void LocalCore::WriteDoc(const std::string& path, const std::optional<Json>& data) {
  if (!data) {
    Statement st(db_.handle(), "DELETE FROM docs WHERE path = ?1");
    st.Bind(1, path).Run();
    return;
  }
  // All documents share this counter, so one that is deleted and made again gets a higher version
  // than before, not a repeated one.
  const int64_t version = NextCounter("doc_version");
  Statement st(db_.handle(), "INSERT OR REPLACE INTO docs(path, data, version) VALUES(?1, ?2, ?3)");
  st.Bind(1, path).Bind(2, data->dump()).Bind(3, version).Run();
}

// The first call for a name gives 1. Increment and read are two statements, so without a
// surrounding WriteTx another connection could step in between and both would see the same number.
int64_t LocalCore::NextCounter(const char* name) {
  Statement up(db_.handle(),
               "INSERT INTO meta(key, value) VALUES(?1, 1) ON CONFLICT(key) DO UPDATE SET value = value + 1");
  up.Bind(1, std::string_view(name)).Run();
  Statement get(db_.handle(), "SELECT value FROM meta WHERE key = ?1");
  get.Bind(1, std::string_view(name));
  get.Step();
  return get.Int(0);
}

std::vector<std::string> LocalCore::ClaimedIds(const std::string& uid) {
  std::vector<std::string> out;
  Statement st(db_.handle(),
               "SELECT path FROM rt_nodes WHERE path > 'AccountCodes/' AND path < 'AccountCodes0' AND value = ?1");
  // Leaf values are stored as JSON text, so the uid must be compared in its quoted form.
  st.Bind(1, Json(uid).dump());
  while (st.Step()) {
    auto keys = SplitPath(st.Text(0));
    // Only direct children of AccountCodes count; the range also returns deeper paths.
    if (keys && keys->size() == 2) out.push_back((*keys)[1]);
  }
  return out;
}

WriterFacts LocalCore::Facts(const std::string& uid) {
  WriterFacts f;
  f.uid = uid;
  // Without a uid there is nothing to look up, so the other facts keep their defaults.
  if (uid.empty()) return f;
  f.claimed_ids = ClaimedIds(uid);
  auto name = ReadTree(AccessRules::ProfileNamePath(uid));
  if (name && name->is_string()) f.username = name->get<std::string>();
  return f;
}


}  // namespace lx::cloud::local
