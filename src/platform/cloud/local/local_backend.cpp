/*
 * Serves accounts, the realtime tree, documents, analytics and the game service from one local
 * SQLite store. Once open, work on the store runs as jobs on a single worker thread, and answers
 * return through the completion queue. Run is the usual path: fault hook, guarded work, delivery
 * of tree changes to subscriptions, answer. The user, the listeners and the pending subscriptions
 * are shared between threads under their own mutexes; the session, the live subscriptions and the
 * game player belong to the worker. Open resumes the session before it starts the worker, and the
 * destructor drains the worker before the rest is destroyed.
 */
#include "platform/cloud/local/local_backend.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cloud/common/access_rules.h"
#include "platform/cloud/common/credentials.h"
#include "platform/cloud/local/local_core.h"
#include "platform/cloud/local/mail_outbox.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace lx::cloud::local {

namespace {

constexpr const char* kTag = "LocalCloud";
constexpr int kTreeTransactionAttempts = 25;
constexpr int kDocTransactionAttempts = 5;
// The sign-in screens tell nobody whether an address has an account.

std::string NormPath(const std::string& path) {
  // An invalid path comes back as it was given, so it can still be matched against fault rules; no
  // error is reported here.
  auto keys = SplitPath(path);
  return keys ? JoinPath(*keys) : path;
}

// The offset path holds a dot, which no valid key may, so NormPath hands it back unchanged and
// only its exact spelling matches.
bool IsOffsetPath(const std::string& path) { return NormPath(path) == kServerTimeOffsetPath; }

// Falls back step by step: the passwd entry of the effective user, then the USER variable, then a
// fixed name. The result is never empty, so the player id built from it has something after its
// "os-" prefix.
std::string OsUserName() {
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return "player";
}

// Documents sit at paths with an even number of keys, collection and id in turn: "users/u1"
// passes, "users" and "users/u1/items" give nullopt.
std::optional<Keys> DocPath(const std::string& path) {
  auto keys = SplitPath(path);
  if (!keys || keys->empty() || keys->size() % 2 != 0) return std::nullopt;
  return keys;
}

// SQLITE_FULL is tested first so that a full disk keeps its own code whatever IsStorageFault says
// of it; a code neither test takes is reported as unavailable.
int32_t CodeOf(const SqlError& e) {
  if (e.code == SQLITE_FULL) return ErrorCode::kStorageFull;
  if (IsStorageFault(e.code)) return ErrorCode::kStorageFault;
  return ErrorCode::kUnavailable;
}

}  // namespace

namespace detail {

// One thread that runs the backend's work in the order it was asked for.
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  // Sets the stop flag, wakes the thread and joins it. Loop leaves only when the queue is empty,
  // so jobs still waiting, and jobs they post, run before the destructor returns.
  ~Worker() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
  }
  // Returns when no job waits and none is running; busy_ covers the job already taken off the
  // deque. It must not be called from a job, which would wait for itself.
  void WaitIdle() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything asked for is done
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      // Unlocked while the job runs, so other threads can post meanwhile and a job may post
      // further jobs itself.
      lock.unlock();
      job();
      lock.lock();
      busy_ = false;
      if (jobs_.empty()) idle_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

// This client's session token and the key its failed sign-ins are counted under.
struct SessionFile {
  std::filesystem::path path;
  std::string client;
  std::string token;

  // Takes both strings if the file holds a JSON object; a missing or malformed file counts as
  // empty. Without a client name a new one is made and saved at once, because failed sign-ins are
  // counted under it and should add up across restarts.
  void Load() {
    if (auto text = fs::ReadText(path)) {
      Json j = Json::parse(*text, nullptr, false);
      if (j.is_object()) {
        if (j.contains("client") && j["client"].is_string()) client = j["client"].get<std::string>();
        if (j.contains("token") && j["token"].is_string()) token = j["token"].get<std::string>();
      }
    }
    if (client.empty()) {
      client = RandomHex(16);
      Save();
    }
  }
  bool Save() const { return fs::WriteTextAtomic(path, Json{{"client", client}, {"token", token}}.dump()); }
};

}  // namespace detail

using detail::SessionFile;
using detail::Worker;

// Holds the backend's state and is its DeviceStore at the same time. The nested services keep only
// a reference to it, so they share the session, subscription and account logic found here. Members
// marked for the worker have no lock and may be touched only from its jobs, or before it is
// started.
struct LocalBackend::Impl : DeviceStore {
  // One subscription. The worker uses keys, snap and seen; cb runs on the completion queue; active
  // is atomic because Unsubscribe clears it from the caller's thread while jobs and queued
  // callbacks test it.
  struct Sub {
    Keys keys;
    std::function<void(Result<Json>)> cb;
    // The canonical value last worked out for the path, nullopt when there is none. Changes are
    // applied to it, and a callback is posted only when it comes out different.
    std::optional<Json> snap;
    // The last commit number already reflected in snap.
    int64_t seen = 0;
    std::atomic<bool> active{true};
  };
  using Listener = std::function<void(const std::optional<UserInfo>&)>;

  // queue is read from opts and not from the parameter, which has been moved from by then; opts
  // must therefore stay declared before queue.
  Impl(LocalBackendOptions o, std::unique_ptr<LocalCore> c, StoreOpenReport report)
      : opts(std::move(o)), core(std::move(c)), queue(opts.queue), is_new(report.created) {
    if (report.kept_aside) kept_aside = *report.kept_aside;
    session.path = opts.session_file;
  }

  LocalBackendOptions opts;
  std::unique_ptr<LocalCore> core;
  CompletionQueue* queue;
  FaultInjector faults;
  bool is_new = false;
  std::filesystem::path kept_aside;

  // Read on the main thread (CurrentUser), written on the worker.
  mutable std::mutex user_mu;
  std::optional<UserInfo> user;
  std::mutex listener_mu;
  std::map<ListenerId, std::shared_ptr<Listener>> listeners;
  ListenerId next_listener = 1;
  std::atomic<SubscriptionId> next_sub{1};
  std::atomic<bool> poll_queued{false};

  // Worker thread only.
  SessionFile session;
  std::map<SubscriptionId, std::shared_ptr<Sub>> subs;
  std::optional<GamePlayer> player;
  bool game_active = false;
  std::string analytics_user;

  SqliteDb& db() { return core->db(); }

  // Last member but the services: it runs jobs that use everything above.
  std::unique_ptr<Worker> worker;

  template <class T>
  void Post(std::function<void(Result<T>)> done, Result<T> r) {
    // A caller may pass no callback. Otherwise the answer is moved into the queue's closure, so
    // the callback runs when the queue does and not on the worker.
    if (!done) return;
    queue->Post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  }

  template <class T>
  static Result<T> Guard(const std::function<Result<T>()>& work) {
    // Database errors are caught first, as they carry a code that CodeOf can translate; other
    // standard exceptions become kUnknown with their text.
    try {
      return work();
    } catch (const SqlError& e) {
      return Result<T>::Fail(CodeOf(e), e.what());
    } catch (const std::exception& e) {
      return Result<T>::Fail(ErrorCode::kUnknown, e.what());
    }
  }

  // Every public call goes through here: on the worker, the fault hook, the work,
  // delivery of the changes to subscriptions, then the answer on the completion queue.
  template <class T>
  void Run(const char* op, std::string path, std::function<void(Result<T>)> done, std::function<Result<T>()> work) {
    // Here path only names the call for the fault hook. A fault that is not applied ends the job
    // before the work; an applied one lets the work and its delivery happen and then hides the
    // true result behind the injected failure or behind silence.
    worker->Post([this, op, path = std::move(path), done = std::move(done), work = std::move(work)]() mutable {
      auto fault = faults.Take(op, NormPath(path));
      if (fault && !FaultApplies(fault->kind)) {
        if (FaultAnswers(fault->kind)) Post(std::move(done), Result<T>::Fail(fault->code, fault->message));
        return;
      }
      Result<T> r = Guard(work);
      // Runs even after work that failed or only read, so commits made through other connections
      // are picked up here too. It comes before the answer, so subscribers' callbacks are queued
      // ahead of the caller's.
      Deliver();
      if (fault) {
        if (FaultAnswers(fault->kind)) Post(std::move(done), Result<T>::Fail(fault->code, fault->message));
        return;
      }
      Post(std::move(done), std::move(r));
    });
  }

  // A value is checked where the caller hands it in, before anything copies it: a
  // copy of a value nested without bound would recurse without bound.
  template <class T>
  bool Refuse(const Json& v, const std::string& path, size_t extra_keys, std::function<void(Result<T>)>& done) {
    // True means the value was refused and the failure already posted, so the caller must return
    // without using done again. An invalid path counts as zero keys here; the job reports it later
    // with its own message.
    auto keys = SplitPath(path);
    const Done checked = CheckValue(v, (keys ? keys->size() : 0) + extra_keys);
    if (checked.ok()) return false;
    Post(std::move(done), checked.Forward<T>());
    return true;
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
    // The service itself is listed as a provider of each account, so an anonymous account has one
    // entry and an account with only an e-mail address has two; Unlink relies on that count.
    u.provider_ids.push_back(kServiceProviderId);
    Statement pr(db().handle(), "SELECT provider_id FROM account_providers WHERE uid = ?1 ORDER BY linked_seq");
    pr.Bind(1, uid);
    while (pr.Step()) u.provider_ids.push_back(pr.Text(0));
    return u;
  }

