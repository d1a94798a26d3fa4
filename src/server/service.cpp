/*
 * Answers the HTTP API and the push messages of the server from PostgreSQL. Handle applies the
 * request limit, parses the body and gives Route a Ctx for this request; Route picks the handler,
 * and a handler can stop at any point by throwing Failure, which becomes the error response. A Ctx
 * borrows one connection on first use and checks the token once, so the steps of a request share
 * both. Tree writes are announced to hub_ after they are committed. Checked tokens are kept in
 * auth_cache_ until they age out or OnRevoked removes them.
 */
#include "server/service.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include "platform/cloud/auth_service.h"
#include "platform/cloud/document_database.h"
#include "platform/cloud/common/access_rules.h"
#include "platform/cloud/common/credentials.h"
#include "platform/cloud/local/mail_outbox.h"
#include "platform/cloud/common/tree_codec.h"
#include "platform/log.h"
#include "server/tree_store.h"

namespace lx::server {

namespace {

namespace EC = cloud::ErrorCode;
using cloud::AccessRules;
using R = cloud::Result<Json>;

constexpr const char* kTag = "Server";
constexpr int kMaxAnalyticsEntries = 100;
// How often RtTransaction tries in all when the database reports a serialization failure or a
// deadlock.
constexpr int kTreeTxAttempts = 3;

// Deliberately not a std::exception: Handle sends its code and message to the client, whereas an
// unexpected std::exception is logged and answered as an internal error.
struct Failure {
  int32_t code;
  std::string message;
};

// Thrown inside a handler to end it with an error response.
[[noreturn]] void Fail(int32_t code, std::string message) { throw Failure{code, std::move(message)}; }

HttpResponse JsonResponse(const Json& body, int status = 200) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  return r;
}

HttpResponse ErrorResponse(int32_t code, const std::string& message) {
  return JsonResponse({{"error", {{"code", code}, {"name", cloud::ErrorName(code)}, {"message", message}}}},
                      StatusFor(code));
}

// A missing key and a null both give empty text, so callers test for empty; a number, list or map
// under the key ends the request.
std::string Str(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) Fail(EC::kInvalidArgument, std::string("\"") + key + "\" must be text");
  return it->get<std::string>();
}

// Document paths have an even number of parts: "users/u1" is accepted, while "users" and
// "users/u1/saves" are not.
std::optional<Keys> DocPath(const std::string& path) {
  auto keys = cloud::SplitPath(path);
  if (!keys || keys->empty() || keys->size() % 2 != 0) return std::nullopt;
  return keys;
}

// The account a document belongs to, for deleting everything an account owns.
std::optional<std::string> DocOwner(const Keys& k) {
  // "users/u1/saves/s1" belongs to u1, and so does "leaderboards/b1/entries/u1". Other documents
  // get no owner and are left in place when an account is deleted.
  if (k.size() >= 2 && k[0] == "users") return k[1];
  if (k.size() == 4 && k[0] == "leaderboards" && k[2] == "entries") return k[3];
  return std::nullopt;
}

// "a+b%21" becomes "a b!". A percent sign without two hex digits after it is kept as it stands, so
// "5%" stays "5%"; the digit checks also keep std::stoi from throwing.
std::string UrlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Pairs are split before they are decoded, so an encoded '&' or '=' stays part of its value:
// "a=1&b&c=x%3Dy" gives a "1", b "" and c "x=y". A repeated key keeps its last value. After the
// last pair, pos is one past the size and the loop ends.
Json ParseForm(const std::string& s) {
  Json out = Json::object();
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t amp = s.find('&', pos);
    if (amp == std::string::npos) amp = s.size();
    std::string pair = s.substr(pos, amp - pos);
    size_t eq = pair.find('=');
    if (!pair.empty()) out[UrlDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1));
    pos = amp + 1;
  }
  return out;
}

// ActionPage writes the code into an HTML attribute without escaping and depends on this check: 1
// to 128 hex digits contain no quotes or angle brackets.
bool IsHex(const std::string& s) {
  return !s.empty() && s.size() <= 128 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Neither argument is escaped, so text from a request must not be passed in without a check first.
std::string HtmlPage(const std::string& title, const std::string& inner) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title +
         "</h1>" + inner + "</body></html>";
}

// Bounded (depth and size, counted from the path's own depth), then brought to
// the tree's normal form.
std::optional<Json> CanonOrFail(const Json& v, size_t path_keys, int64_t now) {
  if (cloud::Done checked = cloud::CheckValue(v, path_keys); !checked.ok()) Fail(EC::kInvalidArgument, checked.message());
  auto canon = cloud::Canonicalize(v, now);
  if (!canon.ok()) Fail(EC::kInvalidArgument, canon.message());
  return canon.take();
}

// Matches "AccountCodes/<id>" exactly; "AccountCodes" itself and deeper paths are not claims.
bool IsClaim(const Keys& k) { return k.size() == 2 && k[0] == "AccountCodes"; }

}  // namespace

// Several codes share a status, so a client has to read the code in the body to tell them apart:
// 403 stands both for a refused permission and for a sign-in that is too long ago. Codes without a
// case here give 400.
int StatusFor(int32_t code) {
  switch (code) {
    case EC::kNone: return 200;
    case EC::kNotSignedIn: return 401;
    case EC::kPermissionDenied:
    case EC::kRequiresRecentLogin: return 403;
    case EC::kUserNotFound: return 404;
    case EC::kAborted:
    case EC::kEmailAlreadyInUse:
    case EC::kProviderAlreadyLinked:
    case EC::kCredentialAlreadyInUse: return 409;
    case EC::kTooManyRequests: return 429;
    case EC::kUnavailable: return 503;
    case EC::kTimeout: return 504;
    case EC::kUnknown: return 500;
    default: return 400;
  }
}

// Counts brackets before the parser builds anything. With a limit of 2, "[[1]]" passes and "[[["
// fails at the third bracket. Brackets inside strings do not count, and whether the text is valid
// JSON is left to the parser.
bool JsonDepthWithin(const std::string& text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char ch : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string.
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') in_string = false;
      continue;
    }
    if (ch == '"') in_string = true;
    else if (ch == '{' || ch == '[') {
      if (++depth > max_depth) return false;
    } else if (ch == '}' || ch == ']') {
      --depth;
    }
  }
  return true;
}

// Counts in fixed windows per key. With a limit of 3 and a window of 60000 ms, the fourth request
// within the window is refused, and a request 60000 ms after the start opens a new window. Refused
// requests neither add to the count nor prolong the window. A limit of 0 or less switches the
// check off.
bool RateLimiter::Allow(const std::string& key, int limit, int64_t window_ms, int64_t now_ms) {
  if (limit <= 0) return true;
  std::lock_guard lock(mu_);
  // Expired windows are swept out only once the map has grown large, which keeps ordinary calls
  // from walking over it. The sweep judges other keys by this call's window_ms, so it suits
  // callers that all use the same length.
  if (windows_.size() > 200000) {
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (now_ms - it->second.start >= window_ms) it = windows_.erase(it);
      else ++it;
    }
  }
  Window& w = windows_[key];
  if (now_ms - w.start >= window_ms) w = {now_ms, 0};
  if (w.count >= limit) return false;
  ++w.count;
  return true;
}

// ---- one request ---------------------------------------------------------------

struct Service::Ctx {
  // Both are references, so a Ctx must not outlive the Handle call that made it.
  Service& s;
  const HttpRequest& req;
  // Stays an empty map for GET requests, form posts and empty bodies; Str then returns empty text
  // for any key.
  Json body;
  std::optional<Caller> caller;  // set once the token was checked
  std::optional<pg::Lease> lease;

  // Returns the same connection throughout the request. That is why a Tx opened on db() also
  // covers the db() calls made by the helpers called while it is open.
  pg::Conn& db() {
    if (!lease) lease.emplace(s.pool_.Acquire());
    return **lease;
  }
  const ServerOptions& o() const { return s.opts_; }
  int64_t now() const { return s.NowMs(); }

  // fresh: straight from the database (account operations); otherwise a
  // recently checked token may come from this process's cache.
  const Caller& Who(bool fresh = false) {
    // The first call settles the caller for the whole request: later calls return it whatever they
    // pass as fresh. A handler that needs the database's answer must therefore call SignedIn
    // before a plain Who.
    if (!caller) {
      auto r = s.AuthenticateWith(db(), req.authorization, fresh);
      if (!r.ok()) Fail(r.code(), r.message());
      caller = r.value();
    }
    return *caller;
  }
  // A request without a token passes authentication with an empty uid, so account operations need
  // this extra check. It asks the database and not the cache, so a session that was just ended is
  // refused at once.
  const Caller& SignedIn() {
    const Caller& c = Who(true);
    if (c.uid.empty()) Fail(EC::kNotSignedIn, "no signed-in account");
    return c;
  }
  // The prefix gives each kind of limit its own counter: "write:u1" and "signin:u1" do not add up.
  void Limit(const char* what, const std::string& key, int per_minute) {
    if (!s.limiter_.Allow(std::string(what) + ":" + key, per_minute, 60 * 1000, now()))
      Fail(EC::kTooManyRequests, "Too many requests. Try again later.");
  }
  void LimitWrites() {
    // Writers without an account are counted by the peer they connect from.
    const Caller& c = Who();
    Limit("write", c.uid.empty() ? "ip:" + req.peer : c.uid, o().rate_writes_per_account);
  }

  // ---- accounts ----

  cloud::PasswordCost HashCost() const { return {o().pwhash_opslimit, o().pwhash_memlimit}; }

