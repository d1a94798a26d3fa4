#include "platform/cloud/local/local_backend.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/cloud/local/access_rules.h"
#include "platform/cloud/local/local_core.h"
#include "platform/cloud/local/mail_outbox.h"
#include "platform/log.h"

namespace lx::cloud::local {

namespace {

constexpr const char* kTag = "LocalCloud";
constexpr int kTreeTransactionAttempts = 25;
constexpr int kDocTransactionAttempts = 5;

std::string NormPath(const std::string& path) {
  auto keys = SplitPath(path);
  return keys ? JoinPath(*keys) : path;
}

bool IsOffsetPath(const std::string& path) { return NormPath(path) == kServerTimeOffsetPath; }

std::string OsUserName() {
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return "player";
}

std::optional<Keys> DocPath(const std::string& path) {
  auto keys = SplitPath(path);
  if (!keys || keys->empty() || keys->size() % 2 != 0) return std::nullopt;
  return keys;
}

}  // namespace

struct LocalBackend::Impl {
  struct Sub {
    Keys keys;
    std::function<void(Result<Json>)> cb;
    std::optional<Json> snap;
    int64_t seen = 0;
    bool active = true;
  };

  explicit Impl(LocalBackendOptions o) : core(std::move(o)), queue(core.opts().queue) {}

  LocalCore core;
  CompletionQueue* queue;
  FaultInjector faults;
  std::optional<UserInfo> user;
  std::map<SubscriptionId, std::shared_ptr<Sub>> subs;
  SubscriptionId next_sub = 1;
  std::map<ListenerId, std::shared_ptr<std::function<void(const std::optional<UserInfo>&)>>> listeners;
  ListenerId next_listener = 1;
  std::optional<GamePlayer> player;
  bool game_active = false;
  std::string analytics_user;

  bool admin() const { return core.opts().admin; }
  SqliteDb& db() { return core.db(); }

  template <class T>
  void Post(std::function<void(Result<T>)> done, Result<T> r) {
    if (!done) return;
    queue->Post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  }

  template <class T>
  static Result<T> Guard(const std::function<Result<T>()>& work) {
    try {
      return work();
    } catch (const SqlError& e) {
      return Result<T>::Fail(ErrorCode::kUnavailable, e.what());
    } catch (const std::exception& e) {
      return Result<T>::Fail(ErrorCode::kUnknown, e.what());
    }
  }

  // Every public call goes through here: the fault hook, the work, delivery of
  // the changes to subscriptions, then the answer on the completion queue.
  template <class T>
  void Run(const char* op, const std::string& path, std::function<void(Result<T>)> done,
           const std::function<Result<T>()>& work) {
    auto fault = faults.Take(op, NormPath(path));
    if (fault && !FaultApplies(fault->kind)) {
      if (FaultAnswers(fault->kind)) Post(std::move(done), Result<T>::Fail(fault->code, fault->message));
      return;
    }
    Result<T> r = Guard(work);
    Deliver();
    if (fault) {
      if (FaultAnswers(fault->kind)) Post(std::move(done), Result<T>::Fail(fault->code, fault->message));
      return;
    }
    Post(std::move(done), std::move(r));
  }

  // ---- session ----------------------------------------------------------

  std::optional<UserInfo> LoadUser(const std::string& uid) {
    Statement st(db().handle(), "SELECT email, anonymous, email_verified FROM accounts WHERE uid = ?1");
    st.Bind(1, uid);
    if (!st.Step()) return std::nullopt;
    UserInfo u;
    u.uid = uid;
    u.email = st.OptText(0).value_or("");
    u.is_anonymous = st.Int(1) != 0;
    u.email_verified = st.Int(2) != 0;
    u.provider_ids.push_back(kServiceProviderId);
    Statement pr(db().handle(), "SELECT provider_id FROM account_providers WHERE uid = ?1 ORDER BY linked_seq");
    pr.Bind(1, uid);
    while (pr.Step()) u.provider_ids.push_back(pr.Text(0));
    return u;
  }

  void Notify() {
    for (auto& [id, fn] : listeners) {
      auto copy = user;
      std::weak_ptr<std::function<void(const std::optional<UserInfo>&)>> w = fn;
      queue->Post([w, copy] {
        if (auto f = w.lock()) (*f)(copy);
      });
    }
  }

  void SetUser(std::optional<UserInfo> u) {
    const bool changed = (u.has_value() != user.has_value()) || (u && user && u->uid != user->uid);
    user = std::move(u);
    if (changed) Notify();
  }

  void StartSession(const std::string& uid) {
    Statement st(db().handle(),
                 "INSERT OR REPLACE INTO sessions(client_id, uid, auth_time_ms) VALUES(?1, ?2, ?3)");
    st.Bind(1, core.opts().client_id).Bind(2, uid).Bind(3, core.NowMs()).Run();
    SetUser(LoadUser(uid));
  }

  void ResumeSession() {
    Statement st(db().handle(), "SELECT uid FROM sessions WHERE client_id = ?1");
    st.Bind(1, core.opts().client_id);
    if (st.Step()) user = LoadUser(st.Text(0));
  }

  // The signed-in account's id, checked against the stored session so that a
  // deletion or a password reset elsewhere signs this client out.
  std::string Uid() {
    if (!user) return {};
    Statement st(db().handle(), "SELECT uid FROM sessions WHERE client_id = ?1");
    st.Bind(1, core.opts().client_id);
    if (!st.Step() || st.Text(0) != user->uid) {
      SetUser(std::nullopt);
      return {};
    }
    return user->uid;
  }

  bool RecentlySignedIn() {
    Statement st(db().handle(), "SELECT auth_time_ms FROM sessions WHERE client_id = ?1");
    st.Bind(1, core.opts().client_id);
    return st.Step() && core.NowMs() - st.Int(0) <= core.opts().recent_login_ms;
  }

  // ---- subscriptions ----------------------------------------------------

  void PostValue(const std::shared_ptr<Sub>& sub) {
    Result<Json> r = sub->snap ? Result<Json>::Ok(ToClientForm(*sub->snap)) : Result<Json>::NoValue();
    queue->Post([sub, r = std::move(r)]() mutable {
      if (sub->active) sub->cb(std::move(r));
    });
  }

