/*
 * Gives administrative access to the server's database: reading and writing the tree, reading
 * documents, and listing or counting rows of several tables. Open connects and runs Migrate before
 * it hands out the object, and the other methods share that one connection. Paths are checked
 * before any query runs. Exceptions from the database end here as kUnavailable results, either
 * through Caught or through a method's own try block.
 */
#include "server/admin.h"

#include <chrono>
#include <set>

#include "platform/cloud/common/tree_codec.h"
#include "server/schema.h"
#include "server/tree_store.h"

namespace lx::server {

namespace EC = cloud::ErrorCode;

namespace {
// Milliseconds since the Unix epoch from the system clock, so the value can jump when that clock
// is adjusted.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The database's errors are exceptions inside the server; callers get a result.
template <class F>
auto Caught(F&& read) -> cloud::Result<decltype(read())> {
  using R = cloud::Result<decltype(read())>;
  // The result type follows from what the callable returns. A failed connection, query or column
  // conversion all come back as kUnavailable, told apart only by the message.
  try {
    return R::Ok(read());
  } catch (const std::exception& e) {
    return R::Fail(EC::kUnavailable, e.what());
  }
}
}  // namespace

cloud::Result<std::unique_ptr<ServerAdmin>> ServerAdmin::Open(const std::string& conninfo) {
  return Caught([&] {
    auto c = std::make_unique<pg::Conn>(conninfo);
    // Migrate runs before the object exists, so no method can meet an unprepared schema. If it
    // throws, the unique_ptr releases the connection and the caller gets a failure.
    Migrate(*c);
    return std::unique_ptr<ServerAdmin>(new ServerAdmin(std::move(c)));
  });
}

cloud::Result<cloud::Json> ServerAdmin::ReadTree(const std::string& path) {
  auto keys = cloud::SplitPath(path);
  if (!keys) return cloud::Result<cloud::Json>::Fail(EC::kInvalidArgument, "invalid path " + path);
  try {
    // The namespace is needed: inside this method the plain name would find the member itself.
    auto v = server::ReadTree(*conn_, *keys);
    // A path that holds nothing gives NoValue, which callers can tell from a failure.
    return v ? cloud::Result<cloud::Json>::Ok(cloud::ToClientForm(*v)) : cloud::Result<cloud::Json>::NoValue();
  } catch (const std::exception& e) {
    return cloud::Result<cloud::Json>::Fail(EC::kUnavailable, e.what());
  }
}

cloud::Done ServerAdmin::WriteTree(const std::string& path, const cloud::Json& value) {
  auto keys = cloud::SplitPath(path);
  if (!keys) return cloud::Done::Fail(EC::kInvalidArgument, "invalid path " + path);
  auto shard = ShardOf(*keys);
  if (!shard) return cloud::Done::Fail(EC::kInvalidArgument, "write below an account: " + path);
  // A null value leaves this empty, so ApplyTreeWrites receives the path without a value. Other
  // values must pass Canonicalize first, and its error is returned before the database is touched.
  std::optional<cloud::Json> canon;
  if (!value.is_null()) {
    auto c = cloud::Canonicalize(value, Now());
    if (!c.ok()) return c.Forward<cloud::Unit>();
    canon = c.take();
  }
  try {
    auto notices = ApplyTreeWrites(*conn_, {{*keys, canon}}, {*shard}, nullptr);
    // The notices come from the finished call above, so listeners are told after the change was
    // applied. The function pg_notify is used because a plain NOTIFY statement takes no bound
    // parameters.
    for (const auto& n : notices) conn_->Exec("SELECT pg_notify($1, $2)", {kRealtimeChannel, n});
    return cloud::DoneOk();
  } catch (const std::exception& e) {
    return cloud::Done::Fail(EC::kUnavailable, e.what());
  }
}

cloud::Result<cloud::Json> ServerAdmin::ReadDocument(const std::string& path) {
  using R = cloud::Result<cloud::Json>;
  auto keys = cloud::SplitPath(path);
  // A document path alternates collection and id, so its number of keys is even and not zero:
  // "a/b" is accepted, "a" and "a/b/c" are refused.
  if (!keys || keys->empty() || keys->size() % 2) return R::Fail(EC::kInvalidArgument, "invalid document path " + path);
  try {
    auto r = conn_->Exec("SELECT data FROM docs WHERE path = $1", {cloud::JoinPath(*keys)});
    if (r.empty()) return R::NoValue();
    // Parsing with exceptions off yields a discarded value for bad text. That way damaged data is
    // reported as kUnknown and not as an unavailable database.
    cloud::Json d = cloud::Json::parse(r.text(0, 0), nullptr, false);
    return d.is_discarded() ? R::Fail(EC::kUnknown, "damaged document") : R::Ok(d);
  } catch (const std::exception& e) {
    return R::Fail(EC::kUnavailable, e.what());
  }
}

cloud::Result<std::vector<OutboxRow>> ServerAdmin::Outbox(int64_t limit) {
  return Caught([&] {
    std::vector<OutboxRow> out;
    // Oldest first: a limit of 10 returns the ten lowest ids, not the latest mails. The column
    // order must match the fields of OutboxRow, which are filled by position.
    auto r = conn_->Exec("SELECT id, ts_ms, to_addr, kind, subject, link FROM mail_outbox ORDER BY id LIMIT $1", {limit});
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.i64(i, 0), r.i64(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4), r.text(i, 5)});
    return out;
  });
}