  // The list of providers begins with the service's own id, followed by the linked ones in the
  // order they were linked. An account with one sign-in method thus has two entries, a fact Unlink
  // builds on.
  std::optional<Json> LoadUser(const std::string& uid) {
    auto a = db().Exec("SELECT email, anonymous, email_verified FROM accounts WHERE uid = $1", {uid});
    if (a.empty()) return std::nullopt;
    Json providers = Json::array({cloud::kServiceProviderId});
    auto p = db().Exec("SELECT provider_id FROM account_providers WHERE uid = $1 ORDER BY linked_seq", {uid});
    for (int i = 0; i < p.size(); ++i) providers.push_back(p.text(i, 0));
    return Json{{"uid", uid},
                {"email", a.opt(0, 0).value_or("")},
                {"anonymous", a.boolean(0, 1)},
                {"email_verified", a.boolean(0, 2)},
                {"providers", providers}};
  }

  // Addresses are stored in lower case, so the lookup has to lower its argument or it would miss
  // them.
  std::optional<std::string> UidByEmail(const std::string& email) {
    auto r = db().Exec("SELECT uid FROM accounts WHERE email = $1", {cloud::LowerAscii(email)});
    if (r.empty()) return std::nullopt;
    return r.text(0, 0);
  }
  std::optional<std::string> UidByProvider(const std::string& provider, const std::string& provider_uid) {
    auto r = db().Exec("SELECT uid FROM account_providers WHERE provider_id = $1 AND provider_uid = $2",
                       {provider, provider_uid});
    if (r.empty()) return std::nullopt;
    return r.text(0, 0);
  }
  void AddProvider(const std::string& uid, const std::string& provider, const std::string& provider_uid) {
    db().Exec("INSERT INTO account_providers(uid, provider_id, provider_uid) VALUES($1, $2, $3)",
              {uid, provider, provider_uid});
  }
  // A clash on uid inserts nothing and affects 0 rows, so the loop draws another uid. Doing this
  // with ON CONFLICT and not by catching an error matters, because an error would abort the
  // caller's transaction. A duplicate email is not covered by the clause and still throws.
  std::string CreateAccount(const std::optional<std::string>& email, const std::optional<std::string>& hash,
                            bool anonymous) {
    for (;;) {
      std::string uid = cloud::RandomUid();
      auto r = db().Exec(
          "INSERT INTO accounts(uid, email, pw_hash, anonymous, created_ms) VALUES($1, $2, $3, $4, $5) "
          "ON CONFLICT (uid) DO NOTHING",
          {uid, email, hash, anonymous, now()});
      if (r.affected() == 1) return uid;
    }
  }

  // The plain tokens exist just in this reply; the table gets their hashes, so they cannot be read
  // back later. One time value is used for both expiries, the sign-in time and the creation time.
  Json IssueSession(const std::string& uid) {
    const std::string access = cloud::RandomHex(32), refresh = cloud::RandomHex(32);
    const int64_t t = now();
    auto r = db().Exec(
        "INSERT INTO sessions(uid, access_hash, access_expires_ms, refresh_hash, refresh_expires_ms, auth_time_ms, "
        "created_ms) VALUES($1, $2, $3, $4, $5, $6, $6) RETURNING id",
        {uid, cloud::HashToken(access), t + o().access_ttl_ms, cloud::HashToken(refresh),
         t + o().refresh_ttl_ms, t});
    // From here on, Who() in this request answers with the account that has just signed in.
    caller = Caller{uid, r.i64(0, 0), t};
    return {{"access_token", access}, {"refresh_token", refresh}, {"expires_in_ms", o().access_ttl_ms}};
  }