  void Deliver() {
    if (subs.empty()) return;
    try {
      const std::string uid = Uid();
      std::vector<std::shared_ptr<Sub>> live;
      for (auto it = subs.begin(); it != subs.end();) {
        auto sub = it->second;
        if (!admin() && !AccessRules::CanReadTree(sub->keys, uid)) {
          queue->Post([sub] {
            if (sub->active) sub->cb(Result<Json>::Fail(ErrorCode::kPermissionDenied, "permission denied"));
            sub->active = false;
          });
          it = subs.erase(it);
          continue;
        }
        live.push_back(sub);
        ++it;
      }
      if (live.empty()) return;
      const int64_t pruned = core.PrunedBelow();
      int64_t min_seen = INT64_MAX;
      for (auto& sub : live) {
        if (sub->seen + 1 < pruned) {
          // Too far behind the kept change log: read the value afresh.
          ReadTx rtx(db());
          auto fresh = core.ReadTree(sub->keys);
          sub->seen = core.MaxCommit();
          if (fresh != sub->snap) {
            sub->snap = std::move(fresh);
            PostValue(sub);
          }
        }
        min_seen = std::min(min_seen, sub->seen);
      }
      auto changes = core.ChangesAfter(min_seen);
      for (size_t i = 0; i < changes.size();) {
        const int64_t commit = changes[i].commit;
        size_t j = i;
        while (j < changes.size() && changes[j].commit == commit) ++j;
        for (auto& sub : live) {
          if (sub->seen >= commit) continue;
          auto before = sub->snap;
          for (size_t k = i; k < j; ++k) ApplyChange(&sub->snap, sub->keys, changes[k].keys, changes[k].value);
          sub->seen = commit;
          if (sub->snap != before) PostValue(sub);
        }
        i = j;
      }
    } catch (const std::exception& e) {
      LogFailed(kTag, "Deliver", e.what());
    }
  }

  // ---- realtime writes --------------------------------------------------

  Done WriteTree(const std::vector<std::pair<Keys, const Json*>>& raw) {
    const int64_t now = core.ServerNowMs();  // one server time for every placeholder of the call
    std::vector<TreeWrite> writes;
    for (const auto& [keys, value] : raw) {
      TreeWrite w{keys, std::nullopt};
      std::string why;
      if (value && !Canonicalize(*value, now, &w.value, &why)) return Done::Fail(ErrorCode::kInvalidArgument, why);
      writes.push_back(std::move(w));
    }
    const std::string uid = Uid();
    WriteTx tx(db());
    for (const auto& w : writes) {
      std::optional<Json> old;
      if (!w.keys.empty() && w.keys[0] == "AccountCodes") old = core.ReadTree(w.keys);
      if (!admin() && !AccessRules::CanWriteTree(w.keys, uid, old, w.value))
        return Done::Fail(ErrorCode::kPermissionDenied, "permission denied: " + JoinPath(w.keys));
    }
    if (!writes.empty()) core.ApplyTreeWrites(writes);
    tx.Commit();
    return DoneOk();
  }

  // ---- documents --------------------------------------------------------

  Done ApplyBatch(const std::vector<WriteOp>& ops) {
    const std::string uid = Uid();
    const int64_t now = core.ServerNowMs();
    for (const auto& op : ops) {
      auto keys = DocPath(op.path);
      if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid document path " + op.path);
      if (op.kind != WriteOp::Kind::Delete && !op.data.is_object())
        return Done::Fail(ErrorCode::kInvalidArgument, "document data must be a map");
      if (!admin() && !AccessRules::CanWriteDoc(*keys, uid))
        return Done::Fail(ErrorCode::kPermissionDenied, "permission denied: " + op.path);
    }
    WriteTx tx(db());
    for (const auto& op : ops) {
      const std::string path = JoinPath(*DocPath(op.path));
      if (op.kind == WriteOp::Kind::Delete) {
        core.WriteDoc(path, std::nullopt);
        continue;
      }
      Json data = op.data;
      ResolveServerTime(&data, now);
      if (op.kind == WriteOp::Kind::Merge) {
        auto cur = core.ReadDoc(path);
        Json base = cur ? cur->data : Json::object();
        MergeInto(base, data);
        core.WriteDoc(path, base);
      } else {
        core.WriteDoc(path, data);
      }
    }
    tx.Commit();
    return DoneOk();
  }

  // ---- accounts ---------------------------------------------------------

  bool RateLimited(const std::string& key, int max, int64_t window) {
    Statement st(db().handle(), "SELECT COUNT(*) FROM auth_attempts WHERE key = ?1 AND ts_ms > ?2");
    st.Bind(1, key).Bind(2, core.NowMs() - window);
    st.Step();
    return st.Int(0) >= max;
  }
  void RecordAttempt(const std::string& key) {
    Statement st(db().handle(), "INSERT INTO auth_attempts(key, ts_ms) VALUES(?1, ?2)");
    st.Bind(1, key).Bind(2, core.NowMs()).Run();
    Statement old(db().handle(), "DELETE FROM auth_attempts WHERE ts_ms < ?1");
    old.Bind(1, core.NowMs() - std::max(core.opts().signin_window_ms, core.opts().mail_window_ms)).Run();
  }
  void ClearAttempts(const std::string& key) {
    Statement st(db().handle(), "DELETE FROM auth_attempts WHERE key = ?1");
    st.Bind(1, key).Run();
  }

  std::optional<std::string> UidByEmail(const std::string& email) {
    Statement st(db().handle(), "SELECT uid FROM accounts WHERE email = ?1");
    st.Bind(1, LowerAscii(email));
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
  }

  std::optional<std::string> UidByProvider(const std::string& provider, const std::string& provider_uid) {
    Statement st(db().handle(),
                 "SELECT uid FROM account_providers WHERE provider_id = ?1 AND provider_uid = ?2");
    st.Bind(1, provider).Bind(2, provider_uid);
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
  }

