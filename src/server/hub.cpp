/*
 * Keeps each subscriber's copy of a value current and carries change notices between processes.
 * Announced payloads queue for the notifier thread, which sends them with pg_notify; the listener
 * thread receives them back, this process's own included, and Dispatch applies them by sequence
 * number. Where numbers jump, or a poll finds the stored counter ahead, the value is read from the
 * database instead. mu_ guards subscriptions, connections and barriers, out_mu_ the outgoing
 * queue, and database reads happen outside mu_. The auth listener is read without a lock, so set
 * it before Start.
 */
#include "server/hub.h"

#include <poll.h>

#include <chrono>

#include "platform/cloud/common/credentials.h"
#include "platform/cloud/common/tree_codec.h"
#include "platform/cloud/common/access_rules.h"
#include "platform/cloud/result.h"
#include "platform/log.h"

namespace lx::server {

namespace {

constexpr const char* kTag = "Server";

// Monotonic, so setting the system clock neither expires a barrier early nor delays a poll.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Hub::Hub(pg::Pool& pool, std::string conninfo) : pool_(pool), conninfo_(std::move(conninfo)) {}

Hub::~Hub() { Stop(); }

void Hub::Start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
  notifier_ = std::thread([this] { RunNotifier(); });
}

void Hub::Stop() {
  // The exchange lets one caller through; a repeated Stop, such as the destructor's, returns here.
  if (!running_.exchange(false)) return;
  out_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (notifier_.joinable()) notifier_.join();
  // After both threads are joined, the barriers still waiting run their callbacks, so nobody waits
  // for a notice that can no longer arrive.
  ExpireBarriers(true);
}

// sent reports that the attempt is over, not that it succeeded. When the hub is not running it is
// called right here, outside the lock.
void Hub::AnnounceAsync(std::vector<std::string> payloads, std::function<void()> sent) {
  {
    std::lock_guard lock(out_mu_);
    if (running_) {
      outgoing_.push_back({std::move(payloads), std::move(sent)});
      out_cv_.notify_all();
      return;
    }
  }
  if (sent) sent();
}

void Hub::Announce(std::vector<std::string> payloads) {
  if (payloads.empty()) return;
  // Shared with the callback because the wait below can give up after 5 seconds while the callback
  // still runs later; locals of this call would be gone by then.
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto flag = std::make_shared<bool>(false);
  AnnounceAsync(std::move(payloads), [done, flag] {
    std::lock_guard lock(done->first);
    *flag = true;
    done->second.notify_all();
  });
  std::unique_lock lock(done->first);
  done->second.wait_for(lock, std::chrono::seconds(5), [&] { return *flag; });
}

void Hub::RunNotifier() {
  std::unique_ptr<pg::Conn> conn;
  while (running_) {
    std::vector<Outgoing> batch;
    {
      std::unique_lock lock(out_mu_);
      out_cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !outgoing_.empty() || !running_; });
      // Takes everything queued so far, so payloads that pile up during one send leave together in
      // the next.
      batch.swap(outgoing_);
    }
    if (batch.empty()) continue;
    Json all = Json::array();
    for (auto& o : batch)
      for (auto& p : o.payloads) all.push_back(std::move(p));
    // The second attempt uses a new connection. If the first did get through, the repeat does no
    // harm: ApplyTo skips sequence numbers already seen, and a used barrier token is no longer
    // found.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (!conn || !conn->ok()) {
          conn = std::make_unique<pg::Conn>(conninfo_);
          // Only notifications commit here: losing one in a database crash is
          // harmless (every listener reconnects and re-reads), so no disk flush.
          conn->Run("SET synchronous_commit TO off");
        }
        Json list = Json::array();
        for (const auto& p : all) {
          std::string text = p.get<std::string>();
          // Payloads stay under 8000 bytes; larger changes go through a table.
          if (text.size() > 7000) {
            // The full text is stored as a row, and the notice carries just s, q and the row's id
            // in ref. A payload of 7000 bytes still goes out whole, one of 7001 does not.
            Json m = Json::parse(text);
            auto r = conn->Exec("INSERT INTO rt_changes(ts_ms, payload) VALUES($1, $2) RETURNING id",
                                {static_cast<int64_t>(SteadyMs()), text});
            text = Json{{"s", m["s"]}, {"q", m["q"]}, {"ref", r.i64(0, 0)}}.dump();
          }
          list.push_back(std::move(text));
        }
        // Unpacks the array inside one statement, so three payloads become three notifications
        // with a single commit.
        conn->Exec("SELECT pg_notify($1, p) FROM json_array_elements_text($2::json) AS p", {kRealtimeChannel, list.dump()});
        break;
      } catch (const std::exception& e) {
        LogFailed(kTag, "Announce", e.what());
        conn.reset();
      }
    }
    // Runs after two failures too. Waiting callers are released, and Poll later finds the changes
    // whose notices were lost.
    for (auto& o : batch)
      if (o.sent) o.sent();
  }
}