  // Works inside the caller's open transaction: LoadUser reads over the same connection and so
  // sees an account that is not committed yet.
  HttpResponse SignedInAs(const std::string& uid) {
    Json session = IssueSession(uid);
    auto user = LoadUser(uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    return JsonResponse({{"user", *user}, {"session", session}});
  }

  // The current try is not included. With a maximum of 5, the fifth recorded attempt still gets
  // its own answer and the next one is refused.
  bool AddressLimited(const std::string& key, int max, int64_t window) {
    auto r = db().Exec("SELECT COUNT(*) FROM auth_attempts WHERE key = $1 AND ts_ms > $2", {key, now() - window});
    return r.i64(0, 0) >= max;
  }
  void RecordAttempt(const std::string& key) {
    db().Exec("INSERT INTO auth_attempts(key, ts_ms) VALUES($1, $2)", {key, now()});
    // Sign-in failures and mail requests share this table, so old rows are dropped by the longer
    // of the two windows. With the defaults of 5 and 10 minutes, rows stay for 10; the shorter
    // window would delete mail attempts that still count.
    db().Exec("DELETE FROM auth_attempts WHERE key = $1 AND ts_ms < $2",
              {key, now() - std::max(o().signin_window_ms, o().mail_window_ms)});
  }

  // The device a request comes from: the client's own installation id, else its address.
  std::string ClientKey() const {
    // An id is accepted only as 1 to 64 hex digits, which also bounds the key stored in
    // auth_attempts. The prefixes keep an id from ever matching a peer.
    if (!req.client_id.empty() && req.client_id.size() <= 64 &&
        std::all_of(req.client_id.begin(), req.client_id.end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return "c:" + req.client_id;
    return "ip:" + req.peer;
  }

  // Whether the address has an account is never told: a wrong password and an
  // unknown address answer alike, and as slowly. Failures count per address and
  // client, so a stranger cannot lock the owner out, and per address from anywhere.
  std::string CheckPassword(const std::string& email, const std::string& password) {
    if (!cloud::LooksLikeEmail(email)) Fail(EC::kInvalidEmail, "The email address is badly formatted.");
    const std::string address = cloud::NormaliseEmail(email);
    const std::string mine = "signin:" + address + "|" + ClientKey();
    const std::string all = "signin-all:" + address;
    // Comes before the password check, so a client over the limit is refused even with the right
    // password and causes no costly hashing.
    if (AddressLimited(mine, o().signin_max_failures, o().signin_window_ms) ||
        AddressLimited(all, o().signin_max_failures_all_clients, o().signin_window_ms))
      Fail(EC::kTooManyRequests, "Too many unsuccessful attempts. Try again later.");
    auto uid = UidByEmail(address);
    std::string hash;
    if (uid) {
      auto h = db().Exec("SELECT pw_hash FROM accounts WHERE uid = $1", {*uid});
      // The hash stays empty for an unknown address and for an account without a password; both
      // take the slow dummy path below.
      hash = h.empty() ? "" : h.opt(0, 0).value_or("");
    }
    bool good = false;
    if (hash.empty()) cloud::SpendVerifyTime(password, HashCost());
    else good = cloud::VerifyPassword(hash, password);
    if (!good) {
      RecordAttempt(mine);
      RecordAttempt(all);
      Fail(EC::kWrongPassword, cloud::kWrongCredentials);
    }
    // Success clears the failures of this client alone. The count for the address from anywhere
    // runs on until its window has passed.
    db().Exec("DELETE FROM auth_attempts WHERE key = $1", {mine});
    // uid is set here: good can be true only with a stored hash, and a hash is read only when an
    // account was found.
    return *uid;
  }

  // Hashing is slow and memory-hungry by design, so callers run it before they open a transaction;
  // otherwise row locks would be held all that time.
  std::string HashNewPassword(const std::string& pw) {
    if (!cloud::PasswordStrongEnough(pw)) Fail(EC::kWeakPassword, "The password must be 6 characters long or more.");
    auto hash = cloud::HashPassword(pw, HashCost());
    if (!hash.ok()) Fail(hash.code(), hash.message());
    return hash.take();
  }

  // The same key gives the same player every time, while the key itself is not stored: "k-" and
  // the first 32 characters of its hash.
  static std::string PlayerOfKey(const std::string& key) {
    return "k-" + cloud::HashToken(key).substr(0, 32);
  }

  // Checking and marking happen in one UPDATE, so of two requests with the same code just one gets
  // the row back. The callers run it outside a transaction, which means the code is spent even if
  // a later step of theirs fails.
  std::string ConsumeGameCode(const std::string& code) {
    if (code.empty()) Fail(EC::kInvalidCredential, "empty server code");
    auto r = db().Exec(
        "UPDATE game_codes SET used = true WHERE code_hash = $1 AND NOT used AND expires_ms > $2 RETURNING player_id",
        {cloud::HashToken(code), now()});
    if (r.empty()) Fail(EC::kInvalidCredential, "invalid or used server code");
    return r.text(0, 0);
  }

  // The account a sign-in credential names (game-service accounts are made on first use).
  std::string CredentialUid(const Json& cred, bool create) {
    const std::string provider = Str(cred, "provider");
    if (provider == cloud::kEmailProviderId) return CheckPassword(Str(cred, "email"), Str(cred, "password"));
    if (provider != cloud::kGameServiceProviderId) Fail(EC::kInvalidCredential, "unknown provider " + provider);
    const std::string player = ConsumeGameCode(Str(cred, "code"));
    auto uid = UidByProvider(cloud::kGameServiceProviderId, player);
    if (uid) return *uid;
    // Reauthenticate passes create as false: an unknown player must not open a new account there,
    // it simply is not the caller.
    if (!create) Fail(EC::kUserMismatch, "the credential belongs to another account");
    // The account and its provider row are stored together. An account without that row could not
    // be found by the next sign-in of the same player.
    pg::Tx tx(db());
    std::string made = CreateAccount(std::nullopt, std::nullopt, false);
    AddProvider(made, cloud::kGameServiceProviderId, player);
    tx.Commit();
    return made;
  }

  std::string ActionLink(const std::string& kind, const std::string& token) const {
    return s.public_url_ + "/v1/auth/action?mode=" + kind + "&code=" + token;
  }

  void SendMail(const std::string& uid, const std::string& email, const std::string& kind, int64_t ttl) {
    // Counted per account, so verification and reset mails draw on the same allowance.
    const std::string key = "mail:" + uid;
    if (AddressLimited(key, o().mail_max_per_window, o().mail_window_ms))
      Fail(EC::kTooManyRequests, "Too many mails requested. Try again later.");
    // action_tokens gets just the hash of this token. The token itself travels in the link, which
    // the outbox row holds twice, in its body and in its link column.
    const std::string token = cloud::RandomHex(32);
    const bool verify = kind == cloud::local::kMailVerifyEmail;
    const std::string link = ActionLink(kind, token);
    const std::string subject = verify ? "Verify your e-mail for Lumavex" : "Reset your Lumavex password";
    const std::string text = (verify ? "Follow the link to verify this address:\n"
                                     : "Follow the link to choose a new password. If you did not ask for this, "
                                       "ignore this mail:\n") +
                             link + "\n";
    // One transaction for the token, the mail and the attempt: otherwise a mail could go out with
    // a link that has no token behind it, or earlier links could be voided without a new one.
    pg::Tx tx(db());
    // A new mail of a kind makes the earlier links of that kind useless.
    db().Exec("UPDATE action_tokens SET used = true WHERE uid = $1 AND kind = $2", {uid, kind});
    db().Exec("INSERT INTO action_tokens(token_hash, uid, kind, email, expires_ms) VALUES($1, $2, $3, $4, $5)",
              {cloud::HashToken(token), uid, kind, cloud::LowerAscii(email), now() + ttl});
    db().Exec("INSERT INTO mail_outbox(ts_ms, to_addr, kind, subject, body, link) VALUES($1, $2, $3, $4, $5, $6)",
              {now(), cloud::LowerAscii(email), kind, subject, text, link});
    RecordAttempt(key);
    tx.Commit();
    LogInfo(kTag, "mail queued: " + kind);
    // Called after the commit, so that whatever the hook wakes can already see the new outbox row.
    if (s.mail_hook_) s.mail_hook_();
  }

  // Ends sessions of uid (all but keep) here and on every server's push connections.
  void RevokeSessions(const std::string& uid, int64_t keep) {
    // A keep of 0 ends every session of the account, because bigserial ids start at 1.
    db().Exec("DELETE FROM sessions WHERE uid = $1 AND id <> $2", {uid, keep});
    // pg_notify is delivered at commit and dropped on rollback, so listeners do not hear of a
    // revocation that did not happen. Unlike the NOTIFY statement, the function accepts
    // parameters.
    db().Exec("SELECT pg_notify($1, $2)", {kAuthChannel, Json{{"uid", uid}, {"keep", keep}}.dump()});
  }

  // auth_time_ms is set by a sign-in and by Reauthenticate but not by Refresh, so a long-lived
  // session does not count as recent.
  bool RecentlySignedIn(const Caller& c) { return now() - c.auth_time_ms <= o().recent_login_ms; }

  // ---- realtime ----

  // What the rules need to know of the writer, read from the store.
  cloud::WriterFacts Facts(const std::string& uid) {
    cloud::WriterFacts f;
    f.uid = uid;
    if (uid.empty()) return f;
    // Tree values are stored as JSON text, so the uid is compared with its quotes: u1 is looked up
    // as "\"u1\"". The path bounds repeat the condition of the index rt_nodes_account_codes,
    // without which PostgreSQL could not use it.
    auto r = db().Exec(
        "SELECT path FROM rt_nodes WHERE path >= 'AccountCodes/' AND path < 'AccountCodes0' AND value = $1",
        {Json(uid).dump()});
    for (int i = 0; i < r.size(); ++i) {
      auto keys = cloud::SplitPath(r.text(i, 0));
      if (keys && keys->size() == 2) f.claimed_ids.push_back((*keys)[1]);
    }
    auto name = ReadTree(db(), AccessRules::ProfileNamePath(uid));
    if (name && name->is_string()) f.username = name->get<std::string>();
    return f;
  }

  // Inside the caller's transaction: checks claims against the values they
  // replace, releases an account's earlier claim when it makes a new one, and
  // checks the profile's player ID the writes leave. Returns the notices.
  std::vector<std::string> ApplyChecked(std::vector<TreeWrite> writes, const std::string& uid,
                                        const std::vector<std::optional<Json>>* old_values = nullptr) {
    const cloud::WriterFacts facts = Facts(uid);
    bool touches_id = false;
    std::vector<TreeWrite> released;
    for (const auto& w : writes) {
      if (!IsClaim(w.keys)) continue;
      // An account holds one claim: if it has A and now writes B, the deletion of A joins the same
      // write.
      for (const auto& id : facts.claimed_ids)
        if (id != w.keys[1]) released.push_back({{"AccountCodes", id}, std::nullopt});
    }
    std::vector<TreeWrite> all = writes;
    all.insert(all.end(), released.begin(), released.end());
    // Computed from the released claims as well, so that their shards are locked and counted along
    // with the rest.
    auto shards = ShardsOf(all);
    if (!shards) Fail(EC::kPermissionDenied, "permission denied: a path above an account");
    // The locks come before the old values are read, so the value a claim is judged against cannot
    // change before the write.
    auto seqs = LockShards(db(), *shards);
    for (size_t i = 0; i < writes.size(); ++i) {
      const auto& w = writes[i];
      std::optional<Json> old;
      // old_values runs parallel to writes, index by index. Without it, just claims have their old
      // value read, which saves a query for each of the other paths.
      if (old_values) old = (*old_values)[i];
      else if (IsClaim(w.keys)) old = ReadTree(db(), w.keys);
      cloud::Verdict v = AccessRules::CheckTreeWrite(w.keys, old, w.value, facts);
      if (!v.ok()) Fail(EC::kPermissionDenied, v.refused);
      touches_id = touches_id || IsClaim(w.keys) || AccessRules::TouchesPlayerId(w.keys, uid);
    }
    auto notices = ApplyTreeWrites(db(), all, *shards, &seqs);
    if (touches_id) {
      // Judges the tree as it stands after the writes. Facts is read again because the writes may
      // have added or released a claim. A refusal throws, and the caller's Tx then rolls the
      // writes back.
      cloud::Verdict v = AccessRules::CheckPlayerId(ReadTree(db(), AccessRules::PlayerIdPath(uid)), Facts(uid));
      if (!v.ok()) Fail(EC::kPermissionDenied, v.refused);
    }
    return notices;
  }

  // (keys, value) pairs as given; nullptr deletes.
  void WriteTree(const std::vector<std::pair<Keys, const Json*>>& raw) {
    const Caller& who = Who();
    const int64_t t = now();  // one server time for every placeholder of the call
    std::vector<TreeWrite> writes;
    bool careful = false;
    for (const auto& [keys, value] : raw) {
      TreeWrite w{keys, std::nullopt};
      if (value) w.value = CanonOrFail(*value, keys.size(), t);
      writes.push_back(std::move(w));
    }
    // A first pass that needs no query: ordinary writes are judged by path, value and uid alone.
    // Claims and writes to the player ID set careful, and are then judged in ApplyChecked with the
    // full facts under the locks.
    for (const auto& w : writes) {
      const bool claim = IsClaim(w.keys);
      careful = careful || claim || AccessRules::TouchesPlayerId(w.keys, who.uid);
      if (claim) continue;  // judged by the value it replaces, under the lock
      cloud::Verdict v = AccessRules::CheckTreeWrite(w.keys, std::nullopt, w.value, cloud::WriterFacts{who.uid, {}, {}});
      if (!v.ok()) Fail(EC::kPermissionDenied, v.refused);
    }
    auto shards = ShardsOf(writes);
    if (!shards) Fail(EC::kPermissionDenied, "permission denied: a path above an account");
    // Placed after the rule checks, so a call they refuse does not use up the writer's allowance.
    LimitWrites();
    if (!careful) {
      s.hub_.Announce(ApplyTreeWrites(db(), writes, *shards, nullptr));  // one statement, its own transaction
      return;
    }
    pg::Tx tx(db());
    auto notices = ApplyChecked(std::move(writes), who.uid);
    tx.Commit();
    // Follows the commit, since subscribers must not be told of changes that could still be rolled
    // back.
    s.hub_.Announce(std::move(notices));
  }

  Keys PathOrFail(const std::string& path) {
    auto keys = cloud::SplitPath(path);
    if (!keys) Fail(EC::kInvalidArgument, "invalid path " + path);
    return *keys;
  }

  HttpResponse RtGet() {
    Keys keys = PathOrFail(Str(body, "path"));
    // This check knows the path alone and spares the read when the path is off limits; the one
    // further down also needs the value that was read.
    if (!AccessRules::CanReadTree(keys, Who().uid)) Fail(EC::kPermissionDenied, "permission denied: " + Str(body, "path"));
    auto v = ReadTree(db(), keys);
    // Another account's player-ID claim is not shown.
    if (!AccessRules::CanSeeTree(keys, Who().uid, v)) Fail(EC::kPermissionDenied, "permission denied: " + Str(body, "path"));
    if (!v) return JsonResponse({{"none", true}});
    return JsonResponse({{"value", cloud::ToClientForm(*v)}});
  }

  HttpResponse RtSet() {
    Keys keys = PathOrFail(Str(body, "path"));
    // A missing "value" and an explicit null both end up as a deletion.
    const Json value = body.contains("value") ? body["value"] : Json();
    WriteTree({{keys, value.is_null() ? nullptr : &value}});
    return JsonResponse({{"ok", true}});
  }

  HttpResponse RtUpdate() {
    Keys base = PathOrFail(Str(body, "base"));
    auto it = body.find("children");
    if (it == body.end() || !it->is_object()) Fail(EC::kInvalidArgument, "\"children\" must be a map");
    std::vector<std::pair<Keys, const Json*>> writes;
    for (auto c = it->begin(); c != it->end(); ++c) {
      auto ck = cloud::SplitPath(c.key());
      // An empty child path would name the base itself and overlap with its siblings, so it is
      // refused.
      if (!ck || ck->empty()) Fail(EC::kInvalidArgument, "invalid child path \"" + c.key() + "\"");
      Keys full = base;
      full.insert(full.end(), ck->begin(), ck->end());
      // The pointers lead into body, which stays unchanged until the writes are done.
      writes.emplace_back(std::move(full), c.value().is_null() ? nullptr : &c.value());
    }
    std::vector<const Keys*> sorted;
    for (auto& w : writes) sorted.push_back(&w.first);
    // Sorting puts a path directly before the paths below it, so comparing neighbours is enough:
    // "a/b", "c", "a" sorts to "a", "a/b", "c", and the first pair overlaps. Without the check,
    // the result would depend on the order of the writes. The pointers stay valid because writes
    // no longer grows.
    std::sort(sorted.begin(), sorted.end(), [](const Keys* x, const Keys* y) { return *x < *y; });
    for (size_t i = 1; i < sorted.size(); ++i)
      if (cloud::IsPrefix(*sorted[i - 1], *sorted[i]))
        Fail(EC::kInvalidArgument, "overlapping paths in one update: " + cloud::JoinPath(*sorted[i - 1]) + " and " +
                                       cloud::JoinPath(*sorted[i]));
    WriteTree(writes);
    return JsonResponse({{"ok", true}});
  }

  // Compare-and-set: the write happens only if the value is still the one the
  // client's function was shown; otherwise the current value goes back.
  HttpResponse RtTransaction() {
    Keys keys = PathOrFail(Str(body, "path"));
    if (keys.empty()) Fail(EC::kInvalidArgument, "invalid path");
    const Caller& who = Who();
    if (!AccessRules::CanReadTree(keys, who.uid)) Fail(EC::kPermissionDenied, "permission denied: " + Str(body, "path"));
    auto shard = ShardOf(keys);
    if (!shard) Fail(EC::kPermissionDenied, "permission denied: " + Str(body, "path"));
    const int64_t t = now();
    std::optional<Json> expect;
    // The expected value goes through the same normal form as stored values; otherwise two
    // spellings of one value would compare as different and the client could retry for ever.
    if (body.contains("expect") && !body["expect"].is_null()) expect = CanonOrFail(body["expect"], keys.size(), t);
    std::optional<Json> next;
    if (body.contains("value") && !body["value"].is_null()) next = CanonOrFail(body["value"], keys.size(), t);
    LimitWrites();
    for (int attempt = 0;; ++attempt) {
      try {
        pg::Tx tx(db());
        // Taken before the read, so that no other writer of this shard can slip in between the
        // comparison and the write.
        LockShards(db(), {*shard});
        auto cur = ReadTree(db(), keys);
        if (!AccessRules::CanSeeTree(keys, who.uid, cur))
          Fail(EC::kPermissionDenied, "permission denied: " + Str(body, "path"));
        auto shown = [](const std::optional<Json>& v) { return v ? cloud::ToClientForm(*v) : Json(); };
        // If the client expected 5 and 7 is stored, it gets 7 back to run its function on again.
        // Returning here rolls the transaction back, with nothing written.
        if (cur != expect) return JsonResponse({{"committed", false}, {"current", shown(cur)}});
        // The value would not change, so the write and its notices are skipped and the client is
        // still told it succeeded.
        if (next == cur) return JsonResponse({{"committed", true}, {"value", shown(cur)}});
        // Hands on the value already read under the lock, so ApplyChecked does not read it a
        // second time.
        const std::vector<std::optional<Json>> olds{cur};
        auto notices = ApplyChecked({{keys, next}}, who.uid, &olds);
        tx.Commit();
        s.hub_.Announce(std::move(notices));
        return JsonResponse({{"committed", true}, {"value", shown(next)}});
      } catch (const pg::Error& e) {
        // A serialization failure or deadlock is tried again, up to three times in all. A lost
        // connection is not, because each attempt would use the same leased connection. The Tx has
        // already been rolled back when the catch runs.
        if (!e.transient() || e.connection_lost() || attempt + 1 >= kTreeTxAttempts) throw;
      }
    }
  }

  // ---- documents ----

  HttpResponse DocGet() {
    const std::string path = Str(body, "path");
    auto keys = DocPath(path);
    if (!keys) Fail(EC::kInvalidArgument, "invalid document path " + path);
    if (!AccessRules::CanReadDoc(*keys, Who().uid)) Fail(EC::kPermissionDenied, "permission denied: " + path);
    auto r = db().Exec("SELECT data, version FROM docs WHERE path = $1", {cloud::JoinPath(*keys)});
    if (r.empty()) return JsonResponse({{"none", true}});
    // Parses without exceptions; stored text that is not valid JSON is shown as an empty document.
    Json data = Json::parse(r.text(0, 0), nullptr, false);
    if (data.is_discarded()) data = Json::object();
    // A client sends this version back in "reads" when it commits, and DocCommit compares it with
    // the stored one.
    return JsonResponse({{"data", data}, {"version", r.i64(0, 1)}});
  }

  struct CommitOp {
    cloud::WriteOp::Kind kind;
    std::string path;
    Keys keys;
    // Points into the request body; null for a delete that carries no data.
    const Json* data;
  };
  struct CommitRequest {
    std::vector<CommitOp> ops;
    std::vector<std::pair<std::string, int64_t>> reads;  // path, version read
    // A set, so a document that is both read and written is locked once.
    std::set<std::string> lock_paths;
  };

  // The commit's writes and reads, each path checked against the rules.
  CommitRequest ReadCommit(const Caller& who) {
    auto ops = body.find("ops");
    if (ops == body.end() || !ops->is_array()) Fail(EC::kInvalidArgument, "\"ops\" must be a list");
    CommitRequest c;
    std::vector<CommitOp>& list = c.ops;
    std::set<std::string>& lock_paths = c.lock_paths;
    for (const auto& op : *ops) {
      if (!op.is_object()) Fail(EC::kInvalidArgument, "a write must be a map");
      const int kind = op.value("kind", 0);
      // Checked before the cast, which would otherwise produce an enum value that no branch
      // expects.
      if (kind < 0 || kind > 2) Fail(EC::kInvalidArgument, "unknown write kind");
      const std::string path = Str(op, "path");
      auto keys = DocPath(path);
      if (!keys) Fail(EC::kInvalidArgument, "invalid document path " + path);
      const auto k = static_cast<cloud::WriteOp::Kind>(kind);
      auto d = op.find("data");
      if (k != cloud::WriteOp::Kind::Delete && (d == op.end() || !d->is_object()))
        Fail(EC::kInvalidArgument, "document data must be a map");
      // Applies to a delete too when it brings data along, though that data is not used.
      if (d != op.end())
        if (cloud::Done checked = cloud::CheckValue(*d, keys->size()); !checked.ok()) Fail(EC::kInvalidArgument, checked.message());
      if (!AccessRules::CanWriteDoc(*keys, who.uid)) Fail(EC::kPermissionDenied, "permission denied: " + path);
      list.push_back({k, cloud::JoinPath(*keys), *keys, d == op.end() ? nullptr : &*d});
      lock_paths.insert(list.back().path);
    }
    auto& reads = c.reads;
    if (auto rd = body.find("reads"); rd != body.end()) {
      if (!rd->is_array()) Fail(EC::kInvalidArgument, "\"reads\" must be a list");
      for (const auto& r : *rd) {
        const std::string path = Str(r, "path");
        auto keys = DocPath(path);
        if (!keys) Fail(EC::kInvalidArgument, "invalid document path " + path);
        if (!AccessRules::CanReadDoc(*keys, who.uid)) Fail(EC::kPermissionDenied, "permission denied: " + path);
        // A missing version counts as 0, which in DocCommit means that the document must not
        // exist.
        reads.emplace_back(cloud::JoinPath(*keys), r.value("version", int64_t{0}));
        lock_paths.insert(reads.back().first);
      }
    }
    return c;
  }

  // The documents as the commit leaves them: stored or deleted.
  void StoreDocs(const std::map<std::string, const CommitOp*>& written,
                 std::map<std::string, std::optional<Json>>& state) {
    // Works on the final state, so several writes to one document in a commit end in one row
    // change.
    Json upserts = Json::object(), deletes = Json::array();
    for (const auto& [path, op] : written) {
      const auto& doc = state[path];
      if (!doc) {
        deletes.push_back(path);
        continue;
      }
      auto owner = DocOwner(op->keys);
      // The stored version comes from one sequence shared by all documents. A document that is
      // deleted and created again therefore does not get back a number some client may still
      // remember, as a counter starting afresh would allow.
      upserts[path] = {{"o", owner ? Json(*owner) : Json()}, {"d", doc->dump()}};
    }
    if (!upserts.empty())
      db().Exec("INSERT INTO docs(path, owner, data, version) "
                "SELECT key, value->>'o', value->>'d', nextval('doc_versions') FROM json_each($1::json) "
                "ON CONFLICT (path) DO UPDATE SET data = excluded.data, version = excluded.version, owner = excluded.owner",
                {upserts.dump()});
    if (!deletes.empty())
      db().Exec("DELETE FROM docs WHERE path IN (SELECT json_array_elements_text($1::json))", {deletes.dump()});
  }

  // Writes applied in order, all or none; with "reads", only if none of the
  // documents read changed since (a transaction's commit).
  HttpResponse DocCommit() {
    const Caller& who = Who();
    CommitRequest c = ReadCommit(who);
    const std::vector<CommitOp>& list = c.ops;
    const auto& reads = c.reads;
    const std::set<std::string>& lock_paths = c.lock_paths;
    LimitWrites();
    const int64_t t = now();
    // Opened after the request has been validated, so a malformed commit takes no locks. The
    // advisory locks below end with this transaction.
    pg::Tx tx(db());
    Json lock = Json::array();
    for (const auto& p : lock_paths) lock.push_back(p);
    // Per-document locks, taken in one order, also cover documents that do not exist yet.
    db().Exec("SELECT pg_advisory_xact_lock(hashtextextended(p, 7)) FROM "
              "(SELECT json_array_elements_text($1::json) AS p ORDER BY 1) s",
              {lock.dump()});
    // Everything this commit touches, read once.
    std::map<std::string, std::optional<Json>> state;
    std::map<std::string, int64_t> versions;
    auto cur = db().Exec("SELECT path, data, version FROM docs WHERE path IN (SELECT json_array_elements_text($1::json))",
                         {lock.dump()});
    for (int i = 0; i < cur.size(); ++i) {
      Json d = Json::parse(cur.text(i, 1), nullptr, false);
      // Documents that do not exist get no entry in state or versions.
      state[cur.text(i, 0)] = d.is_discarded() ? Json::object() : d;
      versions[cur.text(i, 0)] = cur.i64(i, 2);
    }
    for (const auto& [path, version] : reads) {
      // A client that read version 12 is refused once the document is at 15. A missing document
      // counts as version 0, so a read that found nothing also fails if the document has been
      // created since.
      auto v = versions.find(path);
      if ((v == versions.end() ? 0 : v->second) != version) Fail(EC::kAborted, "contention: " + path + " changed");
    }
    std::map<std::string, const CommitOp*> written;
    std::optional<cloud::WriterFacts> facts;
    for (const auto& op : list) {
      // Each write sees the outcome of the earlier ones: storing {"a":1} and then merging {"b":2}
      // leaves {"a":1,"b":2}. For a new document this creates an empty entry.
      auto& doc = state[op.path];
      written[op.path] = &op;
      if (op.kind == cloud::WriteOp::Kind::Delete) {
        doc.reset();
        continue;
      }
      Json data = *op.data;
      // All placeholders in the commit get the same time, and they are resolved before the merge
      // so that the rules see real values.
      cloud::ResolveServerTime(&data, t);
      if (op.kind == cloud::WriteOp::Kind::Merge) {
        // Merging into a document that is missing, or that was deleted earlier in this commit,
        // starts from an empty map.
        Json base = doc ? *doc : Json::object();
        cloud::MergeInto(base, data);
        data = std::move(base);
      }
      // Every document is checked as it will be stored.
      if (!facts) facts = Facts(who.uid);
      // The facts are read on the first write that is not a delete and then reused, so a commit of
      // deletes alone saves those queries.
      cloud::Verdict v = AccessRules::CheckDocument(op.keys, data, *facts);
      if (!v.ok()) Fail(EC::kPermissionDenied, v.refused);
      doc = std::move(data);
    }
    StoreDocs(written, state);
    tx.Commit();
    return JsonResponse({{"ok", true}});
  }

  // ---- account deletion ----

  void DeleteAccountData(const std::string& uid) {
    pg::Tx tx(db());
    std::vector<TreeWrite> writes{{{"Lx_Users", uid}, std::nullopt}, {{"Users_lumavex", uid}, std::nullopt}};
    // Collects the claims pointing to this account, so that its player IDs become free along with
    // its two subtrees.
    auto codes = db().Exec(
        "SELECT path FROM rt_nodes WHERE path >= 'AccountCodes/' AND path < 'AccountCodes0' AND value = $1",
        {Json(uid).dump()});
    for (int i = 0; i < codes.size(); ++i) {
      auto keys = cloud::SplitPath(codes.text(i, 0));
      if (keys && keys->size() == 2) writes.push_back({*keys, std::nullopt});
    }
    auto shards = *ShardsOf(writes);
    auto seqs = LockShards(db(), shards);
    auto notices = ApplyTreeWrites(db(), writes, shards, &seqs);
    // Finds documents by the owner column that StoreDocs fills from DocOwner; documents without an
    // owner stay.
    db().Exec("DELETE FROM docs WHERE owner = $1", {uid});
    db().Exec("DELETE FROM accounts WHERE uid = $1", {uid});  // sessions, providers, tokens go with it
    // With keep 0, every session of the account is dropped from the token caches of the servers
    // that listen.
    db().Exec("SELECT pg_notify($1, $2)", {kAuthChannel, Json{{"uid", uid}, {"keep", 0}}.dump()});
    tx.Commit();
    s.hub_.Announce(std::move(notices));
  }

  // ---- routes ----

  HttpResponse Anonymous() {
    Limit("signup", req.peer, o().rate_signups_per_ip);
    // Account and session are committed together, so a failure cannot leave behind an anonymous
    // account that nobody holds a token for.
    pg::Tx tx(db());
    std::string uid = CreateAccount(std::nullopt, std::nullopt, true);
    auto resp = SignedInAs(uid);
    tx.Commit();
    return resp;
  }

  HttpResponse SignUp() {
    Limit("signup", req.peer, o().rate_signups_per_ip);
    const std::string email = Str(body, "email"), password = Str(body, "password");
    if (!cloud::LooksLikeEmail(email)) Fail(EC::kInvalidEmail, "The email address is badly formatted.");
    const std::string hash = HashNewPassword(password);
    pg::Tx tx(db());
    // Gives the clear message in the usual case. If two sign-ups race, the UNIQUE constraint on
    // email still lets just one of them through.
    if (UidByEmail(email)) Fail(EC::kEmailAlreadyInUse, "The email address is already in use by another account.");
    std::string uid = CreateAccount(cloud::LowerAscii(email), hash, false);
    AddProvider(uid, cloud::kEmailProviderId, cloud::LowerAscii(email));
    auto resp = SignedInAs(uid);
    tx.Commit();
    return resp;
  }

  HttpResponse SignIn() {
    Limit("signin", req.peer, o().rate_signins_per_ip);
    return SignedInAs(CheckPassword(Str(body, "email"), Str(body, "password")));
  }

  HttpResponse SignInWithCredential() {
    Limit("signin", req.peer, o().rate_signins_per_ip);
    // create is true: a game-service player seen for the first time gets an account here.
    return SignedInAs(CredentialUid(body, true));
  }

  HttpResponse Refresh() {
    Limit("signin", req.peer, o().rate_signins_per_ip);
    const std::string token = Str(body, "refresh_token");
    if (token.empty()) Fail(EC::kNotSignedIn, "no refresh token");
    const std::string hash = cloud::HashToken(token);
    pg::Tx tx(db());
    // The row lock makes two refreshes with one token run in turn. Once the first has replaced the
    // hash, the second finds no row here and ends up in the branch for reused tokens.
    auto r = db().Exec("SELECT id, uid, refresh_expires_ms, auth_time_ms FROM sessions WHERE refresh_hash = $1 FOR UPDATE",
                       {hash});
    if (r.empty()) {
      // An exchanged token used again: someone else holds it; end that session.
      auto old = db().Exec("SELECT session_id FROM retired_refresh WHERE hash = $1", {hash});
      if (!old.empty()) {
        const int64_t sid = old.i64(0, 0);
        db().Exec("DELETE FROM sessions WHERE id = $1", {sid});
        db().Exec("SELECT pg_notify($1, $2)", {kAuthChannel, Json{{"session", sid}}.dump()});
        // Must come before Fail, because Fail throws and the Tx would then roll back the deletion
        // and the notice. The expired session below is committed first for the same reason.
        tx.Commit();
        LogInfo(kTag, "refresh token reused: session ended");
      }
      Fail(EC::kNotSignedIn, "the session has ended");
    }
    const int64_t sid = r.i64(0, 0);
    const std::string uid = r.text(0, 1);
    if (r.i64(0, 2) <= now()) {
      db().Exec("DELETE FROM sessions WHERE id = $1", {sid});
      tx.Commit();
      Fail(EC::kNotSignedIn, "the session has expired");
    }
    const std::string access = cloud::RandomHex(32), refresh = cloud::RandomHex(32);
    // Both tokens are replaced in the existing row, so the session keeps its id. auth_time_ms is
    // left alone: refreshing is no proof that the user signed in again.
    db().Exec("UPDATE sessions SET access_hash = $1, access_expires_ms = $2, refresh_hash = $3, "
              "refresh_expires_ms = $4 WHERE id = $5",
              {cloud::HashToken(access), now() + o().access_ttl_ms, cloud::HashToken(refresh),
               now() + o().refresh_ttl_ms, sid});
    db().Exec("INSERT INTO retired_refresh(hash, session_id, retired_ms) VALUES($1, $2, $3) ON CONFLICT DO NOTHING",
              {hash, sid, now()});
    // A token retired longer ago than a refresh token lives would have expired by now anyway, so
    // its hash is no longer needed to detect reuse.
    db().Exec("DELETE FROM retired_refresh WHERE retired_ms < $1", {now() - o().refresh_ttl_ms});
    auto user = LoadUser(uid);
    tx.Commit();
    if (!user) Fail(EC::kNotSignedIn, "the account no longer exists");
    return JsonResponse({{"user", *user},
                         {"session",
                          {{"access_token", access}, {"refresh_token", refresh}, {"expires_in_ms", o().access_ttl_ms}}}});
  }

  HttpResponse SignOut() {
    const Caller& c = SignedIn();
    db().Exec("DELETE FROM sessions WHERE id = $1", {c.session_id});
    // Other servers may still have this token in their cache; the notice makes them drop it before
    // it ages out.
    db().Exec("SELECT pg_notify($1, $2)", {kAuthChannel, Json{{"session", c.session_id}}.dump()});
    return JsonResponse({{"ok", true}});
  }

  HttpResponse Me() {
    const Caller& c = SignedIn();
    auto user = LoadUser(c.uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    return JsonResponse({{"user", *user}});
  }

  HttpResponse SendVerification() {
    const Caller& c = SignedIn();
    auto user = LoadUser(c.uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    const std::string email = (*user)["email"].get<std::string>();
    // LoadUser turns a missing address into empty text, as anonymous and game-service accounts
    // have none.
    if (email.empty()) Fail(EC::kInvalidArgument, "the account has no e-mail address");
    SendMail(c.uid, email, cloud::local::kMailVerifyEmail, o().verify_token_ttl_ms);
    return JsonResponse({{"ok", true}});
  }

  HttpResponse SendReset() {
    Limit("signin", req.peer, o().rate_signins_per_ip);
    const std::string email = Str(body, "email");
    if (!cloud::LooksLikeEmail(email)) Fail(EC::kInvalidEmail, "The email address is badly formatted.");
    // An address without an account answers as any other: nothing is sent.
    auto uid = UidByEmail(email);
    if (uid) SendMail(*uid, email, cloud::local::kMailResetPassword, o().reset_token_ttl_ms);
    return JsonResponse({{"ok", true}});
  }

  HttpResponse Reauthenticate() {
    Limit("signin", req.peer, o().rate_signins_per_ip);
    const Caller c = SignedIn();
    // A valid credential is not enough; it has to name the account that is signed in.
    if (CredentialUid(body, false) != c.uid) Fail(EC::kUserMismatch, "the credential belongs to another account");
    // Marks this session alone as recent; other sessions of the account keep their older sign-in
    // time.
    db().Exec("UPDATE sessions SET auth_time_ms = $1 WHERE id = $2", {now(), c.session_id});
    s.OnRevoked(Json{{"session", c.session_id}});  // drop the cached copy with the old sign-in time
    return JsonResponse({{"ok", true}});
  }

  HttpResponse UpdatePassword() {
    const Caller c = SignedIn();
    auto user = LoadUser(c.uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    const auto& p = (*user)["providers"];
    if (std::find(p.begin(), p.end(), Json(cloud::kEmailProviderId)) == p.end())
      Fail(EC::kNoSuchProvider, "the account has no password");
    if (!RecentlySignedIn(c)) Fail(EC::kRequiresRecentLogin, "This operation requires a recent sign-in.");
    // Hashed before the transaction begins, so the slow step holds no row lock.
    const std::string hash = HashNewPassword(Str(body, "new_password"));
    pg::Tx tx(db());
    db().Exec("UPDATE accounts SET pw_hash = $1 WHERE uid = $2", {hash, c.uid});
    // Other devices signed in with the old password are signed out, and no mail link works any more.
    RevokeSessions(c.uid, c.session_id);
    db().Exec("UPDATE action_tokens SET used = true WHERE uid = $1", {c.uid});
    tx.Commit();
    return JsonResponse({{"ok", true}});
  }

  HttpResponse Link() {
    const Caller c = SignedIn();
    auto user = LoadUser(c.uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    const std::string provider = Str(body, "provider");
    const auto& p = (*user)["providers"];
    if (std::find(p.begin(), p.end(), Json(provider)) != p.end())
      Fail(EC::kProviderAlreadyLinked, "the account is already linked with " + provider);
    if (provider == cloud::kEmailProviderId) {
      const std::string email = Str(body, "email");
      if (!cloud::LooksLikeEmail(email)) Fail(EC::kInvalidEmail, "The email address is badly formatted.");
      const std::string hash = HashNewPassword(Str(body, "password"));
      pg::Tx tx(db());
      if (UidByEmail(email)) Fail(EC::kEmailAlreadyInUse, "The email address is already in use by another account.");
      // The uid stays the same, so an anonymous player keeps the data stored under it. The address
      // starts out unverified.
      db().Exec("UPDATE accounts SET email = $1, pw_hash = $2, anonymous = false, email_verified = false WHERE uid = $3",
                {cloud::LowerAscii(email), hash, c.uid});
      AddProvider(c.uid, cloud::kEmailProviderId, cloud::LowerAscii(email));
      tx.Commit();
    } else if (provider == cloud::kGameServiceProviderId) {
      const std::string player = ConsumeGameCode(Str(body, "code"));
      pg::Tx tx(db());
      if (UidByProvider(cloud::kGameServiceProviderId, player))
        Fail(EC::kCredentialAlreadyInUse, "the game-service player is linked to another account");
      AddProvider(c.uid, cloud::kGameServiceProviderId, player);
      // With a linked player there is a way to sign in again, so the account is no longer
      // anonymous.
      db().Exec("UPDATE accounts SET anonymous = false WHERE uid = $1", {c.uid});
      tx.Commit();
    } else {
      Fail(EC::kInvalidCredential, "unknown provider " + provider);
    }
    // Read again after the commit, so that the reply shows the new provider list.
    return JsonResponse({{"user", *LoadUser(c.uid)}});
  }

  HttpResponse Unlink() {
    const Caller c = SignedIn();
    auto user = LoadUser(c.uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    const std::string provider = Str(body, "provider");
    const auto& p = (*user)["providers"];
    if (cloud::IsServiceProviderId(provider) || std::find(p.begin(), p.end(), Json(provider)) == p.end())
      Fail(EC::kNoSuchProvider, "the account is not linked with " + provider);
    // The list includes the service's own id, so two entries mean one real sign-in method. An
    // account with e-mail and game service has three and may drop one.
    if (p.size() <= 2) Fail(EC::kInvalidArgument, "an account keeps at least one sign-in method");
    pg::Tx tx(db());
    db().Exec("DELETE FROM account_providers WHERE uid = $1 AND provider_id = $2", {c.uid, provider});
    // Clears the address and the hash as well: the old password stops working, and the address
    // becomes free for another account.
    if (provider == cloud::kEmailProviderId)
      db().Exec("UPDATE accounts SET email = NULL, pw_hash = NULL, email_verified = false WHERE uid = $1", {c.uid});
    tx.Commit();
    return JsonResponse({{"user", *LoadUser(c.uid)}});
  }

  HttpResponse DeleteAccount() {
    const Caller c = SignedIn();
    auto user = LoadUser(c.uid);
    if (!user) Fail(EC::kUserNotFound, "the account no longer exists");
    // An anonymous account has no credential to sign in with again, so asking for a recent sign-in
    // would make it impossible to delete.
    if (!(*user)["anonymous"].get<bool>() && !RecentlySignedIn(c))
      Fail(EC::kRequiresRecentLogin, "This operation requires a recent sign-in.");
    DeleteAccountData(c.uid);
    return JsonResponse({{"ok", true}});
  }

  // A mail's link: verifies the address or sets a new password; once, and
  // only until it expires.
  Json FollowAction(const std::string& mode, const std::string& code, const std::string& new_password) {
    Limit("signin", req.peer, o().rate_signins_per_ip);
    std::string hash;
    // Done before the link is looked up: a password that is too weak fails here and leaves the
    // link unused, so the user can try again with it.
    if (mode == cloud::local::kMailResetPassword) hash = HashNewPassword(new_password);
    else if (mode != cloud::local::kMailVerifyEmail) Fail(EC::kInvalidActionCode, "unknown link mode");
    pg::Tx tx(db());
    // The row lock makes two uses of one link wait for each other, and the second then sees used
    // as true. Matching on kind keeps a verification link from resetting a password.
    auto r = db().Exec(
        "SELECT uid, email, expires_ms, used FROM action_tokens WHERE token_hash = $1 AND kind = $2 FOR UPDATE",
        {cloud::HashToken(code), mode});
    if (r.empty()) Fail(EC::kInvalidActionCode, "the link is not valid");
    const std::string uid = r.text(0, 0), email = r.text(0, 1);
    if (r.boolean(0, 3)) Fail(EC::kInvalidActionCode, "the link was already used");
    if (r.i64(0, 2) <= now()) Fail(EC::kExpiredActionCode, "the link has expired");
    db().Exec("UPDATE action_tokens SET used = true WHERE token_hash = $1", {cloud::HashToken(code)});
    // The address may have changed since the mail was sent.
    auto acc = db().Exec("SELECT 1 FROM accounts WHERE uid = $1 AND email = $2", {uid, email});
    if (acc.empty()) {
      // Committed although the request fails, so that the link stays used.
      tx.Commit();
      Fail(EC::kInvalidActionCode, "the account or its address has changed");
    }
    std::string done;
    if (mode == cloud::local::kMailVerifyEmail) {
      db().Exec("UPDATE accounts SET email_verified = true WHERE uid = $1", {uid});
      done = "verified";
    } else {
      db().Exec("UPDATE accounts SET pw_hash = $1 WHERE uid = $2", {hash, uid});
      // Every device signed in with the old password signs in again; every other link dies.
      RevokeSessions(uid, 0);
      db().Exec("UPDATE action_tokens SET used = true WHERE uid = $1", {uid});
      done = "password reset";
    }
    tx.Commit();
    return {{"ok", true}, {"result", done}};
  }

  HttpResponse ActionPage() {
    Json q = ParseForm(req.query);
    const std::string mode = q.value("mode", ""), code = q.value("code", "");
    HttpResponse r;
    r.content_type = "text/html; charset=utf-8";
    if (!IsHex(code)) {
      r.status = 400;
      r.body = HtmlPage("Lumavex", "<p>This link is not valid.</p>");
      return r;
    }
    // Opening a reset link just shows a form, and its code is spent when the form is posted. A
    // verification link takes effect as soon as it is opened.
    if (mode == cloud::local::kMailResetPassword) {
      r.body = HtmlPage("Choose a new Lumavex password",
                        "<form method=\"post\" action=\"/v1/auth/action\"><input type=\"hidden\" name=\"mode\" "
                        "value=\"resetPassword\"><input type=\"hidden\" name=\"code\" value=\"" + code +
                        "\"><p><input type=\"password\" name=\"new_password\" minlength=\"6\" required></p>"
                        "<p><button type=\"submit\">Set password</button></p></form>");
      return r;
    }
    try {
      FollowAction(mode, code, "");
      r.body = HtmlPage("Lumavex", "<p>Your e-mail address is verified. You can return to the game.</p>");
    } catch (const Failure& f) {
      // Catches refusals alone, to show them as a page. Database errors pass through to Handle and
      // are answered as JSON.
      r.status = StatusFor(f.code);
      r.body = HtmlPage("Lumavex", "<p>This link cannot be used: it was used already, has expired or is not valid.</p>");
    }
    return r;
  }

  HttpResponse Action() {
    Json in = body;
    const bool form = req.content_type.rfind("application/x-www-form-urlencoded", 0) == 0;
    // Handle leaves form posts to /v1/auth/action unparsed, so the fields are read from the raw
    // body here.
    if (form) in = ParseForm(req.body);
    const std::string mode = Str(in, "mode"), code = Str(in, "code");
    // JSON clients get JSON, and failures go to Handle. A form comes from a browser, so the rest
    // of the method answers with pages.
    if (!form) return JsonResponse(FollowAction(mode, code, Str(in, "new_password")));
    HttpResponse r;
    r.content_type = "text/html; charset=utf-8";
    try {
      FollowAction(mode, code, Str(in, "new_password"));
      r.body = HtmlPage("Lumavex", "<p>Your password is set. Sign in again in the game.</p>");
    } catch (const Failure& f) {
      r.status = StatusFor(f.code);
      // A weak password is reported separately because the link is still good at that point; for
      // the other failures, trying again does not help.
      r.body = HtmlPage("Lumavex", f.code == EC::kWeakPassword
                                       ? "<p>The password must be 6 characters long or more. Go back and try again.</p>"
                                       : "<p>This link cannot be used: it was used already, has expired or is not valid.</p>");
    }
    return r;
  }

  // ---- platform player, analytics, information ----

  HttpResponse GameCode() {
    LimitWrites();
    const std::string key = Str(body, "player_key");
    // The client makes up its own key, and the key is what identifies the player, so short ones
    // are refused; the upper bound limits what has to be hashed.
    if (key.size() < 32 || key.size() > 256) Fail(EC::kInvalidArgument, "invalid player key");
    const std::string code = cloud::RandomHex(24);
    // The client gets the code and the table its hash, which is what ConsumeGameCode looks up.
    db().Exec("INSERT INTO game_codes(code_hash, player_id, expires_ms) VALUES($1, $2, $3)",
              {cloud::HashToken(code), PlayerOfKey(key), now() + o().game_code_ttl_ms});
    // Codes are removed one lifetime after they expire, used or not, which keeps the table small
    // without a separate cleanup job.
    db().Exec("DELETE FROM game_codes WHERE expires_ms < $1", {now() - o().game_code_ttl_ms});
    return JsonResponse({{"code", code}});
  }

  HttpResponse GameProgress() {
    LimitWrites();
    const std::string key = Str(body, "player_key"), id = Str(body, "achievement_id");
    if (key.size() < 32 || key.size() > 256) Fail(EC::kInvalidArgument, "invalid player key");
    if (id.empty() || id.size() > 128) Fail(EC::kInvalidArgument, "invalid achievement id");
    auto pct = body.find("percent");
    if (pct == body.end() || !pct->is_number()) Fail(EC::kInvalidArgument, "\"percent\" must be a number");
    // Out-of-range values are pulled to the nearest bound and not refused: 130 counts as 100. With
    // 60 stored, a report of 40 leaves 60.
    const double v = std::clamp(pct->get<double>(), 0.0, 100.0);
    // Progress never goes back.
    db().Exec("INSERT INTO achievements(player_id, achievement_id, percent, updated_ms) VALUES($1, $2, $3, $4) "
              "ON CONFLICT (player_id, achievement_id) DO UPDATE SET percent = GREATEST(achievements.percent, "
              "excluded.percent), updated_ms = excluded.updated_ms",
              {PlayerOfKey(key), id, v, now()});
    return JsonResponse({{"ok", true}});
  }

  HttpResponse Analytics() {
    LimitWrites();
    auto entries = body.find("entries");
    if (entries == body.end() || !entries->is_array() || entries->size() > kMaxAnalyticsEntries)
      Fail(EC::kInvalidArgument, "\"entries\" must be a list of at most 100");
    const std::string uid = Who().uid;
    Json rows = Json::array();
    for (const auto& e : *entries) {
      const std::string kind = Str(e, "kind"), name = Str(e, "name");
      if (kind != "event" && kind != "user_property" && kind != "user_id") Fail(EC::kInvalidArgument, "unknown kind");
      if (name.empty() || name.size() > 100) Fail(EC::kInvalidArgument, "invalid name");
      // Stored as JSON text, so the type survives: the number 5 is kept as 5 and the text "5" with
      // its quotes. The size limit below applies to this encoded form.
      const std::string value = e.contains("value") ? e["value"].dump() : "null";
      if (value.size() > 4096) Fail(EC::kInvalidArgument, "value too large");
      rows.push_back({{"k", kind}, {"n", name}, {"v", value}, {"u", Str(e, "user_id").substr(0, 128)}});
    }
    // Reached only when each entry has passed its checks, so one bad entry means that none are
    // stored. The whole batch goes in as one statement with one timestamp.
    db().Exec("INSERT INTO analytics(ts_ms, uid, user_id, kind, name, value) "
              "SELECT $1, $2, r.u, r.k, r.n, r.v FROM json_to_recordset($3::json) AS r(k text, n text, v text, u text)",
              {now(), uid, rows.dump()});
    return JsonResponse({{"ok", true}});
  }

  HttpResponse ServerInfo() {
    // Reads without asking who is calling, so this endpoint also answers clients that have not
    // signed in.
    auto v = ReadTree(db(), {"ServerInfo"});
    if (!v) return JsonResponse({{"none", true}});
    return JsonResponse({{"value", cloud::ToClientForm(*v)}});
  }
};

// ---- Service ---------------------------------------------------------------------

Service::Service(const ServerOptions& opts, pg::Pool& pool, Hub& hub) : opts_(opts), pool_(pool), hub_(hub) {
  public_url_ = opts.public_url;
  // The listener captures this, so the Service has to exist for as long as the hub may call it.
  hub_.SetAuthListener([this](const Json& notice) { OnRevoked(notice); });
}

int64_t Service::NowMs() const {
  int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // The file is read on each call, so a test can move the clock while the server runs. A missing
  // file or one without a number leaves the real time.
  if (!opts_.test_clock_file.empty()) {
    std::ifstream in(opts_.test_clock_file);
    long long offset = 0;
    if (in >> offset) t += offset;
  }
  return t;
}

cloud::Result<Caller> Service::AuthenticateWith(pg::Conn& c, const std::string& authorization, bool fresh) {
  using RC = cloud::Result<Caller>;
  // No header is not an error: the caller comes back with an empty uid, and the rules decide what
  // such a request may do. A header that is present but wrong does fail.
  if (authorization.empty()) return RC::Ok(Caller{});
  const std::string prefix = "Bearer ";
  if (authorization.rfind(prefix, 0) != 0) return RC::Fail(EC::kNotSignedIn, "expected a bearer token");
  const std::string hash = cloud::HashToken(authorization.substr(prefix.size()));
  const int64_t now = NowMs();
  // Cached only while this process hears every revocation (the listener is up).
  if (!fresh && hub_.listening()) {
    // A cached entry is used if the token has not expired and was checked less than kAuthCacheMs
    // ago. The second condition limits how long a stale entry can live.
    std::lock_guard lock(auth_mu_);
    auto it = auth_cache_.find(hash);
    if (it != auth_cache_.end() && it->second.expires_ms > now && now - it->second.checked_ms < kAuthCacheMs)
      return RC::Ok(it->second.caller);
  }
  auto r = c.Exec("SELECT id, uid, access_expires_ms, auth_time_ms FROM sessions WHERE access_hash = $1", {hash});
  if (r.empty()) return RC::Fail(EC::kNotSignedIn, "the token is not valid");
  if (r.i64(0, 2) <= now) return RC::Fail(EC::kNotSignedIn, "the token has expired");
  Caller who{r.text(0, 1), r.i64(0, 0), r.i64(0, 3)};
  // An entry is added only under the same condition as it is used: without the listener,
  // revocations would pass this cache by.
  if (hub_.listening()) {
    std::lock_guard lock(auth_mu_);
    // Emptying the cache is a simple bound on its memory; the price is one query for each token
    // that is used again.
    if (auth_cache_.size() > 100000) auth_cache_.clear();
    auth_cache_[hash] = {who, r.i64(0, 2), now};
  }
  return RC::Ok(who);
}

// Handles two kinds of notice. {"uid":"u1","keep":7} drops u1's sessions except 7; {"session":5}
// drops session 5 alone. Absent fields read as empty or 0 and match nothing. A notice that is not
// a map empties the cache, since it does not say what was revoked.
void Service::OnRevoked(const Json& notice) {
  std::lock_guard lock(auth_mu_);
  if (!notice.is_object()) {
    auth_cache_.clear();
    return;
  }
  const std::string uid = notice.value("uid", "");
  const int64_t keep = notice.value("keep", int64_t{0}), session = notice.value("session", int64_t{0});
  for (auto it = auth_cache_.begin(); it != auth_cache_.end();) {
    const Caller& c = it->second.caller;
    const bool hit = (!uid.empty() && c.uid == uid && c.session_id != keep) || (session != 0 && c.session_id == session);
    it = hit ? auth_cache_.erase(it) : std::next(it);
  }
}

// For callers outside a request: the connection goes back to the pool as soon as the token is
// checked, and a database failure becomes a result and not an exception.
cloud::Result<Caller> Service::Authenticate(const std::string& authorization) {
  try {
    auto lease = pool_.Acquire();
    return AuthenticateWith(*lease, authorization, false);
  } catch (const pg::Error& e) {
    return cloud::Result<Caller>::Fail(EC::kUnavailable, "the database is not reachable");
  }
}

bool Service::AllowPush(const std::string& peer) {
  // Uses the same "req:" counter as Handle, so push traffic and HTTP requests from one peer share
  // one allowance.
  return limiter_.Allow("req:" + peer, opts_.rate_requests_per_ip, 60 * 1000, NowMs());
}

HttpResponse Service::Handle(const HttpRequest& req) {
  // Declared outside the try, so the lease is given back last. A Tx in a handler has ended by
  // then, and the pool gets the connection in a state in which it can be lent again.
  Ctx ctx{*this, req, Json::object(), std::nullopt, std::nullopt};
  try {
    if (!limiter_.Allow("req:" + req.peer, opts_.rate_requests_per_ip, 60 * 1000, NowMs()))
      Fail(EC::kTooManyRequests, "Too many requests. Try again later.");
    const bool form = req.path == "/v1/auth/action" &&
                      req.content_type.rfind("application/x-www-form-urlencoded", 0) == 0;
    if (req.method == "POST" && !form) {
      if (!req.body.empty()) {
        // Comes before the parse so that a deeply nested body is turned away cheaply.
        if (!JsonDepthWithin(req.body, opts_.max_json_depth)) Fail(EC::kInvalidArgument, "the JSON nests too deep");
        ctx.body = Json::parse(req.body, nullptr, false);
        if (ctx.body.is_discarded() || !ctx.body.is_object()) Fail(EC::kInvalidArgument, "the body is not a JSON object");
      }
    }
    return Route(ctx);
  } catch (const Failure& f) {
    return ErrorResponse(f.code, f.message);
  } catch (const pg::Error& e) {
    LogFailed(kTag, req.path, e.what());
    // The details go to the log and the client gets a general message, since database errors can
    // name tables and columns. A transient failure is answered as unavailable, which tells the
    // client that trying again may help.
    if (e.transient() || e.connection_lost()) return ErrorResponse(EC::kUnavailable, "the database is not reachable");
    return ErrorResponse(EC::kUnknown, "internal error");
  } catch (const Json::exception& e) {
    // Raised when a field has the wrong type, for example text where ReadCommit expects the number
    // "kind". This handler and the one for pg::Error must stand before std::exception, which would
    // otherwise catch both.
    return ErrorResponse(EC::kInvalidArgument, std::string("malformed request: ") + e.what());
  } catch (const std::exception& e) {
    LogFailed(kTag, req.path, e.what());
    return ErrorResponse(EC::kUnknown, "internal error");
  }
}

HttpResponse Service::Route(Ctx& c) {
  const std::string& m = c.req.method;
  const std::string& p = c.req.path;
  if (m == "GET") {
    if (p == "/healthz")
      return JsonResponse({{"ok", true}, {"listening", hub_.listening()}, {"now", NowMs()}});
    if (p == "/v1/time") return JsonResponse({{"now", NowMs()}});
    if (p == "/v1/server-info") return c.ServerInfo();
    if (p == "/v1/auth/action") return c.ActionPage();
    if (p == "/v1/auth/me") return c.Me();
    // Unknown paths and methods use an invalid-argument code, so they are answered with 400 and
    // not 404.
    Fail(EC::kInvalidArgument, "no such endpoint");
  }
  if (m != "POST") Fail(EC::kInvalidArgument, "no such endpoint");
  using Handler = HttpResponse (Ctx::*)();
  // Built on the first POST and then shared by all threads without a lock, as it is never changed.
  // A new POST endpoint needs a Ctx method and an entry here.
  static const std::map<std::string, Handler> kRoutes = {
      {"/v1/auth/anonymous", &Ctx::Anonymous},
      {"/v1/auth/signup", &Ctx::SignUp},
      {"/v1/auth/signin", &Ctx::SignIn},
      {"/v1/auth/credential", &Ctx::SignInWithCredential},
      {"/v1/auth/refresh", &Ctx::Refresh},
      {"/v1/auth/signout", &Ctx::SignOut},
      {"/v1/auth/me", &Ctx::Me},
      {"/v1/auth/verify-email", &Ctx::SendVerification},
      {"/v1/auth/reset-password", &Ctx::SendReset},
      {"/v1/auth/reauthenticate", &Ctx::Reauthenticate},
      {"/v1/auth/password", &Ctx::UpdatePassword},
      {"/v1/auth/link", &Ctx::Link},
      {"/v1/auth/unlink", &Ctx::Unlink},
      {"/v1/auth/delete", &Ctx::DeleteAccount},
      {"/v1/auth/action", &Ctx::Action},
      {"/v1/rt/get", &Ctx::RtGet},
      {"/v1/rt/set", &Ctx::RtSet},
      {"/v1/rt/update", &Ctx::RtUpdate},
      {"/v1/rt/transaction", &Ctx::RtTransaction},
      {"/v1/doc/get", &Ctx::DocGet},
      {"/v1/doc/commit", &Ctx::DocCommit},
      {"/v1/game/code", &Ctx::GameCode},
      {"/v1/game/progress", &Ctx::GameProgress},
      {"/v1/analytics", &Ctx::Analytics},
  };
  auto it = kRoutes.find(p);
  if (it == kRoutes.end()) Fail(EC::kInvalidArgument, "no such endpoint");
  return (c.*(it->second))();
}

// A message that breaks the protocol closes the connection. A well-formed subscription that is
// refused gets an error under its own id, and the connection with its other subscriptions stays
// open.
void Service::HandlePush(const std::shared_ptr<PushSink>& sink, const Caller& caller, const std::string& text) {
  if (!JsonDepthWithin(text, 8)) return sink->Close("malformed message");
  Json msg = Json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer()) return sink->Close("malformed message");
  const int64_t id = msg["id"].get<int64_t>();
  const std::string op = msg.value("op", "");
  if (op == "unsub") {
    hub_.Unsubscribe(sink.get(), id);
    return;
  }
  if (op == "sync") {
    // A weak pointer, so that a waiting barrier does not keep a closed connection alive; if the
    // sink is gone when the callback runs, nothing is sent.
    std::weak_ptr<PushSink> w = sink;
    hub_.Barrier([w, id] {
      if (auto s = w.lock()) s->Push(Json{{"sync", id}}.dump());
    });
    return;
  }
  if (op != "sub") return sink->Close("unknown operation");
  const std::string path = msg.contains("path") && msg["path"].is_string() ? msg["path"].get<std::string>() : "";
  auto keys = cloud::SplitPath(path);
  if (!keys) return sink->Push(Hub::ErrorMessage(id, EC::kInvalidArgument, "invalid path " + path));
  // A path without a shard lies above the single accounts, so it cannot be followed even where it
  // could be read.
  if (!AccessRules::CanReadTree(*keys, caller.uid) || !ShardOf(*keys))
    return sink->Push(Hub::ErrorMessage(id, EC::kPermissionDenied, "permission denied: " + path));
  // Checked before Subscribe, so a client at its limit causes no further work; unsubscribing makes
  // room again.
  if (hub_.SubscriptionCount(sink.get()) >= static_cast<size_t>(opts_.max_subscriptions))
    return sink->Push(Hub::ErrorMessage(id, EC::kTooManyRequests, "too many subscriptions"));
  try {
    hub_.Subscribe(sink, id, *keys, caller.uid);
  } catch (const std::exception& e) {
    LogFailed(kTag, "Subscribe", e.what());
    // The client learns that this subscription failed and can ask for it again over the same
    // connection.
    sink->Push(Hub::ErrorMessage(id, EC::kUnavailable, "the database is not reachable"));
  }
}

}  // namespace lx::server