  void AddProvider(const std::string& uid, const std::string& provider, const std::string& provider_uid) {
    const int64_t seq = core.NextCounter("provider_seq");
    Statement st(db().handle(),
                 "INSERT INTO account_providers(uid, provider_id, provider_uid, linked_seq) VALUES(?1, ?2, ?3, ?4)");
    st.Bind(1, uid).Bind(2, provider).Bind(3, provider_uid).Bind(4, seq).Run();
  }

  std::string CreateAccount(const std::optional<std::string>& email, const std::optional<std::string>& pw_hash,
                            bool anonymous) {
    std::string uid;
    for (;;) {
      uid = RandomUid();
      Statement st(db().handle(), "SELECT 1 FROM accounts WHERE uid = ?1");
      st.Bind(1, uid);
      if (!st.Step()) break;
    }
    Statement st(db().handle(),
                 "INSERT INTO accounts(uid, email, pw_hash, anonymous, email_verified, created_ms) "
                 "VALUES(?1, ?2, ?3, ?4, 0, ?5)");
    st.Bind(1, uid).Bind(2, email).Bind(3, pw_hash).Bind(4, static_cast<int64_t>(anonymous)).Bind(5, core.NowMs());
    st.Run();
    return uid;
  }

  // Checks an address and password; the failure codes of the sign-in screens.
  Result<std::string> CheckPassword(const std::string& email, const std::string& password) {
    if (!LooksLikeEmail(email)) return Result<std::string>::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
    const std::string key = "signin:" + LowerAscii(email);
    if (RateLimited(key, core.opts().signin_max_failures, core.opts().signin_window_ms))
      return Result<std::string>::Fail(ErrorCode::kTooManyRequests, "Too many unsuccessful attempts. Try again later.");
    auto uid = UidByEmail(email);
    if (!uid) {
      RecordAttempt(key);
      return Result<std::string>::Fail(ErrorCode::kUserNotFound, "There is no account with this email address.");
    }
    Statement st(db().handle(), "SELECT pw_hash FROM accounts WHERE uid = ?1");
    st.Bind(1, *uid);
    std::string hash = st.Step() ? st.OptText(0).value_or("") : "";
    if (!VerifyPassword(hash, password)) {
      RecordAttempt(key);
      return Result<std::string>::Fail(ErrorCode::kWrongPassword, "The password is invalid.");
    }
    ClearAttempts(key);
    return Result<std::string>::Ok(*uid);
  }

  // Consumes a one-time game-service code; the platform player it was made for.
  Result<std::string> ConsumeGameCode(const std::string& code) {
    if (code.empty()) return Result<std::string>::Fail(ErrorCode::kInvalidCredential, "empty server code");
    WriteTx tx(db());
    Statement st(db().handle(),
                 "SELECT player_id FROM game_codes WHERE code_hash = ?1 AND used = 0 AND expires_ms > ?2");
    st.Bind(1, HashToken(code)).Bind(2, core.NowMs());
    if (!st.Step()) return Result<std::string>::Fail(ErrorCode::kInvalidCredential, "invalid or used server code");
    std::string player = st.Text(0);
    Statement use(db().handle(), "UPDATE game_codes SET used = 1 WHERE code_hash = ?1");
    use.Bind(1, HashToken(code)).Run();
    tx.Commit();
    return Result<std::string>::Ok(player);
  }

  Done SendMail(const std::string& uid, const std::string& email, const std::string& kind, int64_t ttl) {
    const std::string key = "mail:" + uid;
    if (RateLimited(key, core.opts().mail_max_per_window, core.opts().mail_window_ms))
      return Done::Fail(ErrorCode::kTooManyRequests, "Too many mails requested. Try again later.");
    const std::string token = RandomHex(32);
    {
      WriteTx tx(db());
      // A new mail of a kind makes the earlier links of that kind useless.
      Statement old(db().handle(), "UPDATE action_tokens SET used = 1 WHERE uid = ?1 AND kind = ?2");
      old.Bind(1, uid).Bind(2, kind).Run();
      Statement st(db().handle(),
                   "INSERT INTO action_tokens(token_hash, uid, kind, email, expires_ms) VALUES(?1, ?2, ?3, ?4, ?5)");
      st.Bind(1, HashToken(token)).Bind(2, uid).Bind(3, kind).Bind(4, LowerAscii(email)).Bind(5, core.NowMs() + ttl);
      st.Run();
      RecordAttempt(key);
      tx.Commit();
    }
    std::string err;
    if (!WriteMail(core.opts().outbox_dir, email, kind, token, core.NowMs(), &err))
      return Done::Fail(ErrorCode::kUnavailable, "mail could not be written: " + err);
    return DoneOk();
  }

  Done DeleteAccountData(const std::string& uid) {
    WriteTx tx(db());
    std::vector<TreeWrite> writes{{{"Lx_Users", uid}, std::nullopt}, {{"Users_lumavex", uid}, std::nullopt}};
    {
      Statement st(db().handle(),
                   "SELECT path FROM rt_nodes WHERE path > 'AccountCodes/' AND path < 'AccountCodes0' AND value = ?1");
      st.Bind(1, Json(uid).dump());
      while (st.Step()) {
        auto keys = SplitPath(st.Text(0));
        if (keys && keys->size() == 2) writes.push_back({*keys, std::nullopt});
      }
    }
    core.ApplyTreeWrites(writes);
    std::vector<std::string> docs;
    {
      Statement st(db().handle(),
                   "SELECT path FROM docs WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')");
      st.Bind(1, "users/" + uid);
      while (st.Step()) docs.push_back(st.Text(0));
      Statement lb(db().handle(), "SELECT path FROM docs WHERE path > 'leaderboards/' AND path < 'leaderboards0'");
      while (lb.Step()) {
        auto keys = SplitPath(lb.Text(0));
        if (keys && keys->size() == 4 && (*keys)[2] == "entries" && (*keys)[3] == uid) docs.push_back(lb.Text(0));
      }
    }
    for (const auto& d : docs) core.WriteDoc(d, std::nullopt);
    for (const char* sql : {"DELETE FROM account_providers WHERE uid = ?1", "DELETE FROM sessions WHERE uid = ?1",
                            "DELETE FROM action_tokens WHERE uid = ?1", "DELETE FROM accounts WHERE uid = ?1"}) {
      Statement st(db().handle(), sql);
      st.Bind(1, uid).Run();
    }
    tx.Commit();
    return DoneOk();
  }