cloud::Result<std::vector<AccountSummary>> ServerAdmin::Accounts(int64_t limit) {
  return Caught([&] { return ReadAccounts(limit); });
}

// Lets database exceptions through; Accounts wraps it in Caught.
std::vector<AccountSummary> ServerAdmin::ReadAccounts(int64_t limit) {
  std::vector<AccountSummary> out;
  // Both COALESCE calls turn SQL nulls into empty text: a missing email, and the provider list of
  // an account with no linked provider, for which string_agg gives null.
  auto r = conn_->Exec(
      "SELECT a.uid, COALESCE(a.email, ''), a.anonymous, a.email_verified, "
      "COALESCE((SELECT string_agg(provider_id, ',' ORDER BY linked_seq) FROM account_providers p WHERE p.uid = a.uid), ''), "
      "(SELECT COUNT(*) FROM sessions s WHERE s.uid = a.uid) FROM accounts a ORDER BY a.created_ms LIMIT $1",
      {limit});
  for (int i = 0; i < r.size(); ++i) {
    AccountSummary a{r.text(i, 0), r.text(i, 1), r.boolean(i, 2), r.boolean(i, 3), {}, static_cast<int>(r.i64(i, 5))};
    std::string p = r.text(i, 4);
    size_t pos = 0;
    // Splits the joined list: "a,b" gives "a", moves on to position 2, then gives "b" and stops.
    // Empty text skips the loop, so an account without providers gets an empty list and not one
    // empty name.
    while (!p.empty() && pos <= p.size()) {
      size_t comma = p.find(',', pos);
      a.providers.push_back(p.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    out.push_back(std::move(a));
  }
  return out;
}

cloud::Result<std::vector<std::vector<std::string>>> ServerAdmin::Achievements() {
  return Caught([&] {
    std::vector<std::vector<std::string>> out;
    // Numbers are cast to text in the query because each row is returned as plain strings. There
    // is no limit, so the whole table is read into memory.
    auto r = conn_->Exec("SELECT player_id, achievement_id, percent::text, updated_ms::text FROM achievements ORDER BY 1, 2");
    for (int i = 0; i < r.size(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3)});
    return out;
  });
}

cloud::Result<std::vector<std::vector<std::string>>> ServerAdmin::AnalyticsRows(int64_t limit) {
  return Caught([&] {
    std::vector<std::vector<std::string>> out;
    // The inner query picks the newest rows and the outer one puts them back in ascending order:
    // with ids 1 to 10 and a limit of 3, the result is 8, 9, 10.
    auto r = conn_->Exec(
        "SELECT ts_ms::text, uid, user_id, kind, name, value FROM "
        "(SELECT * FROM analytics ORDER BY id DESC LIMIT $1) s ORDER BY id",
        {limit});
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4), r.text(i, 5)});
    return out;
  });
}

// An unknown table is a successful result of -1, so callers must check the value as well as the
// status. A new table has to be added to the set before it can be counted.
cloud::Result<int64_t> ServerAdmin::CountRows(const std::string& table) {
  static const std::set<std::string> kTables = {"accounts", "sessions", "rt_nodes", "docs", "analytics", "mail_outbox",
                                                "achievements"};
  if (!kTables.count(table)) return cloud::Result<int64_t>::Ok(-1);  // table names cannot be parameters: only known ones
  return Caught([&] { return conn_->Exec("SELECT COUNT(*) FROM " + table).i64(0, 0); });
}

}  // namespace lx::server