  std::optional<UserInfo> CurrentUserCopy() const {
    std::lock_guard lock(user_mu);
    return user;
  }

  // Queues one call per listener with its own copy of the user. The call reaches its listener
  // through a weak pointer, so one removed before the queue runs hears nothing.
  void Notify(const std::optional<UserInfo>& copy) {
    std::lock_guard lock(listener_mu);
    for (auto& [id, fn] : listeners) {
      std::weak_ptr<Listener> w = fn;
      queue->Post([w, copy] {
        if (auto f = w.lock()) (*f)(copy);
      });
    }
  }

  // The account as the service knows it; listeners hear when it changes.
  void SetUser(std::optional<UserInfo> u) {
    bool changed;
    {
      std::lock_guard lock(user_mu);
      // Only signing in, signing out or another uid counts as a change; a new address or provider
      // on the same account updates the copy silently.
      changed = (u.has_value() != user.has_value()) || (u && user && u->uid != user->uid);
      user = u;
    }
    if (changed) Notify(u);
  }

  // Rereads the account after a change to it, but only while it is still the current user: SignOut
  // clears the user from another thread and must not be undone here.
  void RefreshUser(const std::string& uid) {
    auto u = LoadUser(uid);
    std::lock_guard lock(user_mu);
    if (user && user->uid == uid) user = u;
  }

  // Makes this client the holder of a new random token. The database gets only its hash, while the
  // token itself goes to the session file. The earlier session's row is deleted in the same
  // transaction, so signing in again leaves no old row behind.
  void StartSession(const std::string& uid) {
    const std::string token = RandomHex(32);
    {
      WriteTx tx(db());
      if (!session.token.empty()) {
        Statement old(db().handle(), "DELETE FROM client_sessions WHERE token_hash = ?1");
        old.Bind(1, HashToken(session.token)).Run();
      }
      Statement st(db().handle(), "INSERT INTO client_sessions(token_hash, uid, auth_time_ms) VALUES(?1, ?2, ?3)");
      st.Bind(1, HashToken(token)).Bind(2, uid).Bind(3, core->NowMs()).Run();
      tx.Commit();
    }
    // Set after the commit: if the transaction throws, the old token stays in memory and still
    // matches its row.
    session.token = token;
    if (!session.Save()) LogFailed(kTag, "StartSession", "the session could not be kept for the next start");
    SetUser(LoadUser(uid));
  }

  // The uid of this client's stored session, if its token is still valid.
  std::optional<std::string> SessionUid() {
    if (session.token.empty()) return std::nullopt;
    // Sign-out, account deletion and password reset delete the row, which is how a token ends; its
    // age is not tested here.
    Statement st(db().handle(), "SELECT uid FROM client_sessions WHERE token_hash = ?1");
    st.Bind(1, HashToken(session.token));
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
  }