  // ---- services -----------------------------------------------------------

  struct Realtime final : RealtimeDatabase {
    Impl& b;
    explicit Realtime(Impl& i) : b(i) {}

    Result<Json> Read(const std::string& path) {
      if (IsOffsetPath(path)) return Result<Json>::Ok(Json(b.core.opts().server_time_offset_ms));
      auto keys = SplitPath(path);
      if (!keys) return Result<Json>::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
      if (!b.admin() && !AccessRules::CanReadTree(*keys, b.Uid()))
        return Result<Json>::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
      auto v = b.core.ReadTree(*keys);
      return v ? Result<Json>::Ok(ToClientForm(*v)) : Result<Json>::NoValue();
    }

    void GetRaw(const std::string& path, std::function<void(Result<std::string>)> done) override {
      b.Run<std::string>("rt.get", path, std::move(done), [&]() -> Result<std::string> {
        auto r = Read(path);
        if (!r.ok()) return r.Forward<std::string>();
        return Result<std::string>::Ok(r.value().dump());
      });
    }
    void Get(const std::string& path, std::function<void(Result<Json>)> done) override {
      b.Run<Json>("rt.get", path, std::move(done), [&] { return Read(path); });
    }
    void SetRaw(const std::string& path, const std::string& json_text, std::function<void(Done)> done) override {
      b.Run<Unit>("rt.set", path, std::move(done), [&]() -> Done {
        Json v = Json::parse(json_text, nullptr, false);
        if (v.is_discarded()) return Done::Fail(ErrorCode::kInvalidArgument, "not JSON text");
        return SetValue(path, v);
      });
    }
    Done SetValue(const std::string& path, const Json& value) {
      auto keys = SplitPath(path);
      if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
      return b.WriteTree({{*keys, &value}});
    }
    void Set(const std::string& path, const Json& value, std::function<void(Done)> done) override {
      b.Run<Unit>("rt.set", path, std::move(done), [&] { return SetValue(path, value); });
    }
    void Remove(const std::string& path, std::function<void(Done)> done) override {
      b.Run<Unit>("rt.remove", path, std::move(done), [&]() -> Done {
        auto keys = SplitPath(path);
        if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
        return b.WriteTree({{*keys, nullptr}});
      });
    }
    void Update(const std::string& base, const std::map<std::string, Json>& children,
                std::function<void(Done)> done) override {
      b.Run<Unit>("rt.update", base, std::move(done), [&]() -> Done {
        auto base_keys = SplitPath(base);
        if (!base_keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + base);
        std::vector<std::pair<Keys, const Json*>> writes;
        for (const auto& [child, value] : children) {
          auto ck = SplitPath(child);
          if (!ck || ck->empty()) return Done::Fail(ErrorCode::kInvalidArgument, "invalid child path \"" + child + "\"");
          Keys full = *base_keys;
          full.insert(full.end(), ck->begin(), ck->end());
          writes.emplace_back(std::move(full), value.is_null() ? nullptr : &value);
        }
        std::vector<const Keys*> sorted;
        for (auto& w : writes) sorted.push_back(&w.first);
        std::sort(sorted.begin(), sorted.end(), [](const Keys* x, const Keys* y) { return *x < *y; });
        for (size_t i = 1; i < sorted.size(); ++i)
          if (IsPrefix(*sorted[i - 1], *sorted[i]))
            return Done::Fail(ErrorCode::kInvalidArgument, "overlapping paths in one update: " +
                                                               JoinPath(*sorted[i - 1]) + " and " + JoinPath(*sorted[i]));
        return b.WriteTree(writes);
      });
    }
    void RunTransaction(const std::string& path, std::function<TransactionDecision(const std::optional<Json>&)> fn,
                        std::function<void(Result<TransactionOutcome>)> done) override {
      using R = Result<TransactionOutcome>;
      b.Run<TransactionOutcome>("rt.transaction", path, std::move(done), [&]() -> R {
        auto keys = SplitPath(path);
        if (!keys || keys->empty()) return R::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
        for (int attempt = 0; attempt < kTreeTransactionAttempts; ++attempt) {
          const std::string uid = b.Uid();
          if (!b.admin() && !AccessRules::CanReadTree(*keys, uid))
            return R::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
          std::optional<Json> cur = b.core.ReadTree(*keys);
          std::optional<Json> shown;
          if (cur) shown = ToClientForm(*cur);
          // The function runs with no lock held: other clients may write meanwhile.
          TransactionDecision d = fn(shown);
          if (d.abort) return R::Ok({false, shown});
          std::optional<Json> next;
          std::string why;
          if (d.value && !Canonicalize(*d.value, b.core.ServerNowMs(), &next, &why))
            return R::Fail(ErrorCode::kInvalidArgument, why);
          WriteTx tx(b.db());
          if (b.core.ReadTree(*keys) != cur) continue;  // changed under us: run the function again
          if (next == cur) {
            tx.Commit();
            return R::Ok({true, shown});
          }
          if (!b.admin() && !AccessRules::CanWriteTree(*keys, uid, cur, next))
            return R::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
          b.core.ApplyTreeWrites({{*keys, next}});
          tx.Commit();
          std::optional<Json> out;
          if (next) out = ToClientForm(*next);
          return R::Ok({true, out});
        }
        return R::Fail(ErrorCode::kAborted, "transaction gave up: the value kept changing");
      });
    }
    SubscriptionId Subscribe(const std::string& path, std::function<void(Result<Json>)> on_value) override {
      const SubscriptionId id = b.next_sub++;
      auto fail = [&](Error e) {
        b.queue->Post([cb = on_value, e] { cb(Result<Json>::Fail(e)); });
      };
      if (auto fault = b.faults.Take("rt.subscribe", NormPath(path))) {
        if (FaultAnswers(fault->kind)) fail({fault->code, fault->message});
        return id;
      }
      try {
        auto keys = SplitPath(path);
        if (!keys) {
          fail({ErrorCode::kInvalidArgument, "invalid path " + path});
          return id;
        }
        if (!b.admin() && !AccessRules::CanReadTree(*keys, b.Uid())) {
          fail({ErrorCode::kPermissionDenied, "permission denied: " + path});
          return id;
        }
        auto sub = std::make_shared<Sub>();
        sub->keys = *keys;
        sub->cb = std::move(on_value);
        {
          ReadTx rtx(b.db());
          sub->snap = b.core.ReadTree(*keys);
          sub->seen = b.core.MaxCommit();
        }
        b.subs[id] = sub;
        b.PostValue(sub);
      } catch (const std::exception& e) {
        fail({ErrorCode::kUnavailable, e.what()});
      }
      return id;
    }
    void Unsubscribe(SubscriptionId id) override {
      auto it = b.subs.find(id);
      if (it == b.subs.end()) return;
      it->second->active = false;
      b.subs.erase(it);
    }
  };