// A missing value is marked instead of sent as null: id 7 without one gives {"id":7,"none":true}.
std::string Hub::ValueMessage(int64_t id, const std::optional<Json>& canonical) {
  Json m = {{"id", id}};
  if (canonical) m["value"] = cloud::ToClientForm(*canonical);
  else m["none"] = true;
  return m.dump();
}

std::string Hub::ErrorMessage(int64_t id, int32_t code, const std::string& message) {
  return Json{{"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump();
}

void Hub::Attach(const std::shared_ptr<PushSink>& sink, const std::string& uid, int64_t session_id) {
  std::lock_guard lock(mu_);
  attached_[sink.get()] = {sink, uid, session_id};
}

// Each subscription sits in both by_key_ and by_shard_ and must leave both, or Dispatch would go
// on feeding it. Several can share a shard, so the entry is matched by pointer.
void Hub::Detach(PushSink* sink) {
  std::lock_guard lock(mu_);
  attached_.erase(sink);
  for (auto it = by_key_.begin(); it != by_key_.end();) {
    if (it->first.first != sink) {
      ++it;
      continue;
    }
    auto sub = it->second;
    auto range = by_shard_.equal_range(sub->shard);
    for (auto s = range.first; s != range.second; ++s)
      if (s->second == sub) {
        by_shard_.erase(s);
        break;
      }
    it = by_key_.erase(it);
  }
}

// Call with mu_ held. Push therefore must not call back into the hub on the same thread; WsSession
// only posts the text.
void Hub::PushValue(Sub& s) {
  if (s.refused) return;
  auto sink = s.sink.lock();
  if (!sink) return;
  // Checked against the current value at each push, so a change of the value itself can end
  // access.
  if (!cloud::AccessRules::CanSeeTree(s.keys, s.uid, s.snap)) {
    // Final for this subscription: the client gets one error and then nothing more until it
    // subscribes again.
    s.refused = true;
    sink->Push(ErrorMessage(s.id, cloud::ErrorCode::kPermissionDenied, "permission denied: " + cloud::JoinPath(s.keys)));
    return;
  }
  sink->Push(ValueMessage(s.id, s.snap));
}

void Hub::Subscribe(const std::shared_ptr<PushSink>& sink, int64_t id, const Keys& keys, const std::string& uid) {
  auto sub = std::make_shared<Sub>();
  sub->uid = uid;
  sub->sink = sink;
  sub->key = sink.get();
  sub->id = id;
  sub->keys = keys;
  sub->shard = ShardOf(keys).value_or("");
  {
    std::lock_guard lock(mu_);
    // Reusing an id replaces the earlier subscription, whose by_shard_ entry has to be removed
    // separately.
    auto old = by_key_.find({sink.get(), id});
    if (old != by_key_.end()) {
      auto range = by_shard_.equal_range(old->second->shard);
      for (auto s = range.first; s != range.second; ++s)
        if (s->second == old->second) {
          by_shard_.erase(s);
          break;
        }
    }
    // Registered before the read: a change committed meanwhile is buffered, not lost.
    by_key_[{sink.get(), id}] = sub;
    by_shard_.emplace(sub->shard, sub);
  }
  // Read without mu_, so a slow query does not hold up other subscribers; pending makes Dispatch
  // buffer changes for this one meanwhile.
  Snapshot snap;
  try {
    auto lease = pool_.Acquire();
    snap = ReadSnapshot(*lease, keys);
  } catch (...) {
    Unsubscribe(sink.get(), id);
    throw;
  }
  std::lock_guard lock(mu_);
  // During the read the client may have unsubscribed, disconnected or reused the id; the result
  // then belongs to nobody.
  if (by_key_.count({sink.get(), id}) == 0 || by_key_[{sink.get(), id}] != sub) return;
  sub->snap = std::move(snap.value);
  sub->seen = snap.seq;
  sub->pending = false;
  // With a snapshot at 12 and changes 11, 12 and 13 buffered, ApplyTo skips the first two and
  // applies 13. The client gets one message with the final value.
  for (const auto& ch : sub->buffered) ApplyTo(*sub, ch);
  sub->buffered.clear();
  PushValue(*sub);
}

void Hub::Unsubscribe(PushSink* sink, int64_t id) {
  std::lock_guard lock(mu_);
  auto it = by_key_.find({sink, id});
  if (it == by_key_.end()) return;
  auto range = by_shard_.equal_range(it->second->shard);
  for (auto s = range.first; s != range.second; ++s)
    if (s->second == it->second) {
      by_shard_.erase(s);
      break;
    }
  by_key_.erase(it);
}

size_t Hub::SubscriptionCount(PushSink* sink) {
  std::lock_guard lock(mu_);
  size_t n = 0;
  // The map sorts by sink, then id, so the smallest possible id leads to the sink's first entry
  // and the loop stops at the next sink.
  for (auto it = by_key_.lower_bound({sink, INT64_MIN}); it != by_key_.end() && it->first.first == sink; ++it) ++n;
  return n;
}

void Hub::Barrier(std::function<void()> done, int64_t timeout_ms) {
  const std::string token = cloud::RandomHex(12);
  {
    std::lock_guard lock(mu_);
    // Registered before the token is announced, so the notice cannot come back before its entry
    // exists.
    barriers_[token] = {std::move(done), SteadyMs() + timeout_ms};
  }
  // Notifications arrive in commit order: once this one is back, every change
  // this server announced before it, and every one another server announced
  // before answering a write, has been handed out.
  AnnounceAsync({Json{{"b", token}}.dump()}, {});
}

void Hub::ExpireBarriers(bool all) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mu_);
    const int64_t now = SteadyMs();
    for (auto it = barriers_.begin(); it != barriers_.end();) {
      if (all || it->second.deadline <= now) {
        due.push_back(std::move(it->second.done));
        it = barriers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Called after mu_ is released, so a callback may use the hub without deadlocking. Each was
  // erased above and cannot run again.
  for (auto& f : due) f();
}

// Returns whether the subscriber's value changed. seen advances even if the change lies outside
// the subscribed path, as the next number would otherwise look like a gap.
bool Hub::ApplyTo(Sub& s, const ShardChange& ch) {
  if (ch.seq <= s.seen) return false;
  auto before = s.snap;
  for (const auto& [keys, value] : ch.changes) cloud::ApplyChange(&s.snap, s.keys, keys, value);
  s.seen = ch.seq;
  return s.snap != before;
}

std::vector<std::shared_ptr<Hub::Sub>> Hub::Dispatch(const ShardChange& ch) {
  std::vector<std::shared_ptr<Sub>> gaps;
  std::lock_guard lock(mu_);
  auto range = by_shard_.equal_range(ch.shard);
  for (auto it = range.first; it != range.second; ++it) {
    Sub& s = *it->second;
    if (s.pending) {
      s.buffered.push_back(ch);
      continue;
    }
    // A change missing in between (late, or lost): the stored value decides.
    if (ch.seq > s.seen + 1) {
      gaps.push_back(it->second);
      continue;
    }
    if (s.refused || !ApplyTo(s, ch)) continue;
    PushValue(s);
  }
  return gaps;
}

void Hub::Resync(pg::Conn& c, const std::vector<std::shared_ptr<Sub>>& subs) {
  for (auto& s : subs) {
    Snapshot snap = ReadSnapshot(c, s->keys);
    std::lock_guard lock(mu_);
    // seen may have moved on during the unlocked read, and an older snapshot must not take a value
    // back.
    if (s->pending || snap.seq <= s->seen) continue;
    s->seen = snap.seq;
    if (snap.value == s->snap) continue;
    s->snap = std::move(snap.value);
    PushValue(*s);
  }
}

// Counters stored ahead of what a subscriber has seen: an announcement was
// lost (its server died between commit and notify).
void Hub::Poll(pg::Conn& c) {
  Json shards = Json::array();
  // Grouped by shard, so one query answers for many subscriptions. The shared pointers keep
  // entries valid if they are unsubscribed while the query runs.
  std::map<std::string, std::vector<std::shared_ptr<Sub>>> subs;
  {
    std::lock_guard lock(mu_);
    for (auto& [k, s] : by_key_)
      if (!s->pending) subs[s->shard].push_back(s);
  }
  if (subs.empty()) return;
  for (auto& [shard, list] : subs) shards.push_back(shard);
  auto r = c.Exec("SELECT shard, seq FROM rt_heads WHERE shard IN (SELECT json_array_elements_text($1::json))",
                  {shards.dump()});
  std::vector<std::shared_ptr<Sub>> behind;
  {
    std::lock_guard lock(mu_);
    for (int i = 0; i < r.size(); ++i)
      for (auto& s : subs[r.text(i, 0)])
        if (s->seen < r.i64(i, 1)) behind.push_back(s);
  }
  Resync(c, behind);
}

void Hub::ResyncAll(pg::Conn& c) {
  std::vector<std::shared_ptr<Sub>> subs;
  {
    std::lock_guard lock(mu_);
    for (auto& [k, s] : by_key_)
      if (!s->pending) subs.push_back(s);
  }
  // Equal counters too: a value may have changed while nobody listened.
  for (auto& s : subs) {
    Snapshot snap = ReadSnapshot(c, s->keys);
    std::lock_guard lock(mu_);
    if (s->pending || snap.seq < s->seen) continue;
    s->seen = snap.seq;
    if (snap.value == s->snap) continue;
    s->snap = std::move(snap.value);
    PushValue(*s);
  }
}

void Hub::Handle(const std::string& channel, const std::string& payload, pg::Conn& c) {
  Json msg = Json::parse(payload, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return;
  if (channel == kAuthChannel) {
    // {"uid": u, "keep": session} closes u's connections but that session's;
    // {"session": id} closes one session's.
    const std::string uid = msg.value("uid", "");
    const int64_t keep = msg.value("keep", int64_t{0});
    const int64_t session = msg.value("session", int64_t{0});
    if (on_auth_) on_auth_(msg);
    // Collected under the lock and closed after it is released, so Close never runs with mu_ held.
    std::vector<std::shared_ptr<PushSink>> close;
    {
      std::lock_guard lock(mu_);
      for (auto& [k, a] : attached_) {
        // A notice for u with keep 5 closes u's sessions 3 and 4 and leaves 5. Without keep the
        // value is 0, and session 0 is the one spared.
        const bool hit = (!uid.empty() && a.uid == uid && a.session != keep) || (session != 0 && a.session == session);
        if (!hit) continue;
        if (auto s = a.sink.lock()) close.push_back(s);
      }
    }
    for (auto& s : close) s->Close("session ended");
    return;
  }
  if (msg.contains("b")) {
    std::function<void()> done;
    {
      std::lock_guard lock(mu_);
      auto it = barriers_.find(msg["b"].get<std::string>());
      // Every process hears every token; one that belongs to another process or has already
      // expired is ignored.
      if (it == barriers_.end()) return;
      done = std::move(it->second.done);
      barriers_.erase(it);
    }
    done();
    return;
  }
  auto ch = ParseChange(msg, &c);
  if (!ch) return;
  auto gaps = Dispatch(*ch);
  if (!gaps.empty()) Resync(c, gaps);
}

void Hub::Run() {
  std::unique_ptr<pg::Conn> conn;
  int64_t backoff = 100;
  int64_t next_poll = SteadyMs() + 3000;
  while (running_) {
    if (!conn) {
      try {
        conn = std::make_unique<pg::Conn>(conninfo_);
        // LISTEN comes before the re-read, so a change committed in between is either in the value
        // read or arrives as a notice.
        conn->Run(std::string("LISTEN ") + kRealtimeChannel);
        conn->Run(std::string("LISTEN ") + kAuthChannel);
        // Changes made while nobody listened are not replayed: read the values afresh.
        ResyncAll(*conn);
        if (on_auth_) on_auth_(Json());
        listening_ = true;
        backoff = 100;
        LogCompleted(kTag, "Listen");
      } catch (const std::exception& e) {
        LogFailed(kTag, "Listen", e.what());
        conn.reset();
        listening_ = false;
        // Sleeps in steps of 50 ms so that Stop is not held up. The wait doubles from 100 ms with
        // each failure, up to 2000, and returns to 100 after a success.
        for (int64_t t = 0; t < backoff && running_; t += 50) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        backoff = std::min<int64_t>(backoff * 2, 2000);
        // Barrier deadlines must hold without a connection too, and this branch skips the call
        // further down.
        ExpireBarriers(false);
        continue;
      }
    }
    // The 100 ms limit keeps the loop checking running_, barrier deadlines and the next poll when
    // no data arrives.
    pollfd pfd{PQsocket(conn->raw()), POLLIN, 0};
    ::poll(&pfd, 1, 100);
    ExpireBarriers(false);
    if (SteadyMs() >= next_poll) {
      next_poll = SteadyMs() + 3000;
      try {
        Poll(*conn);
      } catch (const std::exception& e) {
        LogFailed(kTag, "Poll", e.what());
      }
    }
    if (PQconsumeInput(conn->raw()) == 0 || !conn->ok()) {
      LogFailed(kTag, "Listen", "the database connection was lost");
      conn.reset();
      listening_ = false;
      if (on_auth_) on_auth_(Json());
      continue;
    }
    // Handling a notice may query this same connection and bring in more notices; the loop goes on
    // until none are left.
    while (PGnotify* n = PQnotifies(conn->raw())) {
      // Copied first, because both strings belong to the block freed on the next line.
      std::string channel = n->relname, payload = n->extra;
      PQfreemem(n);
      try {
        Handle(channel, payload, *conn);
      } catch (const std::exception& e) {
        LogFailed(kTag, "Notify", e.what());
        // A notice that fails on a working connection is skipped and the rest continue; on a
        // broken one the loop ends and the code below drops the connection, so that the next round
        // reconnects.
        if (!conn->ok()) break;
      }
    }
    if (conn && !conn->ok()) {
      conn.reset();
      listening_ = false;
    }
  }
  listening_ = false;
}

}  // namespace lx::server