  // The game kept one session per named client before sessions had tokens; its
  // "default" one becomes this client's, once, so a stored sign-in survives the update.
  void AdoptOldSession() {
    // A store that never had the old table has nothing to adopt, and selecting from a missing
    // table would be an SQL error.
    Statement has(db().handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sessions'");
    if (!has.Step()) return;
    std::optional<std::pair<std::string, int64_t>> old;
    {
      Statement st(db().handle(), "SELECT uid, auth_time_ms FROM sessions WHERE client_id = 'default'");
      if (st.Step()) old = {st.Text(0), st.Int(1)};
    }
    if (!old) return;
    const std::string token = RandomHex(32);
    // Insert and delete are one transaction, so the old row is either still there to adopt or
    // already replaced by the new one.
    WriteTx tx(db());
    Statement ins(db().handle(), "INSERT INTO client_sessions(token_hash, uid, auth_time_ms) VALUES(?1, ?2, ?3)");
    ins.Bind(1, HashToken(token)).Bind(2, old->first).Bind(3, old->second).Run();
    db().Exec("DELETE FROM sessions WHERE client_id = 'default'");
    tx.Commit();
    session.token = token;
    session.Save();
  }

  // Runs in Open before the worker exists, so it may touch the session directly. The user is set
  // without Notify; a listener added later is told the current user when it registers.
  void ResumeSession() {
    session.Load();
    if (session.token.empty()) AdoptOldSession();
    if (auto uid = SessionUid()) {
      std::lock_guard lock(user_mu);
      user = LoadUser(*uid);
    }
  }

  void EndSession() {
    if (!session.token.empty()) {
      Statement st(db().handle(), "DELETE FROM client_sessions WHERE token_hash = ?1");
      st.Bind(1, HashToken(session.token)).Run();
    }
    session.token.clear();
    session.Save();
  }

  // The signed-in account's id, checked against the stored session so that a
  // deletion or a password reset elsewhere signs this client out.
  std::string Uid() {
    // An empty string means nobody is signed in, and that is what the access rules are then given.
    // The cached user alone is not enough: its uid must equal the one stored for the session
    // token, and a mismatch clears the user and tells the listeners.
    const auto u = CurrentUserCopy();
    if (!u) return {};
    auto sid = SessionUid();
    if (!sid || *sid != u->uid) {
      SetUser(std::nullopt);
      return {};
    }
    return u->uid;
  }

  bool RecentlySignedIn() {
    if (session.token.empty()) return false;
    Statement st(db().handle(), "SELECT auth_time_ms FROM client_sessions WHERE token_hash = ?1");
    st.Bind(1, HashToken(session.token));
    // A missing row counts as not recent. Reauthenticate renews auth_time_ms, so it reopens the
    // window without a new session.
    return st.Step() && core->NowMs() - st.Int(0) <= opts.recent_login_ms;
  }

  // ---- subscriptions ----------------------------------------------------

  void PostValue(const std::shared_ptr<Sub>& sub) {
    // The value is turned into client form now, on the worker, so later changes to snap cannot
    // reach a queued callback. The active flag is tested when the callback runs, since Unsubscribe
    // may have come in between.
    Result<Json> r = sub->snap ? Result<Json>::Ok(ToClientForm(*sub->snap)) : Result<Json>::NoValue();
    queue->Post([sub, r = std::move(r)]() mutable {
      if (sub->active) sub->cb(std::move(r));
    });
  }

  // Brings the live subscriptions up to date. It drops the ended ones, checks read permission
  // again, rereads those too far behind the change log, then replays newer commits on the
  // snapshots. An exception is logged and ends the pass; seen marks how far each one came, so the
  // next pass goes on from there.
  void Deliver() {
    for (auto it = subs.begin(); it != subs.end();) it = it->second->active ? std::next(it) : subs.erase(it);
    if (subs.empty()) return;
    try {
      const std::string uid = Uid();
      std::vector<std::shared_ptr<Sub>> live;
      for (auto it = subs.begin(); it != subs.end();) {
        auto sub = it->second;
        if (!AccessRules::CanReadTree(sub->keys, uid)) {
          // The refusal is the subscription's last call: it is erased from subs here, and active
          // is cleared only after the callback, because a false flag would hold the refusal back.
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
      const int64_t pruned = core->PrunedBelow();
      int64_t min_seen = INT64_MAX;
      for (auto& sub : live) {
        // A subscription at commit 7 needs commit 8 next, so it can still replay when pruned is 8
        // but has to be reread when pruned is 9.
        if (sub->seen + 1 < pruned) {
          // Too far behind the kept change log: read the value afresh.
          ReadTx rtx(db());
          // Value and commit number come from one read transaction; taken apart, a commit in
          // between could be counted as seen though it is not in the value.
          auto fresh = core->ReadTree(sub->keys);
          sub->seen = core->MaxCommit();
          if (fresh != sub->snap) {
            sub->snap = std::move(fresh);
            PostValue(sub);
          }
        }
        min_seen = std::min(min_seen, sub->seen);
      }
      auto changes = core->ChangesAfter(min_seen);
      for (size_t i = 0; i < changes.size();) {
        const int64_t commit = changes[i].commit;
        // The changes of one commit are applied together before the comparison, so a write to
        // several paths gives a subscriber one callback with the finished value, not one for each
        // path.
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

  // Checks and applies canonical writes inside the caller's WriteTx (not committed).
  Done CommitTreeWrites(std::vector<TreeWrite> writes, const std::string& uid) {
    // Each write is checked against facts read before any of them is applied. Only when all pass
    // are they applied together, and the player id rule is then tested on the resulting tree. That
    // failure comes after the writes, so the caller must then leave without committing.
    WriterFacts facts = core->Facts(uid);
    bool touches_id = false;
    std::vector<TreeWrite> released;
    for (const auto& w : writes) {
      std::optional<Json> old;
      // A claim is a write to AccountCodes and one id. If the account holds A1 and claims B2,
      // removing AccountCodes/A1 is added to the same set of writes; claiming A1 again releases
      // nothing.
      const bool claim = w.keys.size() == 2 && w.keys[0] == "AccountCodes";
      if (claim) old = core->ReadTree(w.keys);
      Verdict v = AccessRules::CheckTreeWrite(w.keys, old, w.value, facts);
      if (!v.ok()) return Done::Fail(ErrorCode::kPermissionDenied, v.refused);
      // An account holds one player ID: a new claim releases the earlier ones.
      if (claim)
        for (const auto& id : facts.claimed_ids)
          if (id != w.keys[1]) released.push_back({{"AccountCodes", id}, std::nullopt});
      touches_id = touches_id || AccessRules::TouchesPlayerId(w.keys, uid) || claim;
    }
    writes.insert(writes.end(), released.begin(), released.end());
    if (!writes.empty()) core->ApplyTreeWrites(writes);
    if (touches_id) {
      // Facts are read again, since the claims they list may just have changed.
      Verdict v = AccessRules::CheckPlayerId(core->ReadTree(AccessRules::PlayerIdPath(uid)), core->Facts(uid));
      if (!v.ok()) return Done::Fail(ErrorCode::kPermissionDenied, v.refused);
    }
    return DoneOk();
  }

  // Takes raw client values, brings them all into canonical form and only then opens the
  // transaction, so a bad value never gets as far as a write. A nullopt, or a value of which
  // nothing remains, deletes the path.
  Done WriteTree(const std::vector<std::pair<Keys, std::optional<Json>>>& raw) {
    const int64_t now = core->ServerNowMs();  // one server time for every placeholder of the call
    std::vector<TreeWrite> writes;
    for (const auto& [keys, value] : raw) {
      TreeWrite w{keys, std::nullopt};
      if (value) {
        if (Done checked = CheckValue(*value, keys.size()); !checked.ok()) return checked;
        auto canon = Canonicalize(*value, now);
        if (!canon.ok()) return canon.Forward<Unit>();
        w.value = canon.take();
      }
      writes.push_back(std::move(w));
    }
    const std::string uid = Uid();
    WriteTx tx(db());
    Done r = CommitTreeWrites(std::move(writes), uid);
    if (!r.ok()) return r;
    tx.Commit();
    return DoneOk();
  }

  // ---- documents --------------------------------------------------------

  // The document an op leaves, from the one before it.
  static std::optional<Json> After(const WriteOp& op, std::optional<Json> cur, int64_t now) {
    if (op.kind == WriteOp::Kind::Delete) return std::nullopt;
    Json data = op.data;
    // Placeholders become numbers before the merge, and now is the same for each op of the call,
    // so fields stamped by one batch agree.
    ResolveServerTime(&data, now);
    if (op.kind == WriteOp::Kind::Set) return data;
    // Merging into a missing document starts from an empty one, so it creates the document.
    Json base = cur ? std::move(*cur) : Json::object();
    MergeInto(base, data);
    return base;
  }

  // Checks the ops before a transaction is opened. ApplyOps dereferences DocPath without testing
  // it, so this must have passed first.
  Done CheckOps(const std::vector<WriteOp>& ops) {
    for (const auto& op : ops) {
      auto keys = DocPath(op.path);
      if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid document path " + op.path);
      if (op.kind != WriteOp::Kind::Delete && !op.data.is_object())
        return Done::Fail(ErrorCode::kInvalidArgument, "document data must be a map");
      if (Done checked = CheckValue(op.data, keys->size()); !checked.ok()) return checked;
    }
    return DoneOk();
  }

  // Applies checked ops inside the caller's WriteTx. Each document is read once, takes
  // every op in order in memory, is checked as it will be stored, and is written once.
  Done ApplyOps(const std::vector<WriteOp>& ops, const std::string& uid) {
    const int64_t now = core->ServerNowMs();
    struct Doc {
      Keys keys;
      std::optional<Json> value;
    };
    // Keyed by the normalised path, so "users/u1" and "/users/u1/" in one batch share an entry and
    // the second op builds on the first.
    std::map<std::string, Doc> docs;
    for (const auto& op : ops) {
      const Keys keys = *DocPath(op.path);
      if (!AccessRules::CanWriteDoc(keys, uid))
        return Done::Fail(ErrorCode::kPermissionDenied, "permission denied: " + op.path);
      const std::string path = JoinPath(keys);
      auto it = docs.find(path);
      if (it == docs.end()) {
        auto stored = core->ReadDoc(path);
        it = docs.emplace(path, Doc{keys, stored ? std::optional<Json>(std::move(stored->data)) : std::nullopt}).first;
      }
      it->second.value = After(op, std::move(it->second.value), now);
    }
    const WriterFacts facts = core->Facts(uid);
    // The rules see only the finished documents; a state that exists between two ops of the batch
    // is not judged. Writing starts once all have passed.
    for (const auto& [path, doc] : docs) {
      Verdict v = AccessRules::CheckDocument(doc.keys, doc.value, facts);
      if (!v.ok()) return Done::Fail(ErrorCode::kPermissionDenied, v.refused);
    }
    for (const auto& [path, doc] : docs) core->WriteDoc(path, doc.value);
    return DoneOk();
  }

  // Set, Merge, Delete and Commit all end here; a single write is a batch of one.
  Done ApplyBatch(const std::vector<WriteOp>& ops) {
    if (Done c = CheckOps(ops); !c.ok()) return c;
    const std::string uid = Uid();
    WriteTx tx(db());
    Done r = ApplyOps(ops, uid);
    if (!r.ok()) return r;
    tx.Commit();
    return DoneOk();
  }

  // ---- accounts ---------------------------------------------------------

  int Attempts(const std::string& key, int64_t window) {
    // Counts rows newer than the window, so old attempts fall out one by one and not all at once.
    Statement st(db().handle(), "SELECT COUNT(*) FROM auth_attempts WHERE key = ?1 AND ts_ms > ?2");
    st.Bind(1, key).Bind(2, core->NowMs() - window);
    st.Step();
    return static_cast<int>(st.Int(0));
  }
  void RecordAttempt(const std::string& key) {
    Statement st(db().handle(), "INSERT INTO auth_attempts(key, ts_ms) VALUES(?1, ?2)");
    st.Bind(1, key).Bind(2, core->NowMs()).Run();
    // Rows older than the longer of the two windows can count for neither, so a new attempt clears
    // them for all keys. With windows of 10 and 60 minutes, rows over an hour old would go.
    Statement old(db().handle(), "DELETE FROM auth_attempts WHERE ts_ms < ?1");
    old.Bind(1, core->NowMs() - std::max(opts.signin_window_ms, opts.mail_window_ms)).Run();
  }
  void ClearAttempts(const std::string& key) {
    Statement st(db().handle(), "DELETE FROM auth_attempts WHERE key = ?1");
    st.Bind(1, key).Run();
  }

  std::optional<std::string> UidByEmail(const std::string& email) {
    Statement st(db().handle(), "SELECT uid FROM accounts WHERE email = ?1");
    st.Bind(1, NormaliseEmail(email));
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
    // A counter and not a time: links made in the same millisecond still sort in the order they
    // were made.
    const int64_t seq = core->NextCounter("provider_seq");
    Statement st(db().handle(),
                 "INSERT INTO account_providers(uid, provider_id, provider_uid, linked_seq) VALUES(?1, ?2, ?3, ?4)");
    st.Bind(1, uid).Bind(2, provider).Bind(3, provider_uid).Bind(4, seq).Run();
  }

  void InsertAccount(const std::string& uid, const std::optional<std::string>& email,
                     const std::optional<std::string>& pw_hash, bool anonymous) {
    Statement st(db().handle(),
                 "INSERT INTO accounts(uid, email, pw_hash, anonymous, email_verified, created_ms) "
                 "VALUES(?1, ?2, ?3, ?4, 0, ?5)");
    st.Bind(1, uid).Bind(2, email).Bind(3, pw_hash).Bind(4, static_cast<int64_t>(anonymous)).Bind(5, core->NowMs());
    st.Run();
  }

  std::string CreateAccount(const std::optional<std::string>& email, const std::optional<std::string>& pw_hash,
                            bool anonymous) {
    std::string uid;
    // Draws ids until one is free. The callers hold a WriteTx, so no other connection can take the
    // id between this test and the insert.
    for (;;) {
      uid = RandomUid();
      Statement st(db().handle(), "SELECT 1 FROM accounts WHERE uid = ?1");
      st.Bind(1, uid);
      if (!st.Step()) break;
    }
    InsertAccount(uid, email, pw_hash, anonymous);
    return uid;
  }

  // Checks an address and password. Whether the address has an account is never
  // told: a wrong password and an unknown address answer alike, and as slowly.
  // Failures count per address and client, so a stranger cannot lock the owner out.
  Result<std::string> CheckPassword(const std::string& email, const std::string& password) {
    using R = Result<std::string>;
    if (!LooksLikeEmail(email)) return R::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
    const std::string address = NormaliseEmail(email);
    // Two keys are counted: this client's failures at the address, and all clients' failures at
    // it, each against its own limit.
    const std::string mine = "signin:" + address + "|" + session.client;
    const std::string all = "signin-all:" + address;
    if (Attempts(mine, opts.signin_window_ms) >= opts.signin_max_failures ||
        Attempts(all, opts.signin_window_ms) >= opts.signin_max_failures_all_clients)
      return R::Fail(ErrorCode::kTooManyRequests, "Too many unsuccessful attempts. Try again later.");
    auto uid = UidByEmail(address);
    std::string hash;
    if (uid) {
      Statement st(db().handle(), "SELECT pw_hash FROM accounts WHERE uid = ?1");
      st.Bind(1, *uid);
      hash = st.Step() ? st.OptText(0).value_or("") : "";
    }
    bool good = false;
    // Without a hash, because the address is unknown or has no password, verification time is
    // spent anyway and good stays false; answering at once would tell that there is nothing to
    // check against.
    if (hash.empty()) SpendVerifyTime(password, opts.password_cost);
    else good = VerifyPassword(hash, password);
    if (!good) {
      WriteTx tx(db());
      RecordAttempt(mine);
      RecordAttempt(all);
      tx.Commit();
      return R::Fail(ErrorCode::kWrongPassword, kWrongCredentials);
    }
    // Only this client's count is cleared; the count over all clients runs on until its rows age
    // out.
    ClearAttempts(mine);
    return R::Ok(*uid);
  }

  // Consumes a one-time game-service code; the platform player it was made for.
  Result<std::string> ConsumeGameCode(const std::string& code) {
    if (code.empty()) return Result<std::string>::Fail(ErrorCode::kInvalidCredential, "empty server code");
    // Looking the code up and marking it used share one write transaction, so two clients with the
    // same code cannot both succeed.
    WriteTx tx(db());
    Statement st(db().handle(), "SELECT player_id, expires_ms, used FROM game_codes WHERE code_hash = ?1");
    st.Bind(1, HashToken(code));
    if (!st.Step() || !TokenUsable(st.Int(2) != 0, st.Int(1), core->NowMs()))
      return Result<std::string>::Fail(ErrorCode::kInvalidCredential, "invalid or used server code");
    std::string player = st.Text(0);
    Statement use(db().handle(), "UPDATE game_codes SET used = 1 WHERE code_hash = ?1");
    use.Bind(1, HashToken(code)).Run();
    tx.Commit();
    return Result<std::string>::Ok(player);
  }

  // Limits mails per address, stores the hash of a fresh token and then writes the mail with the
  // token itself. The row is committed first, so no mail goes out for a token the store does not
  // know; a mail that cannot be written still counts as an attempt.
  Done SendMail(const std::string& uid, const std::string& email, const std::string& kind, int64_t ttl) {
    const std::string key = "mail:" + NormaliseEmail(email);
    if (Attempts(key, opts.mail_window_ms) >= opts.mail_max_per_window)
      return Done::Fail(ErrorCode::kTooManyRequests, "Too many mails requested. Try again later.");
    const std::string token = RandomHex(32);
    {
      WriteTx tx(db());
      // A new mail of a kind makes the earlier links of that kind useless.
      Statement old(db().handle(), "UPDATE action_tokens SET used = 1 WHERE uid = ?1 AND kind = ?2");
      old.Bind(1, uid).Bind(2, kind).Run();
      Statement st(db().handle(),
                   "INSERT INTO action_tokens(token_hash, uid, kind, email, expires_ms) VALUES(?1, ?2, ?3, ?4, ?5)");
      // The address is kept with the token, so that following the link can tell whether the
      // account still uses it.
      st.Bind(1, HashToken(token)).Bind(2, uid).Bind(3, kind).Bind(4, NormaliseEmail(email)).Bind(5, core->NowMs() + ttl);
      st.Run();
      RecordAttempt(key);
      tx.Commit();
    }
    std::string err;
    if (!WriteMail(opts.outbox_dir, email, kind, token, core->NowMs(), &err))
      return Done::Fail(ErrorCode::kStorageFault, "mail could not be written: " + err);
    return DoneOk();
  }

  // Removes the account's tree values, claimed ids, documents, leaderboard entries, sign-in
  // methods, sessions and mail tokens in one transaction, so a failure part way leaves the account
  // whole. The account row goes last.
  Done DeleteAccountData(const std::string& uid) {
    WriteTx tx(db());
    std::vector<TreeWrite> writes{{{"Lx_Users", uid}, std::nullopt}, {{"Users_lumavex", uid}, std::nullopt}};
    for (const auto& id : core->ClaimedIds(uid)) writes.push_back({{"AccountCodes", id}, std::nullopt});
    core->ApplyTreeWrites(writes);
    std::vector<std::string> docs;
    {
      // Finds a subtree as a text range: '0' is the character right after '/', so paths above
      // "users/u1/" and below "users/u10" are those under "users/u1", and "users/u12" stays out.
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
    // Deleted only after both queries are done, so none is running over docs while WriteDoc
    // changes it.
    for (const auto& d : docs) core->WriteDoc(d, std::nullopt);
    for (const char* sql : {"DELETE FROM account_providers WHERE uid = ?1", "DELETE FROM client_sessions WHERE uid = ?1",
                            "DELETE FROM action_tokens WHERE uid = ?1", "DELETE FROM accounts WHERE uid = ?1"}) {
      Statement st(db().handle(), sql);
      st.Bind(1, uid).Run();
    }
    tx.Commit();
    return DoneOk();
  }

  // ---- the store on this device ------------------------------------------

  bool IsNew() const override { return is_new; }

  // Puts an account handed in by the caller into a newly created store. Values are checked and
  // made canonical first, then account, tree and document are written in one transaction; the
  // session starts afterwards because StartSession opens a WriteTx of its own.
  void RestoreAccount(RestoredAccount a, std::function<void(Done)> done) override {
    Run<Unit>("device.restore", "", std::move(done), [this, a = std::move(a)]() -> Done {
      if (!is_new) return Done::Fail(ErrorCode::kPermissionDenied, "only a new store takes accounts back");
      if (a.uid.empty() || !IsValidKey(a.uid)) return Done::Fail(ErrorCode::kInvalidArgument, "not an account id");
      // The numbers are the keys the values will sit under: Lx_Users, uid and MainData make three,
      // users and uid two.
      if (Done checked = CheckValue(a.main_data, 3); !checked.ok()) return checked;
      if (Done checked = CheckValue(a.records, 2); !checked.ok()) return checked;
      auto canon = Canonicalize(a.main_data, core->ServerNowMs());
      if (!canon.ok()) return canon.Forward<Unit>();
      std::optional<Json> main = canon.take();
      {
        WriteTx tx(db());
        if (LoadUser(a.uid)) return Done::Fail(ErrorCode::kEmailAlreadyInUse, "the account is already stored");
        // An address that is badly formed or already taken is left out and does not fail the
        // restore; the account then has no e-mail sign-in.
        const bool email = !a.email.empty() && LooksLikeEmail(a.email) && !UidByEmail(a.email);
        // No password is known: an e-mail account signs in again through a reset mail.
        InsertAccount(a.uid, email ? std::optional(NormaliseEmail(a.email)) : std::nullopt, std::nullopt,
                      a.anonymous);
        if (email) AddProvider(a.uid, kEmailProviderId, NormaliseEmail(a.email));
        std::vector<TreeWrite> writes{{{"Lx_Users", a.uid, "MainData"}, main}};
        if (main && main->contains("profile") && (*main)["profile"].contains("playerID")) {
          // The player id is claimed again only if nobody holds it; otherwise the account comes
          // back without the claim.
          const Json& id = (*main)["profile"]["playerID"];
          if (id.is_string() && AccessRules::IsPlayerIdKey(id.get<std::string>()) &&
              !core->ReadTree({"AccountCodes", id.get<std::string>()}))
            writes.push_back({{"AccountCodes", id.get<std::string>()}, Json(a.uid)});
        }
        core->ApplyTreeWrites(writes);
        if (a.records.is_object() && !a.records.empty()) core->WriteDoc("users/" + a.uid, a.records);
        tx.Commit();
      }
      LogInfo(kTag, "RestoreAccount - Completed: " + a.uid);
      if (a.signed_in_here) StartSession(a.uid);
      return DoneOk();
    });
  }

  // ---- services -----------------------------------------------------------

  struct Realtime final : RealtimeDatabase {
    Impl& b;
    explicit Realtime(Impl& i) : b(i) {}

    Result<Json> Read(const std::string& path) {
      // The clock offset is not stored in the tree. It is answered from the options ahead of the
      // key check, because the dot makes ".info" an invalid key.
      if (IsOffsetPath(path)) return Result<Json>::Ok(Json(b.opts.server_time_offset_ms));
      auto keys = SplitPath(path);
      if (!keys) return Result<Json>::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
      const std::string uid = b.Uid();
      if (!AccessRules::CanReadTree(*keys, uid))
        return Result<Json>::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
      auto v = b.core->ReadTree(*keys);
      // The first check goes by path and uid alone; this one also takes the value, so it has to
      // follow the read.
      if (!AccessRules::CanSeeTree(*keys, uid, v))
        return Result<Json>::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
      return v ? Result<Json>::Ok(ToClientForm(*v)) : Result<Json>::NoValue();
    }

    void GetRaw(const std::string& path, std::function<void(Result<std::string>)> done) override {
      b.Run<std::string>("rt.get", path, std::move(done), [this, path]() -> Result<std::string> {
        auto r = Read(path);
        if (!r.ok()) return r.Forward<std::string>();
        return Result<std::string>::Ok(r.value().dump());
      });
    }
    void Get(const std::string& path, std::function<void(Result<Json>)> done) override {
      b.Run<Json>("rt.get", path, std::move(done), [this, path] { return Read(path); });
    }
    void SetRaw(const std::string& path, const std::string& json_text, std::function<void(Done)> done) override {
      b.Run<Unit>("rt.set", path, std::move(done), [this, path, json_text]() -> Done {
        auto keys = SplitPath(path);
        if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
        if (Done checked = CheckText(json_text, keys->size()); !checked.ok()) return checked;
        Json v = Json::parse(json_text, nullptr, false);
        if (v.is_discarded()) return Done::Fail(ErrorCode::kInvalidArgument, "not JSON text");
        return b.WriteTree({{*keys, std::move(v)}});
      });
    }
    void Set(const std::string& path, const Json& value, std::function<void(Done)> done) override {
      if (b.Refuse(value, path, 0, done)) return;
      b.Run<Unit>("rt.set", path, std::move(done), [this, path, value]() -> Done {
        auto keys = SplitPath(path);
        if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
        return b.WriteTree({{*keys, value}});
      });
    }
    void Remove(const std::string& path, std::function<void(Done)> done) override {
      b.Run<Unit>("rt.remove", path, std::move(done), [this, path]() -> Done {
        auto keys = SplitPath(path);
        if (!keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
        return b.WriteTree({{*keys, std::nullopt}});
      });
    }
    void Update(const std::string& base, const std::map<std::string, Json>& children,
                std::function<void(Done)> done) override {
      for (const auto& [child, value] : children) {
        // The value is measured at its full depth, the base path's keys plus the child's own; an
        // invalid child path is left for the job to report.
        auto ck = SplitPath(child);
        if (b.Refuse(value, base, ck ? ck->size() : 0, done)) return;
      }
      b.Run<Unit>("rt.update", base, std::move(done), [this, base, children]() -> Done {
        auto base_keys = SplitPath(base);
        if (!base_keys) return Done::Fail(ErrorCode::kInvalidArgument, "invalid path " + base);
        std::vector<std::pair<Keys, std::optional<Json>>> writes;
        for (const auto& [child, value] : children) {
          auto ck = SplitPath(child);
          if (!ck || ck->empty()) return Done::Fail(ErrorCode::kInvalidArgument, "invalid child path \"" + child + "\"");
          // Child names may be paths themselves: base "a" with child "b/c" writes a/b/c.
          Keys full = *base_keys;
          full.insert(full.end(), ck->begin(), ck->end());
          writes.emplace_back(std::move(full), value.is_null() ? std::nullopt : std::optional<Json>(value));
        }
        // Sorted by keys, an ancestor stands before its descendants with nothing but other
        // descendants between, so comparing neighbours finds an overlap: a, a/b, c is caught at
        // the first pair. Equal paths count as overlapping as well.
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
      // Reads the value, lets the function decide with no lock held, then opens the write
      // transaction and goes through only if the value is still the one that was read. If not, the
      // next attempt starts with a fresh read and a fresh uid, up to 25 attempts in all.
      b.Run<TransactionOutcome>("rt.transaction", path, std::move(done), [this, path, fn]() -> R {
        auto keys = SplitPath(path);
        if (!keys || keys->empty()) return R::Fail(ErrorCode::kInvalidArgument, "invalid path " + path);
        for (int attempt = 0; attempt < kTreeTransactionAttempts; ++attempt) {
          const std::string uid = b.Uid();
          if (!AccessRules::CanReadTree(*keys, uid))
            return R::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
          std::optional<Json> cur = b.core->ReadTree(*keys);
          if (!AccessRules::CanSeeTree(*keys, uid, cur))
            return R::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
          std::optional<Json> shown;
          if (cur) shown = ToClientForm(*cur);
          // The function runs on this thread with no lock held: other clients may write meanwhile.
          TransactionDecision d = fn(shown);
          // An abort is not an error: the outcome is false together with the value that was shown.
          if (d.abort) return R::Ok({false, shown});
          std::optional<Json> next;
          if (d.value) {
            if (Done checked = CheckValue(*d.value, keys->size()); !checked.ok()) return checked.Forward<TransactionOutcome>();
            auto canon = Canonicalize(*d.value, b.core->ServerNowMs());
            if (!canon.ok()) return canon.Forward<TransactionOutcome>();
            next = canon.take();
          }
          WriteTx tx(b.db());
          if (b.core->ReadTree(*keys) != cur) continue;  // changed under us: run the function again
          // An unchanged value counts as committed without a write or a write-rule check.
          if (next == cur) {
            tx.Commit();
            return R::Ok({true, shown});
          }
          Done w = b.CommitTreeWrites({{*keys, next}}, uid);
          if (!w.ok()) return w.Forward<TransactionOutcome>();
          tx.Commit();
          std::optional<Json> out;
          if (next) out = ToClientForm(*next);
          return R::Ok({true, out});
        }
        return R::Fail(ErrorCode::kAborted, "transaction gave up: the value kept changing");
      });
    }
    SubscriptionId Subscribe(const std::string& path, std::function<void(Result<Json>)> on_value) override {
      // The id is handed out at once while the worker does the first read. The Sub is shared by
      // that job, both maps and the queued callbacks, so it lives as long as any of them needs it.
      const SubscriptionId id = b.next_sub++;
      auto sub = std::make_shared<Sub>();
      sub->cb = std::move(on_value);
      b.worker->Post([this, id, path, sub] {
        auto fail = [&](Error e) {
          b.queue->Post([sub, e] {
            if (sub->active) sub->cb(Result<Json>::Fail(e));
          });
        };
        // A subscription has no single answer, so it does not go through Run and needs its own
        // fault check. Each kind of fault stops it here, and the ones that answer report the
        // failure.
        if (auto fault = b.faults.Take("rt.subscribe", NormPath(path))) {
          if (FaultAnswers(fault->kind)) fail({fault->code, fault->message});
          return;
        }
        try {
          auto keys = SplitPath(path);
          if (!keys) {
            fail({ErrorCode::kInvalidArgument, "invalid path " + path});
            return;
          }
          if (!AccessRules::CanReadTree(*keys, b.Uid())) {
            fail({ErrorCode::kPermissionDenied, "permission denied: " + path});
            return;
          }
          sub->keys = *keys;
          {
            // Value and commit number from one read transaction, as in Deliver, so replay starts
            // right after this snapshot.
            ReadTx rtx(b.db());
            sub->snap = b.core->ReadTree(*keys);
            sub->seen = b.core->MaxCommit();
          }
          if (!sub->active) return;
          b.subs[id] = sub;
          b.PostValue(sub);
        } catch (const SqlError& e) {
          fail({CodeOf(e), e.what()});
        } catch (const std::exception& e) {
          fail({ErrorCode::kUnknown, e.what()});
        }
      });
      // The worker may already have run the job by now; the two maps do not depend on which is
      // filled first. The id is returned only after this, so a caller that holds it can end the
      // subscription.
      std::lock_guard lock(b.pending_mu);
      b.pending_subs[id] = sub;
      return id;
    }
    // Flags the subscription on the caller's thread and leaves subs, which belongs to the worker,
    // alone. An unknown id, or one ended before, is ignored.
    void Unsubscribe(SubscriptionId id) override {
      std::shared_ptr<Sub> sub;
      {
        std::lock_guard lock(b.pending_mu);
        auto it = b.pending_subs.find(id);
        if (it == b.pending_subs.end()) return;
        sub = it->second;
        b.pending_subs.erase(it);
      }
      sub->active = false;  // nothing more reaches the callback; the worker drops it
    }
  };

  // Subscriptions as the main thread knows them, so it can end them at once.
  std::mutex pending_mu;
  std::map<SubscriptionId, std::shared_ptr<Sub>> pending_subs;

  // One attempt at a document transaction: reads go straight to the store and note the version,
  // writes are only collected. The function is the caller's code and may ignore a failed read, so
  // the error is kept here and RunTransaction tests it before anything is written.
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
      if (!AccessRules::CanReadDoc(*keys, uid)) {
        error = Error{ErrorCode::kPermissionDenied, "permission denied: " + path};
        return Result<Json>::Fail(*error);
      }
      try {
        auto doc = b.core->ReadDoc(JoinPath(*keys));
        // A missing document is noted as version 0, and the check before the commit uses the same
        // value, so a document that is still missing matches.
        reads[JoinPath(*keys)] = doc ? doc->version : 0;
        return doc ? Result<Json>::Ok(doc->data) : Result<Json>::NoValue();
      } catch (const SqlError& e) {
        error = Error{CodeOf(e), e.what()};
        return Result<Json>::Fail(*error);
      }
    }
    // Kept for later; Get goes on answering from the store, so the function does not see its own
    // writes.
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
      b.Run<Json>("doc.get", path, std::move(done), [this, path]() -> Result<Json> {
        auto keys = DocPath(path);
        if (!keys) return Result<Json>::Fail(ErrorCode::kInvalidArgument, "invalid document path " + path);
        if (!AccessRules::CanReadDoc(*keys, b.Uid()))
          return Result<Json>::Fail(ErrorCode::kPermissionDenied, "permission denied: " + path);
        auto doc = b.core->ReadDoc(JoinPath(*keys));
        return doc ? Result<Json>::Ok(doc->data) : Result<Json>::NoValue();
      });
    }
    void Set(const std::string& path, const Json& data, std::function<void(Done)> done) override {
      if (b.Refuse(data, path, 0, done)) return;
      b.Run<Unit>("doc.set", path, std::move(done), [this, path, data] {
        return b.ApplyBatch({{WriteOp::Kind::Set, path, data}});
      });
    }
    void Merge(const std::string& path, const Json& data, std::function<void(Done)> done) override {
      if (b.Refuse(data, path, 0, done)) return;
      b.Run<Unit>("doc.merge", path, std::move(done), [this, path, data] {
        return b.ApplyBatch({{WriteOp::Kind::Merge, path, data}});
      });
    }
    void Delete(const std::string& path, std::function<void(Done)> done) override {
      b.Run<Unit>("doc.delete", path, std::move(done), [this, path] {
        return b.ApplyBatch({{WriteOp::Kind::Delete, path, Json()}});
      });
    }
    void Commit(const WriteBatch& batch, std::function<void(Done)> done) override {
      for (const auto& op : batch.ops())
        if (b.Refuse(op.data, op.path, 0, done)) return;
      // A batch can have many paths but the fault hook takes one, so the first op stands for the
      // batch.
      const std::string first = batch.empty() ? std::string() : batch.ops().front().path;
      b.Run<Unit>("doc.batch", first, std::move(done), [this, ops = batch.ops()] { return b.ApplyBatch(ops); });
    }
    void RunTransaction(std::function<bool(DocumentTransaction&)> fn, std::function<void(Result<bool>)> done) override {
      b.Run<bool>("doc.transaction", "", std::move(done), [this, fn]() -> Result<bool> {
        for (int attempt = 0; attempt < kDocTransactionAttempts; ++attempt) {
          DocTx tx(b, b.Uid());
          // Runs on the backend's thread: it may use only what it captured.
          const bool commit = fn(tx);
          // A failed read outranks the function's own answer and fails the transaction even if it
          // returned false.
          if (tx.error) return Result<bool>::Fail(*tx.error);
          if (!commit) return Result<bool>::Ok(false);
          if (Done c = b.CheckOps(tx.writes); !c.ok()) return c.Forward<bool>();
          // The version check and the writes are one step.
          WriteTx wtx(b.db());
          bool stale = false;
          for (const auto& [path, version] : tx.reads) {
            auto doc = b.core->ReadDoc(path);
            if ((doc ? doc->version : 0) != version) stale = true;
          }
          if (stale) continue;  // something read changed since: run the function again
          Done r = b.ApplyOps(tx.writes, tx.uid);
          if (!r.ok()) return r.Forward<bool>();
          wtx.Commit();
          return Result<bool>::Ok(true);
        }
        return Result<bool>::Fail(ErrorCode::kAborted, "transaction gave up: the documents kept changing");
      });
    }
  };

  // Accounts kept in this store. Calls that sign somebody in end in StartSession and then Signed;
  // calls that change the signed-in account begin with CurrentOrFail, which checks the session row
  // and not only the cached user.
  struct Auth final : AuthService {
    Impl& b;
    explicit Auth(Impl& i) : b(i) {}
    using UR = Result<UserInfo>;

    UR CurrentOrFail() {
      if (b.Uid().empty()) return UR::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
      // Tested again, as SignOut on another thread may clear the user after the check above.
      auto u = b.CurrentUserCopy();
      if (!u) return UR::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
      return UR::Ok(*u);
    }
    // Answers with the user as cached by StartSession or RefreshUser. It can be empty if SignOut
    // ran meanwhile or the account could not be loaded.
    UR Signed() {
      auto u = b.CurrentUserCopy();
      return u ? UR::Ok(*u) : UR::Fail(ErrorCode::kUnknown, "the session could not be started");
    }
    const PasswordCost& Cost() const { return b.opts.password_cost; }

    std::optional<UserInfo> CurrentUser() const override { return b.CurrentUserCopy(); }

    void SignInAnonymously(std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.signInAnonymously", "", std::move(done), [this]() -> UR {
        std::string uid;
        {
          // The scope ends this transaction before StartSession opens its own; the same holds for
          // the other calls that create an account.
          WriteTx tx(b.db());
          uid = b.CreateAccount(std::nullopt, std::nullopt, true);
          tx.Commit();
        }
        b.StartSession(uid);
        return Signed();
      });
    }
    void SignInWithEmail(const std::string& email, const std::string& password, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.signInWithEmail", "", std::move(done), [this, email, password]() -> UR {
        auto uid = b.CheckPassword(email, password);
        if (!uid.ok()) return uid.Forward<UserInfo>();
        b.StartSession(uid.value());
        return Signed();
      });
    }
    void SignInWithCredential(const Credential& c, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.signInWithCredential", "", std::move(done), [this, c]() -> UR {
        if (c.provider_id == kEmailProviderId) {
          auto uid = b.CheckPassword(c.email, c.password);
          if (!uid.ok()) return uid.Forward<UserInfo>();
          b.StartSession(uid.value());
          return Signed();
        }
        if (c.provider_id != kGameServiceProviderId)
          return UR::Fail(ErrorCode::kInvalidCredential, "unknown provider " + c.provider_id);
        // The code is spent here even if a later step fails, so a retry needs a new one.
        auto player = b.ConsumeGameCode(c.server_auth_code);
        if (!player.ok()) return player.Forward<UserInfo>();
        // The first sign-in of a platform player makes an account for it, marked as not anonymous;
        // later ones find that account through the provider row.
        auto uid = b.UidByProvider(kGameServiceProviderId, player.value());
        if (!uid) {
          WriteTx tx(b.db());
          uid = b.CreateAccount(std::nullopt, std::nullopt, false);
          b.AddProvider(*uid, kGameServiceProviderId, player.value());
          tx.Commit();
        }
        b.StartSession(*uid);
        return Signed();
      });
    }
    void CreateUserWithEmail(const std::string& email, const std::string& password, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.createUserWithEmail", "", std::move(done), [this, email, password]() -> UR {
        if (!LooksLikeEmail(email)) return UR::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
        if (!PasswordStrongEnough(password))
          return UR::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
        // Hashing takes time on purpose, so it is done before the write transaction and does not
        // hold up other writers.
        auto hashed = HashPassword(password, Cost());
        if (!hashed.ok()) return hashed.Forward<UserInfo>();
        const std::string hash = hashed.take();
        std::string uid;
        {
          WriteTx tx(b.db());
          if (b.UidByEmail(email))
            return UR::Fail(ErrorCode::kEmailAlreadyInUse, "The email address is already in use by another account.");
          uid = b.CreateAccount(NormaliseEmail(email), hash, false);
          b.AddProvider(uid, kEmailProviderId, NormaliseEmail(email));
          tx.Commit();
        }
        b.StartSession(uid);
        return Signed();
      });
    }
    void SendEmailVerification(std::function<void(Done)> done) override {
      b.Run<Unit>("auth.sendEmailVerification", "", std::move(done), [this]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        if (cur.value().email.empty()) return Done::Fail(ErrorCode::kInvalidArgument, "the account has no e-mail address");
        return b.SendMail(cur.value().uid, cur.value().email, kMailVerifyEmail, b.opts.verify_token_ttl_ms);
      });
    }
    void SendPasswordResetEmail(const std::string& email, std::function<void(Done)> done) override {
      b.Run<Unit>("auth.sendPasswordResetEmail", "", std::move(done), [this, email]() -> Done {
        if (!LooksLikeEmail(email)) return Done::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
        // The same answer whether or not an account uses the address; only a real
        // account gets a mail.
        auto uid = b.UidByEmail(email);
        if (!uid) {
          // An unknown address is counted under the same key and limit as a real one, so repeated
          // requests run into the same refusal either way.
          const std::string key = "mail:" + NormaliseEmail(email);
          if (b.Attempts(key, b.opts.mail_window_ms) >= b.opts.mail_max_per_window)
            return Done::Fail(ErrorCode::kTooManyRequests, "Too many mails requested. Try again later.");
          b.RecordAttempt(key);
          return DoneOk();
        }
        return b.SendMail(*uid, NormaliseEmail(email), kMailResetPassword, b.opts.reset_token_ttl_ms);
      });
    }
    void ReloadUser(std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.reloadUser", "", std::move(done), [this]() -> UR {
        auto cur = b.CurrentUserCopy();
        if (!cur) return UR::Fail(ErrorCode::kNotSignedIn, "no signed-in account");
        auto u = b.LoadUser(cur->uid);
        // LoadUser reveals a deleted account and Uid an ended session; both sign this client out
        // with the same answer.
        if (!u || b.Uid().empty()) {
          b.SetUser(std::nullopt);
          return UR::Fail(ErrorCode::kUserNotFound, "the account no longer exists or was signed out");
        }
        // Updates the cached copy without telling listeners, as the uid is the same; the caller
        // gets the new data in the answer.
        b.RefreshUser(cur->uid);
        return UR::Ok(*u);
      });
    }
    void Reauthenticate(const Credential& c, std::function<void(Done)> done) override {
      b.Run<Unit>("auth.reauthenticate", "", std::move(done), [this, c]() -> Done {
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
        // No new session is started; only the sign-in time of the present one moves, and
        // RecentlySignedIn measures from it.
        Statement st(b.db().handle(), "UPDATE client_sessions SET auth_time_ms = ?1 WHERE token_hash = ?2");
        st.Bind(1, b.core->NowMs()).Bind(2, HashToken(b.session.token)).Run();
        return DoneOk();
      });
    }
    void UpdatePassword(const std::string& new_password, std::function<void(Done)> done) override {
      b.Run<Unit>("auth.updatePassword", "", std::move(done), [this, new_password]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        const auto& p = cur.value().provider_ids;
        if (std::find(p.begin(), p.end(), kEmailProviderId) == p.end())
          return Done::Fail(ErrorCode::kNoSuchProvider, "the account has no password");
        if (!b.RecentlySignedIn())
          return Done::Fail(ErrorCode::kRequiresRecentLogin, "This operation requires a recent sign-in.");
        if (!PasswordStrongEnough(new_password))
          return Done::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
        auto hash = HashPassword(new_password, Cost());
        if (!hash.ok()) return hash.Forward<Unit>();
        // The new hash, the ended sessions and the voided links are committed together. This
        // client's own session is spared, so the user stays signed in here.
        WriteTx tx(b.db());
        Statement st(b.db().handle(), "UPDATE accounts SET pw_hash = ?1 WHERE uid = ?2");
        st.Bind(1, hash.value()).Bind(2, cur.value().uid).Run();
        // Other devices signed in with the old password are signed out, and mail links
        // asked for before the change stop working.
        Statement other(b.db().handle(), "DELETE FROM client_sessions WHERE uid = ?1 AND token_hash <> ?2");
        other.Bind(1, cur.value().uid).Bind(2, HashToken(b.session.token)).Run();
        Statement links(b.db().handle(), "UPDATE action_tokens SET used = 1 WHERE uid = ?1");
        links.Bind(1, cur.value().uid).Run();
        tx.Commit();
        return DoneOk();
      });
    }
    void LinkWithCredential(const Credential& c, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.linkWithCredential", "", std::move(done), [this, c]() -> UR {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur;
        const std::string uid = cur.value().uid;
        const auto& p = cur.value().provider_ids;
        // A provider can be linked once, so a second e-mail address is refused here and does not
        // replace the first.
        if (std::find(p.begin(), p.end(), c.provider_id) != p.end())
          return UR::Fail(ErrorCode::kProviderAlreadyLinked, "the account is already linked with " + c.provider_id);
        if (c.provider_id == kEmailProviderId) {
          if (!LooksLikeEmail(c.email)) return UR::Fail(ErrorCode::kInvalidEmail, "The email address is badly formatted.");
          if (!PasswordStrongEnough(c.password))
            return UR::Fail(ErrorCode::kWeakPassword, "The password must be 6 characters long or more.");
          auto hashed = HashPassword(c.password, Cost());
          if (!hashed.ok()) return hashed.Forward<UserInfo>();
          const std::string hash = hashed.take();
          WriteTx tx(b.db());
          if (b.UidByEmail(c.email))
            return UR::Fail(ErrorCode::kEmailAlreadyInUse, "The email address is already in use by another account.");
          // The uid stays, so an anonymous account keeps its data when it becomes a lasting one;
          // the new address starts as unverified.
          Statement st(b.db().handle(),
                       "UPDATE accounts SET email = ?1, pw_hash = ?2, anonymous = 0, email_verified = 0 WHERE uid = ?3");
          st.Bind(1, NormaliseEmail(c.email)).Bind(2, hash).Bind(3, uid).Run();
          b.AddProvider(uid, kEmailProviderId, NormaliseEmail(c.email));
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
        b.RefreshUser(uid);
        return Signed();
      });
    }
    void Unlink(const std::string& provider_id, std::function<void(UR)> done) override {
      b.Run<UserInfo>("auth.unlink", "", std::move(done), [this, provider_id]() -> UR {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur;
        const std::string uid = cur.value().uid;
        const auto& p = cur.value().provider_ids;
        if (IsServiceProviderId(provider_id) || std::find(p.begin(), p.end(), provider_id) == p.end())
          return UR::Fail(ErrorCode::kNoSuchProvider, "the account is not linked with " + provider_id);
        // Three entries, the service, e-mail and game service, allow one to go; with two, the last
        // sign-in method would be lost.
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
        b.RefreshUser(uid);
        return Signed();
      });
    }
    void DeleteUser(std::function<void(Done)> done) override {
      b.Run<Unit>("auth.deleteUser", "", std::move(done), [this]() -> Done {
        auto cur = CurrentOrFail();
        if (!cur.ok()) return cur.Forward<Unit>();
        // An anonymous account has no credential to sign in again with, so a recent sign-in is not
        // asked of it.
        if (!cur.value().is_anonymous && !b.RecentlySignedIn())
          return Done::Fail(ErrorCode::kRequiresRecentLogin, "This operation requires a recent sign-in.");
        Done r = b.DeleteAccountData(cur.value().uid);
        if (r.ok()) {
          b.session.token.clear();
          b.session.Save();
          b.SetUser(std::nullopt);
        }
        return r;
      });
    }
    void SignOut() override {
      b.SetUser(std::nullopt);  // at once: the caller goes on signed out
      // The row and the file are left to the worker, which owns the session. Until that job runs,
      // Uid already returns nothing because the cached user is gone.
      b.worker->Post([this] {
        try {
          b.EndSession();
        } catch (const std::exception& e) {
          LogFailed(kTag, "SignOut", e.what());
        }
      });
    }
    ListenerId AddStateListener(std::function<void(const std::optional<UserInfo>&)> fn) override {
      auto f = std::make_shared<Listener>(std::move(fn));
      ListenerId id;
      {
        std::lock_guard lock(b.listener_mu);
        id = b.next_listener++;
        b.listeners[id] = f;
      }
      std::weak_ptr<Listener> w = f;
      // A new listener is told the present state once, also when nobody is signed in, so it need
      // not ask first.
      b.queue->Post([w, copy = b.CurrentUserCopy()] {
        if (auto fn = w.lock()) (*fn)(copy);
      });
      return id;
    }
    void RemoveStateListener(ListenerId id) override {
      std::lock_guard lock(b.listener_mu);
      // Dropping the shared pointer also silences calls to this listener still in the queue.
      b.listeners.erase(id);
    }
  };

  struct Analytics final : AnalyticsService {
    Impl& b;
    explicit Analytics(Impl& i) : b(i) {}
    // Queues one row for the worker and returns nothing to the caller: a failure is logged and the
    // report is lost. The kind is kept as a bare pointer, so it has to be a string literal or live
    // as long as the job.
    void Append(const char* kind, std::string name, Json value) {
      b.worker->Post([this, kind, name = std::move(name), value = std::move(value)] {
        if (b.faults.Take("analytics.log", name)) return;  // reports are fire and forget
        try {
          Statement st(b.db().handle(),
                       "INSERT INTO analytics(ts_ms, client_id, user_id, kind, name, value) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
          st.Bind(1, b.core->NowMs()).Bind(2, b.session.client).Bind(3, b.analytics_user);
          // Invalid UTF-8 is replaced where dump would otherwise throw, so odd text does not cost
          // the row.
          st.Bind(4, std::string_view(kind)).Bind(5, name).Bind(6, value.dump(-1, ' ', false, Json::error_handler_t::replace)).Run();
        } catch (const std::exception& e) {
          LogFailed(kTag, "Analytics", e.what());
        }
      });
    }
    void SetUserId(const std::string& id) override {
      // A job of its own ahead of Append's, so the row that records the new id already carries it,
      // while events logged before keep the old one.
      b.worker->Post([this, id] { b.analytics_user = id; });
      Append("user_id", "user_id", Json(id));
    }
    void SetUserProperty(const std::string& name, const std::string& value) override {
      Append("user_property", name, Json(value));
    }
    void LogEvent(const std::string& name, const AnalyticsParams& params) override {
      Json obj = Json::object();
      // A named pair, not a structured binding: clang 14 cannot capture a binding.
      for (const auto& kv : params) std::visit([&](const auto& x) { obj[kv.first] = x; }, kv.second);
      Append("event", name, std::move(obj));
    }
  };

  struct Games final : GameService {
    Impl& b;
    explicit Games(Impl& i) : b(i) {}
    void Activate() override {
      b.worker->Post([this] { b.game_active = true; });
    }
    // The platform player is this device's user; no client can name another.
    void Authenticate(std::function<void(Result<GamePlayer>)> done) override {
      b.Run<GamePlayer>("game.authenticate", "", std::move(done), [this]() -> Result<GamePlayer> {
        if (!b.game_active) return Result<GamePlayer>::Fail(ErrorCode::kUnavailable, "the game service is not activated");
        const std::string name = OsUserName();
        GamePlayer p;
        p.player_id = "os-" + name;
        p.display_name = name;
        b.player = p;
        return Result<GamePlayer>::Ok(p);
      });
    }
    void RequestServerAuthCode(bool, std::function<void(Result<std::string>)> done) override {
      b.Run<std::string>("game.requestServerAuthCode", "", std::move(done), [this]() -> Result<std::string> {
        if (!b.player) return Result<std::string>::Fail(ErrorCode::kNotSignedIn, "no game-service player");
        // The caller gets the code and the table only its hash; ConsumeGameCode finds the row by
        // hashing again.
        const std::string code = RandomHex(24);
        Statement st(b.db().handle(), "INSERT INTO game_codes(code_hash, player_id, expires_ms) VALUES(?1, ?2, ?3)");
        st.Bind(1, HashToken(code)).Bind(2, b.player->player_id).Bind(3, b.core->NowMs() + b.opts.game_code_ttl_ms);
        st.Run();
        return Result<std::string>::Ok(code);
      });
    }
    void ReportProgress(const std::string& achievement_id, double percent, std::function<void(Done)> done) override {
      b.Run<Unit>("game.reportProgress", achievement_id, std::move(done), [this, achievement_id, percent]() -> Done {
        if (!b.player) return Done::Fail(ErrorCode::kNotSignedIn, "no game-service player");
        if (achievement_id.empty() || achievement_id.size() > 256 || !IsValidUtf8(achievement_id))
          return Done::Fail(ErrorCode::kInvalidArgument, "not an achievement id");
        // Not-a-number and infinities become 0, and 130 becomes 100.
        const double pct = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
        // Progress never goes back.
        Statement st(b.db().handle(),
                     "INSERT INTO achievements(player_id, achievement_id, percent, updated_ms) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(player_id, achievement_id) DO UPDATE SET percent = MAX(percent, excluded.percent), "
                     "updated_ms = excluded.updated_ms");
        // With 60 stored, a report of 40 keeps 60 but still renews updated_ms.
        st.Bind(1, b.player->player_id).Bind(2, achievement_id).Bind(3, pct).Bind(4, b.core->NowMs()).Run();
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

namespace {
// The embedded backend is this device's own server: a new store gets the record an
// operator would have written (no maintenance, no version limit).
void SeedServerInfo(LocalCore& core) {
  // Only a store without the record is seeded, so what an operator writes later stays.
  if (core.ReadTree({"ServerInfo"})) return;
  Json info = {{"serverState", {{"underMaintenance", false}, {"expectedEndTime", -1}}},
               {"versionInfo",
                {{"androidRecommended", "0.0.0"},
                 {"androidRequired", "0.0.0"},
                 {"iosRecommended", "0.0.0"},
                 {"iosRequired", "0.0.0"}}}};
  auto canon = Canonicalize(info, core.ServerNowMs());
  if (!canon.ok()) return;
  WriteTx tx(core.db());
  core.ApplyTreeWrites({{{"ServerInfo"}, canon.value()}});
  tx.Commit();
}
}  // namespace

// The order matters: the folder must exist before the store, the seed is written before any client
// can read, and the session is resumed before the worker starts, because from then on that state
// is the worker's. Failures are returned and standard exceptions do not leave this call.
Result<std::unique_ptr<LocalBackend>> LocalBackend::Open(LocalBackendOptions options) {
  using R = Result<std::unique_ptr<LocalBackend>>;
  if (!options.queue) return R::Fail(ErrorCode::kInvalidArgument, "no completion queue");
  try {
    if (options.db_path.has_parent_path() && !fs::MakePrivateDir(options.db_path.parent_path()))
      return R::Fail(ErrorCode::kStorageFault, "cannot make the folder " + options.db_path.parent_path().string());
    if (options.session_file.empty()) options.session_file = options.db_path.parent_path() / "cloud.session";
    StoreSettings s;
    s.db_path = options.db_path;
    s.clock_ms = options.clock_ms;
    s.server_time_offset_ms = options.server_time_offset_ms;
    s.change_log_keep = options.change_log_keep;
    StoreOpenReport report;
    auto core = LocalCore::Open(s, &report);
    if (!core) {
      LogFailed(kTag, "Open", options.db_path.string() + ": " + report.error);
      return R::Fail(ErrorCode::kStorageFault, report.error);
    }
    if (report.kept_aside) LogInfo(kTag, "Open - the damaged store was kept as " + report.kept_aside->string());
    SeedServerInfo(*core);
    auto impl = std::make_unique<Impl>(std::move(options), std::move(core), report);
    impl->ResumeSession();
    impl->worker = std::make_unique<Worker>();
    return R::Ok(std::unique_ptr<LocalBackend>(new LocalBackend(std::move(impl))));
  } catch (const std::exception& e) {
    LogFailed(kTag, "Open", e.what());
    return R::Fail(ErrorCode::kStorageFault, e.what());
  }
}

LocalBackend::LocalBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The subscriptions are silenced first, so their callbacks already queued do nothing. The worker
// is then stopped while the rest of Impl is whole: it finishes the waiting jobs, and their answers
// still go to the completion queue, which must therefore outlive the backend.
LocalBackend::~LocalBackend() {
  {
    std::lock_guard lock(impl_->pending_mu);
    for (auto& [id, sub] : impl_->pending_subs) sub->active = false;
  }
  impl_->worker.reset();  // finishes what was asked for
}

AuthService& LocalBackend::Auth() { return impl_->auth; }
RealtimeDatabase& LocalBackend::Realtime() { return impl_->realtime; }
DocumentDatabase& LocalBackend::Documents() { return impl_->documents; }
AnalyticsService& LocalBackend::Analytics() { return impl_->analytics; }
GameService& LocalBackend::Games() { return impl_->games; }
DeviceStore* LocalBackend::Device() { return impl_.get(); }
FaultInjector& LocalBackend::Faults() { return impl_->faults; }
const LocalBackendOptions& LocalBackend::options() const { return impl_->opts; }
std::filesystem::path LocalBackend::KeptAside() const { return impl_->kept_aside; }

// Looks for changes made through other connections to the store, such as the operator's tool,
// which no call here would announce. Uid is asked separately because Deliver returns early without
// subscriptions, and a session ended elsewhere should still be noticed.
void LocalBackend::Poll() {
  // One pass at a time: a slow store never piles up passes.
  if (impl_->poll_queued.exchange(true)) return;
  Impl* b = impl_.get();
  b->worker->Post([b] {
    // Cleared before the work, so a Poll that arrives during the pass queues another one and later
    // changes are not missed.
    b->poll_queued = false;
    try {
      b->Uid();
    } catch (const std::exception& e) {
      LogFailed(kTag, "Poll", e.what());
    }
    b->Deliver();
  });
}

// Waits for the worker only; answers it posted still need the completion queue to run them.
void LocalBackend::WaitForPendingWork() { impl_->worker->WaitIdle(); }

std::filesystem::path DefaultDbPath(const std::filesystem::path& data_dir) { return data_dir / "cloud.sqlite"; }
std::filesystem::path DefaultOutboxDir(const std::filesystem::path& data_dir) { return data_dir / "outbox"; }
std::filesystem::path DefaultSessionFile(const std::filesystem::path& data_dir) { return data_dir / "cloud.session"; }

}  // namespace lx::cloud::local