  struct DocTx final : DocumentTransaction {
    Impl& b;
    std::string uid;
    std::map<std::string, int64_t> reads;
    std::vector<WriteOp> writes;
    std::optional<Error> error;
    DocTx(Impl& i, std::string u) : b(i), uid(std::move(u)) {}

    Result<Json> Get(const std::string& path) override {
      auto keys = DocPath(path);
      if (!keys) {
        error = Error{ErrorCode::kInvalidArgument, "invalid document path " + path};
        return Result<Json>::Fail(*error);
      }
      if (!b.admin() && !AccessRules::CanReadDoc(*keys, uid)) {
        error = Error{ErrorCode::kPermissionDenied, "permission denied: " + path};
        return Result<Json>::Fail(*error);
      }
      try {
        auto doc = b.core.ReadDoc(JoinPath(*keys));
        reads[JoinPath(*keys)] = doc ? doc->version : 0;
        return doc ? Result<Json>::Ok(doc->data) : Result<Json>::NoValue();
      } catch (const std::exception& e) {
        error = Error{ErrorCode::kUnavailable, e.what()};
        return Result<Json>::Fail(*error);
      }
    }
    void Set(const std::string& path, Json data) override { writes.push_back({WriteOp::Kind::Set, path, std::move(data)}); }
    void Merge(const std::string& path, Json data) override {
      writes.push_back({WriteOp::Kind::Merge, path, std::move(data)});
    }
    void Delete(const std::string& path) override { writes.push_back({WriteOp::Kind::Delete, path, Json()}); }
  };

  struct Documents final : DocumentDatabase {
    Impl& b;
    explicit Documents(Impl& i) : b(i) {}

    void Get(const std::string& path, std::function<void(Result<Json>)> done) override {
      b.Run<Json>("doc.get", path, std::move(done), [&]() -> Result<Json> {
        auto keys = DocPath(path);
        if (!keys) return Result<Json>::Fail(ErrorCode::kInvalidArgument, "invalid document path " + path);
        if (!b.admin() && !AccessRules::CanReadDoc(*keys, b.Uid()))
          return Result<Json>::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
        auto doc = b.core.ReadDoc(JoinPath(*keys));
        return doc ? Result<Json>::Ok(doc->data) : Result<Json>::NoValue();
      });
    }
    void Set(const std::string& path, const Json& data, std::function<void(Done)> done) override {
      b.Run<Unit>("doc.set", path, std::move(done), [&] { return b.ApplyBatch({{WriteOp::Kind::Set, path, data}}); });
    }
    void Merge(const std::string& path, const Json& data, std::function<void(Done)> done) override {
      b.Run<Unit>("doc.merge", path, std::move(done),
                  [&] { return b.ApplyBatch({{WriteOp::Kind::Merge, path, data}}); });
    }
    void Delete(const std::string& path, std::function<void(Done)> done) override {
      b.Run<Unit>("doc.delete", path, std::move(done),
                  [&] { return b.ApplyBatch({{WriteOp::Kind::Delete, path, Json()}}); });
    }
    void Commit(const WriteBatch& batch, std::function<void(Done)> done) override {
      const std::string first = batch.empty() ? std::string() : batch.ops().front().path;
      b.Run<Unit>("doc.batch", first, std::move(done), [&] { return b.ApplyBatch(batch.ops()); });
    }
    void RunTransaction(std::function<bool(DocumentTransaction&)> fn, std::function<void(Result<bool>)> done) override {
      b.Run<bool>("doc.transaction", "", std::move(done), [&]() -> Result<bool> {
        for (int attempt = 0; attempt < kDocTransactionAttempts; ++attempt) {
          DocTx tx(b, b.Uid());
          const bool commit = fn(tx);
          if (tx.error) return Result<bool>::Fail(*tx.error);
          if (!commit) return Result<bool>::Ok(false);
          {
            // Nothing read may have changed since; otherwise run the function again.
            ReadTx check(b.db());
            bool stale = false;
            for (const auto& [path, version] : tx.reads) {
              auto doc = b.core.ReadDoc(path);
              if ((doc ? doc->version : 0) != version) stale = true;
            }
            if (stale) continue;
          }
          // The version check and the writes must be one step.
          Done r = ApplyChecked(tx);
          if (r.failed() && r.code() == ErrorCode::kAborted) continue;
          if (r.failed()) return r.Forward<bool>();
          return Result<bool>::Ok(true);
        }
        return Result<bool>::Fail(ErrorCode::kAborted, "transaction gave up: the documents kept changing");
      });
    }
    Done ApplyChecked(DocTx& tx) {
      const int64_t now = b.core.ServerNowMs();
      for (const auto& op : tx.writes) {
        auto keys = DocPath(op.path);
        if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid document path " + op.path);
        if (op.kind != WriteOp::Kind::Delete && !op.data.is_object())
          return Done::Fail(ErrorCode::kInvalidArgument, "document data must be a map");
        if (!b.admin() && !AccessRules::CanWriteDoc(*keys, tx.uid))
          return Done::Fail(ErrorCode::kPermissionDenied, "permission denied: " + op.path);
      }
      WriteTx wtx(b.db());
      for (const auto& [path, version] : tx.reads) {
        auto doc = b.core.ReadDoc(path);
        if ((doc ? doc->version : 0) != version) return Done::Fail(ErrorCode::kAborted, "contention");
      }
      for (const auto& op : tx.writes) {
        const std::string path = JoinPath(*DocPath(op.path));
        if (op.kind == WriteOp::Kind::Delete) {
          b.core.WriteDoc(path, std::nullopt);
          continue;
        }
        Json data = op.data;
        ResolveServerTime(&data, now);
        if (op.kind == WriteOp::Kind::Merge) {
          auto cur = b.core.ReadDoc(path);
          Json base = cur ? cur->data : Json::object();
          MergeInto(base, data);
          b.core.WriteDoc(path, base);
        } else {
          b.core.WriteDoc(path, data);
        }
      }
      wtx.Commit();
      return DoneOk();
    }
  };

