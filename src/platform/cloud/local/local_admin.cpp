/*
 * Gives an operator direct access to the embedded backend's store: it follows mail links, reads
 * and writes tree values, reads documents, and lists accounts, achievements and analytics. Apart
 * from the outbox folder, everything goes through one LocalCore opened at the start. Storage
 * exceptions end here: calls that return a result turn them into a failure, while the table
 * listings log them and return the rows read so far.
 */
#include "platform/cloud/local/local_admin.h"

#include "platform/cloud/local/local_core.h"
#include "platform/log.h"

namespace lx::cloud::local {

Result<std::unique_ptr<LocalAdmin>> LocalAdmin::Open(AdminOptions options) {
  using R = Result<std::unique_ptr<LocalAdmin>>;
  StoreSettings s;
  s.db_path = options.db_path;
  s.read_only = options.read_only;
  s.clock_ms = options.clock_ms;
  try {
    // Never replaced here (LocalCore::Open would keep a damaged file aside).
    auto core = std::make_unique<LocalCore>(s);
    // The constructor is private, so make_unique cannot reach it.
    return R::Ok(std::unique_ptr<LocalAdmin>(new LocalAdmin(std::move(options), std::move(core))));
  } catch (const std::exception& e) {
    return R::Fail(ErrorCode::kStorageFault, e.what());
  }
}

LocalAdmin::LocalAdmin(AdminOptions options, std::unique_ptr<LocalCore> core)
    : options_(std::move(options)), core_(std::move(core)) {}
LocalAdmin::~LocalAdmin() = default;

std::vector<OutboxMail> LocalAdmin::Outbox() const { return ListOutbox(options_.outbox_dir); }

// Parsing the link and hashing the new password need no database and come before the write
// transaction; the token, the account and its sessions then change together. A refusal before
// Commit leaves the token as it was, except where the address no longer matches.
Result<std::string> LocalAdmin::FollowLink(const std::string& link, const std::string& new_password) {
  using R = Result<std::string>;
  auto a = ParseActionLink(link);
  if (!a) return R::Fail(ErrorCode::kInvalidActionCode, "not a mail link of this backend");
  try {
    auto& db = core_->db();
    std::string hash;
    // A password that is too weak is refused before the token is touched, so the same link can be
    // tried again with a better one.
    if (a->mode == kMailResetPassword) {
      if (!PasswordStrongEnough(new_password))
        return R::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
      auto hashed = HashPassword(new_password, options_.password_cost);
      if (!hashed.ok()) return hashed.Forward<std::string>();
      hash = hashed.take();
    } else if (a->mode != kMailVerifyEmail) {
      return R::Fail(ErrorCode::kInvalidActionCode, "unknown link mode");
    }
    WriteTx tx(db);
    Statement st(db.handle(), "SELECT uid, email, expires_ms, used FROM action_tokens WHERE token_hash = ?1 AND kind = ?2");
    // The table holds hashes of codes, so the link's code is hashed for the lookup. The kind must
    // match too: a verification code put into a reset link finds no row.
    st.Bind(1, HashToken(a->code)).Bind(2, a->mode);
    if (!st.Step()) return R::Fail(ErrorCode::kInvalidActionCode, "the link is not valid");
    const std::string uid = st.Text(0), email = st.Text(1);
    if (st.Int(3) != 0) return R::Fail(ErrorCode::kInvalidActionCode, "the link was already used");
    // The used flag was answered above with its own message, so false is passed and only the
    // expiry is tested here.
    if (!TokenUsable(false, st.Int(2), core_->NowMs()))
      return R::Fail(ErrorCode::kExpiredActionCode, "the link has expired");
    Statement use(db.handle(), "UPDATE action_tokens SET used = 1 WHERE token_hash = ?1");
    use.Bind(1, HashToken(a->code)).Run();
    // The address may have changed since the mail was sent.
    Statement acc(db.handle(), "SELECT 1 FROM accounts WHERE uid = ?1 AND email = ?2");
    acc.Bind(1, uid).Bind(2, email);
    if (!acc.Step()) {
      // Committed although the call fails, so the link stays used up and does not start working
      // again if the account returns to the old address.
      tx.Commit();
      return R::Fail(ErrorCode::kInvalidActionCode, "the account or its address has changed");
    }
    std::string done;
    if (a->mode == kMailVerifyEmail) {
      Statement up(db.handle(), "UPDATE accounts SET email_verified = 1 WHERE uid = ?1");
      up.Bind(1, uid).Run();
      done = "verified " + email;
    } else {
      Statement up(db.handle(), "UPDATE accounts SET pw_hash = ?1 WHERE uid = ?2");
      up.Bind(1, hash).Bind(2, uid).Run();
      // Every device signed in with the old password signs in again, and every other
      // link asked for before the reset stops working.
      Statement out(db.handle(), "DELETE FROM client_sessions WHERE uid = ?1");
      out.Bind(1, uid).Run();
      Statement links(db.handle(), "UPDATE action_tokens SET used = 1 WHERE uid = ?1");
      links.Bind(1, uid).Run();
      done = "password reset for " + email;
    }
    tx.Commit();
    return R::Ok(done);
  } catch (const std::exception& e) {
    return R::Fail(ErrorCode::kUnavailable, e.what());
  }
}

Result<Json> LocalAdmin::ReadTree(const std::string& path) {
  auto keys = SplitPath(path);
  if (!keys) return Result<Json>::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
  try {
    auto v = core_->ReadTree(*keys);
    return v ? Result<Json>::Ok(ToClientForm(*v)) : Result<Json>::NoValue();
  } catch (const std::exception& e) {
    return Result<Json>::Fail(ErrorCode::kUnavailable, e.what());
  }
}

Done LocalAdmin::WriteTree(const std::string& path, const Json& value) {
  auto keys = SplitPath(path);
  if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
  try {
    // The path's keys count towards the depth limit: below a path of 3 keys, 61 of the 64 levels
    // are left.
    if (Done checked = CheckValue(value, keys->size()); !checked.ok()) return checked;
    auto canon = Canonicalize(value, core_->ServerNowMs());
    if (!canon.ok()) return canon.Forward<Unit>();
    WriteTx tx(core_->db());
    core_->ApplyTreeWrites({{*keys, canon.value()}});
    tx.Commit();
    return DoneOk();
  } catch (const std::exception& e) {
    return Done::Fail(ErrorCode::kUnavailable, e.what());
  }
}

Result<Json> LocalAdmin::ReadDocument(const std::string& path) {
  try {
    auto keys = SplitPath(path);
    if (!keys) return Result<Json>::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
    // Splitting and joining again normalises the path, so "/users//x/" finds the document stored
    // as "users/x".
    auto d = core_->ReadDoc(JoinPath(*keys));
    return d ? Result<Json>::Ok(d->data) : Result<Json>::NoValue();
  } catch (const std::exception& e) {
    return Result<Json>::Fail(ErrorCode::kUnavailable, e.what());
  }
}

std::vector<AchievementRow> LocalAdmin::Achievements() {
  std::vector<AchievementRow> out;
  try {
    Statement st(core_->db().handle(),
                 "SELECT player_id, achievement_id, percent, updated_ms FROM achievements ORDER BY player_id, achievement_id");
    while (st.Step()) out.push_back({st.Text(0), st.Text(1), st.Real(2), st.Int(3)});
  } catch (const std::exception& e) {
    LogFailed("LocalCloud", "Achievements", e.what());
  }
  return out;
}

std::vector<AnalyticsRow> LocalAdmin::AnalyticsRows(int64_t limit) {
  std::vector<AnalyticsRow> out;
  try {
    // The inner query keeps the newest rows up to the limit and the outer one puts them back into
    // ascending order; with ids 1 to 5 and a limit of 2 the result is 4, 5.
    Statement st(core_->db().handle(),
                 "SELECT id, ts_ms, client_id, user_id, kind, name, value FROM "
                 "(SELECT * FROM analytics ORDER BY id DESC LIMIT ?1) ORDER BY id");
    st.Bind(1, limit);
    while (st.Step()) out.push_back({st.Int(0), st.Int(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Text(6)});
  } catch (const std::exception& e) {
    LogFailed("LocalCloud", "Analytics", e.what());
  }
  return out;
}

std::vector<AccountRow> LocalAdmin::Accounts() {
  std::vector<AccountRow> out;
  try {
    Statement st(core_->db().handle(), "SELECT uid, email, anonymous, email_verified FROM accounts ORDER BY created_ms, uid");
    while (st.Step()) out.push_back({st.Text(0), st.OptText(1).value_or(""), st.Int(2) != 0, st.Int(3) != 0, {}});
    for (auto& a : out) {
      // Providers come from a second query for each account, in the order they were linked.
      Statement p(core_->db().handle(), "SELECT provider_id FROM account_providers WHERE uid = ?1 ORDER BY linked_seq");
      p.Bind(1, a.uid);
      while (p.Step()) a.providers.push_back(p.Text(0));
    }
  } catch (const std::exception& e) {
    LogFailed("LocalCloud", "Accounts", e.what());
  }
  return out;
}

}  // namespace lx::cloud::local