  struct Auth final : AuthService {
    Impl& b;
    explicit Auth(Impl& i) : b(i) {}
    using UR = Result<UserInfo>;

    UR CurrentOrFail() {
      if (b.Uid().empty()) return UR::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
      return UR::Ok(*b.user);
    }

    std::optional<UserInfo> CurrentUser() const override { return b.user; }

    void SignInAnonymously(std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.signInAnonymously", "", std::move(done), [&]() -> UR {
        WriteTx tx(b.db());
        std::string uid = b.CreateAccount(std::nullopt, std::nullopt, true);
        tx.Commit();
        b.StartSession(uid);
        return UR::Ok(*b.user);
      });
    }
    void SignInWithEmail(const std::string& email, const std::string& password, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.signInWithEmail", "", std::move(done), [&]() -> UR {
        auto uid = b.CheckPassword(email, password);
        if (!uid.ok()) return uid.Forward<UserInfo>();
        b.StartSession(uid.value());
        return UR::Ok(*b.user);
      });
    }
    void SignInWithCredential(const Credential& c, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.signInWithCredential", "", std::move(done), [&]() -> UR {
        if (c.provider_id == kEmailProviderId) {
          auto uid = b.CheckPassword(c.email, c.password);
          if (!uid.ok()) return uid.Forward<UserInfo>();
          b.StartSession(uid.value());
          return UR::Ok(*b.user);
        }
        if (c.provider_id != kGameServiceProviderId)
          return UR::Fail(ErrorCode::kInvalidCredential, "unknown provider " + c.provider_id);
        auto player = b.ConsumeGameCode(c.server_auth_code);
        if (!player.ok()) return player.Forward<UserInfo>();
        auto uid = b.UidByProvider(kGameServiceProviderId, player.value());
        if (!uid) {
          WriteTx tx(b.db());
          uid = b.CreateAccount(std::nullopt, std::nullopt, false);
          b.AddProvider(*uid, kGameServiceProviderId, player.value());
          tx.Commit();
        }
        b.StartSession(*uid);
        return UR::Ok(*b.user);
      });
    }
    void CreateUserWithEmail(const std::string& email, const std::string& password, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.createUserWithEmail", "", std::move(done), [&]() -> UR {
        if (!LooksLikeEmail(email)) return UR::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
        if (!PasswordStrongEnough(password))
          return UR::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
        std::string hash;
        if (!HashPassword(b.core.opts(), password, &hash)) return UR::Fail(ErrorCode::kUnknown, "password hashing failed");
        WriteTx tx(b.db());
        if (b.UidByEmail(email))
          return UR::Fail(ErrorCode::kEmailAlreadyInUse, "The email address is already in use by another account.");
        std::string uid = b.CreateAccount(LowerAscii(email), hash, false);
        b.AddProvider(uid, kEmailProviderId, LowerAscii(email));
        tx.Commit();
        b.StartSession(uid);
        return UR::Ok(*b.user);
      });
    }
    void SendEmailVerification(std::function<void(Done)> done) override {
      b.Run<Unit>("auth.sendEmailVerification", "", std::move(done), [&]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        if (cur.value().email.empty()) return Done::Fail(ErrorCode::kInvalidArgument, "the account has no e-mail address");
        return b.SendMail(cur.value().uid, cur.value().email, kMailVerifyEmail, b.core.opts().verify_token_ttl_ms);
      });
    }
    void SendPasswordResetEmail(const std::string& email, std::function<void(Done)> done) override {
      b.Run<Unit>("auth.sendPasswordResetEmail", "", std::move(done), [&]() -> Done {
        if (!LooksLikeEmail(email)) return Done::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
        auto uid = b.UidByEmail(email);
        if (!uid) return Done::Fail(ErrorCode::kUserNotFound, "There is no account with this email address.");
        return b.SendMail(*uid, LowerAscii(email), kMailResetPassword, b.core.opts().reset_token_ttl_ms);
      });
    }
    void ReloadUser(std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.reloadUser", "", std::move(done), [&]() -> UR {
        if (!b.user) return UR::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
        auto u = b.LoadUser(b.user->uid);
        if (!u || b.Uid().empty()) {
          b.SetUser(std::nullopt);
          return UR::Fail(ErrorCode::kUserNotFound, "the account no longer exists or was signed out");
        }
        b.user = u;
        return UR::Ok(*u);
      });
    }
    void Reauthenticate(const Credential& c, std::function<void(Done)> done) override {
      b.Run<Unit>("auth.reauthenticate", "", std::move(done), [&]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        if (c.provider_id == kEmailProviderId) {
          auto uid = b.CheckPassword(c.email, c.password);
          if (!uid.ok()) return uid.Forward<Unit>();
          if (uid.value() != cur.value().uid)
            return Done::Fail(ErrorCode::kUserMismatch, "the credential belongs to another account");
        } else if (c.provider_id == kGameServiceProviderId) {
          auto player = b.ConsumeGameCode(c.server_auth_code);
          if (!player.ok()) return player.Forward<Unit>();
          if (b.UidByProvider(kGameServiceProviderId, player.value()) != cur.value().uid)
            return Done::Fail(ErrorCode::kUserMismatch, "the credential belongs to another account");
        } else {
          return Done::Fail(ErrorCode::kInvalidCredential, "unknown provider " + c.provider_id);
        }
        Statement st(b.db().handle(), "UPDATE sessions SET auth_time_ms = ?1 WHERE client_id = ?2");
        st.Bind(1, b.core.NowMs()).Bind(2, b.core.opts().client_id).Run();
        return DoneOk();
      });
    }
    void UpdatePassword(const std::string& new_password, std::function<void(Done)> done) override {
      b.Run<Unit>("auth.updatePassword", "", std::move(done), [&]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        const auto& p = cur.value().provider_ids;
        if (std::find(p.begin(), p.end(), kEmailProviderId) == p.end())
          return Done::Fail(ErrorCode::kNoSuchProvider, "the account has no password");
        if (!b.RecentlySignedIn())
          return Done::Fail(ErrorCode::kRequiresRecentLogin, "This operation requires a recent sign-in.");
        if (!PasswordStrongEnough(new_password))
          return Done::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
        std::string hash;
        if (!HashPassword(b.core.opts(), new_password, &hash)) return Done::Fail(ErrorCode::kUnknown, "password hashing failed");
        WriteTx tx(b.db());
        Statement st(b.db().handle(), "UPDATE accounts SET pw_hash = ?1 WHERE uid = ?2");
        st.Bind(1, hash).Bind(2, cur.value().uid).Run();
        // Other devices signed in with the old password are signed out.
        Statement other(b.db().handle(), "DELETE FROM sessions WHERE uid = ?1 AND client_id <> ?2");
        other.Bind(1, cur.value().uid).Bind(2, b.core.opts().client_id).Run();
        tx.Commit();
        return DoneOk();
      });
    }
    void LinkWithCredential(const Credential& c, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.linkWithCredential", "", std::move(done), [&]() -> UR {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur;
        const std::string uid = cur.value().uid;
        const auto& p = cur.value().provider_ids;
        if (std::find(p.begin(), p.end(), c.provider_id) != p.end())
          return UR::Fail(ErrorCode::kProviderAlreadyLinked, "the account is already linked with " + c.provider_id);
        if (c.provider_id == kEmailProviderId) {
          if (!LooksLikeEmail(c.email)) return UR::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
          if (!PasswordStrongEnough(c.password))
            return UR::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
          std::string hash;
          if (!HashPassword(b.core.opts(), c.password, &hash)) return UR::Fail(ErrorCode::kUnknown, "password hashing failed");
          WriteTx tx(b.db());
          if (b.UidByEmail(c.email))
            return UR::Fail(ErrorCode::kEmailAlreadyInUse, "The email address is already in use by another account.");
          Statement st(b.db().handle(),
                       "UPDATE accounts SET email = ?1, pw_hash = ?2, anonymous = 0, email_verified = 0 WHERE uid = ?3");
          st.Bind(1, LowerAscii(c.email)).Bind(2, hash).Bind(3, uid).Run();
          b.AddProvider(uid, kEmailProviderId, LowerAscii(c.email));
          tx.Commit();
        } else if (c.provider_id == kGameServiceProviderId) {
          auto player = b.ConsumeGameCode(c.server_auth_code);
          if (!player.ok()) return player.Forward<UserInfo>();
          WriteTx tx(b.db());
          if (b.UidByProvider(kGameServiceProviderId, player.value()))
            return UR::Fail(ErrorCode::kCredentialAlreadyInUse, "the game-service player is linked to another account");
          b.AddProvider(uid, kGameServiceProviderId, player.value());
          Statement st(b.db().handle(), "UPDATE accounts SET anonymous = 0 WHERE uid = ?1");
          st.Bind(1, uid).Run();
          tx.Commit();
        } else {
          return UR::Fail(ErrorCode::kInvalidCredential, "unknown provider " + c.provider_id);
        }
        b.user = b.LoadUser(uid);
        return UR::Ok(*b.user);
      });
    }
    void Unlink(const std::string& provider_id, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.unlink", "", std::move(done), [&]() -> UR {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur;
        const std::string uid = cur.value().uid;
        const auto& p = cur.value().provider_ids;
        if (provider_id == kServiceProviderId || std::find(p.begin(), p.end(), provider_id) == p.end())
          return UR::Fail(ErrorCode::kNoSuchProvider, "the account is not linked with " + provider_id);
        if (p.size() <= 2)  // the service's own entry and this one
          return UR::Fail(ErrorCode::kInvalidArgument, "an account keeps at least one sign-in method");
        WriteTx tx(b.db());
        Statement st(b.db().handle(), "DELETE FROM account_providers WHERE uid = ?1 AND provider_id = ?2");
        st.Bind(1, uid).Bind(2, provider_id).Run();
        if (provider_id == kEmailProviderId) {
          Statement acc(b.db().handle(),
                        "UPDATE accounts SET email = NULL, pw_hash = NULL, email_verified = 0 WHERE uid = ?1");
          acc.Bind(1, uid).Run();
        }
        tx.Commit();
        b.user = b.LoadUser(uid);
        return UR::Ok(*b.user);
      });
    }
    void DeleteUser(std::function<void(Done)> done) override {
      b.Run<Unit>("auth.deleteUser", "", std::move(done), [&]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        if (!cur.value().is_anonymous && !b.RecentlySignedIn())
          return Done::Fail(ErrorCode::kRequiresRecentLogin, "This operation requires a recent sign-in.");
        Done r = b.DeleteAccountData(cur.value().uid);
        if (r.ok()) b.SetUser(std::nullopt);
        return r;
      });
    }
    void SignOut() override {
      try {
        Statement st(b.db().handle(), "DELETE FROM sessions WHERE client_id = ?1");
        st.Bind(1, b.core.opts().client_id).Run();
      } catch (const std::exception& e) {
        LogFailed(kTag, "SignOut", e.what());
      }
      b.SetUser(std::nullopt);
    }
    ListenerId AddStateListener(std::function<void(const std::optional<UserInfo>&)> fn) override {
      const ListenerId id = b.next_listener++;
      auto f = std::make_shared<std::function<void(const std::optional<UserInfo>&)>>(std::move(fn));
      b.listeners[id] = f;
      auto copy = b.user;
      std::weak_ptr<std::function<void(const std::optional<UserInfo>&)>> w = f;
      b.queue->Post([w, copy] {
        if (auto fn = w.lock()) (*fn)(copy);
      });
      return id;
    }
    void RemoveStateListener(ListenerId id) override { b.listeners.erase(id); }
  };

  struct Analytics final : AnalyticsService {
    Impl& b;
    explicit Analytics(Impl& i) : b(i) {}
    void Append(const char* kind, const std::string& name, const Json& value) {
      if (b.faults.Take("analytics.log", name)) return;  // reports are fire and forget
      try {
        Statement st(b.db().handle(),
                     "INSERT INTO analytics(ts_ms, client_id, user_id, kind, name, value) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        st.Bind(1, b.core.NowMs()).Bind(2, b.core.opts().client_id).Bind(3, b.analytics_user);
        st.Bind(4, std::string_view(kind)).Bind(5, name).Bind(6, value.dump()).Run();
      } catch (const std::exception& e) {
        LogFailed(kTag, "Analytics", e.what());
      }
    }
    void SetUserId(const std::string& id) override {
      b.analytics_user = id;
      Append("user_id", "user_id", Json(id));
    }
    void SetUserProperty(const std::string& name, const std::string& value) override {
      Append("user_property", name, Json(value));
    }
    void LogEvent(const std::string& name, const AnalyticsParams& params) override {
      Json obj = Json::object();
      // A named pair, not a structured binding: clang 14 cannot capture a binding.
      for (const auto& kv : params) std::visit([&](const auto& x) { obj[kv.first] = x; }, kv.second);
      Append("event", name, obj);
    }
  };

  struct Games final : GameService {
    Impl& b;
    explicit Games(Impl& i) : b(i) {}
    void Activate() override { b.game_active = true; }
    void Authenticate(std::function<void(Result<GamePlayer>)> done) override {
      b.Run<GamePlayer>("game.authenticate", "", std::move(done), [&]() -> Result<GamePlayer> {
        if (!b.game_active) return Result<GamePlayer>::Fail(ErrorCode::kUnavailable, "the game service is not activated");
        const std::string name = OsUserName();
        GamePlayer p;
        p.player_id = b.core.opts().game_player_id.empty() ? "os-" + name : b.core.opts().game_player_id;
        p.display_name = b.core.opts().game_display_name.empty() ? name : b.core.opts().game_display_name;
        b.player = p;
        return Result<GamePlayer>::Ok(p);
      });
    }
    void RequestServerAuthCode(bool, std::function<void(Result<std::string>)> done) override {
      b.Run<std::string>("game.requestServerAuthCode", "", std::move(done), [&]() -> Result<std::string> {
        if (!b.player) return Result<std::string>::Fail(ErrorCode::kNotSignedIn, "no game-service player");
        const std::string code = RandomHex(24);
        Statement st(b.db().handle(), "INSERT INTO game_codes(code_hash, player_id, expires_ms) VALUES(?1, ?2, ?3)");
        st.Bind(1, HashToken(code)).Bind(2, b.player->player_id).Bind(3, b.core.NowMs() + b.core.opts().game_code_ttl_ms);
        st.Run();
        return Result<std::string>::Ok(code);
      });
    }
    void ReportProgress(const std::string& achievement_id, double percent, std::function<void(Done)> done) override {
      b.Run<Unit>("game.reportProgress", achievement_id, std::move(done), [&]() -> Done {
        if (!b.player) return Done::Fail(ErrorCode::kNotSignedIn, "no game-service player");
        if (achievement_id.empty()) return Done::Fail(ErrorCode::kInvalidArgument, "empty achievement id");
        const double pct = std::clamp(percent, 0.0, 100.0);
        // Progress never goes back.
        Statement st(b.db().handle(),
                     "INSERT INTO achievements(player_id, achievement_id, percent, updated_ms) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(player_id, achievement_id) DO UPDATE SET percent = MAX(percent, excluded.percent), "
                     "updated_ms = excluded.updated_ms");
        st.Bind(1, b.player->player_id).Bind(2, achievement_id).Bind(3, pct).Bind(4, b.core.NowMs()).Run();
        return DoneOk();
      });
    }
  };

  Realtime realtime{*this};
  Documents documents{*this};
  Auth auth{*this};
  Analytics analytics{*this};
  Games games{*this};
};

std::unique_ptr<LocalBackend> LocalBackend::Open(LocalBackendOptions options, std::string* error) {
  if (!options.queue) {
    if (error) *error = "no completion queue";
    return nullptr;
  }
  try {
    if (options.db_path.has_parent_path()) std::filesystem::create_directories(options.db_path.parent_path());
    auto impl = std::make_unique<Impl>(std::move(options));
    impl->ResumeSession();
    return std::unique_ptr<LocalBackend>(new LocalBackend(std::move(impl)));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    LogFailed(kTag, "Open", e.what());
    return nullptr;
  }
}

LocalBackend::LocalBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalBackend::~LocalBackend() {
  for (auto& [id, sub] : impl_->subs) sub->active = false;
}

AuthService& LocalBackend::Auth() { return impl_->auth; }
RealtimeDatabase& LocalBackend::Realtime() { return impl_->realtime; }
DocumentDatabase& LocalBackend::Documents() { return impl_->documents; }
AnalyticsService& LocalBackend::Analytics() { return impl_->analytics; }
GameService& LocalBackend::Games() { return impl_->games; }
FaultInjector& LocalBackend::Faults() { return impl_->faults; }
const LocalBackendOptions& LocalBackend::options() const { return impl_->core.opts(); }

void LocalBackend::Poll() {
  try {
    impl_->Uid();
  } catch (const std::exception& e) {
    LogFailed(kTag, "Poll", e.what());
  }
  impl_->Deliver();
}

}  // namespace lx::cloud::local
