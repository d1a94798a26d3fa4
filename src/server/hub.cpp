#include "server/hub.h"

#include <poll.h>

#include <chrono>

#include "platform/cloud/common/credentials.h"
#include "platform/cloud/common/tree_codec.h"
#include "platform/log.h"

namespace lx::server {

namespace {

constexpr const char* kTag = "Server";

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
}

void Hub::Stop() {
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
  ExpireBarriers(true);
}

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

void Hub::Subscribe(const std::shared_ptr<PushSink>& sink, int64_t id, const Keys& keys) {
  auto sub = std::make_shared<Sub>();
  sub->sink = sink;
  sub->key = sink.get();
  sub->id = id;
  sub->keys = keys;
  sub->shard = ShardOf(keys).value_or("");
  {
    std::lock_guard lock(mu_);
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
  Snapshot snap;
  try {
    auto lease = pool_.Acquire();
    snap = ReadSnapshot(*lease, keys);
  } catch (...) {
    Unsubscribe(sink.get(), id);
    throw;
  }
  std::lock_guard lock(mu_);
  if (by_key_.count({sink.get(), id}) == 0 || by_key_[{sink.get(), id}] != sub) return;
  sub->snap = std::move(snap.value);
  sub->seen = snap.seq;
  sub->pending = false;
  for (const auto& ch : sub->buffered) ApplyTo(*sub, ch);
  sub->buffered.clear();
  sink->Push(ValueMessage(id, sub->snap));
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
  for (auto it = by_key_.lower_bound({sink, INT64_MIN}); it != by_key_.end() && it->first.first == sink; ++it) ++n;
  return n;
}

void Hub::Barrier(std::function<void()> done, int64_t timeout_ms) {
  const std::string token = cloud::RandomHex(12);
  {
    std::lock_guard lock(mu_);
    barriers_[token] = {std::move(done), SteadyMs() + timeout_ms};
  }
  try {
    auto lease = pool_.Acquire();
    // Notifications arrive in commit order: once this one is back, every
    // earlier commit has been handed out.
    lease->Exec("SELECT pg_notify($1, $2)", {kRealtimeChannel, Json{{"b", token}}.dump()});
  } catch (const std::exception& e) {
    LogFailed(kTag, "Barrier", e.what());
  }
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
  for (auto& f : due) f();
}

bool Hub::ApplyTo(Sub& s, const ShardChange& ch) {
  if (ch.seq <= s.seen) return false;
  auto before = s.snap;
  for (const auto& [keys, value] : ch.changes) cloud::ApplyChange(&s.snap, s.keys, keys, value);
  s.seen = ch.seq;
  return s.snap != before;
}

void Hub::Dispatch(const ShardChange& ch) {
  std::vector<std::pair<std::shared_ptr<PushSink>, std::string>> out;
  {
    std::lock_guard lock(mu_);
    auto range = by_shard_.equal_range(ch.shard);
    for (auto it = range.first; it != range.second; ++it) {
      Sub& s = *it->second;
      if (s.pending) {
        s.buffered.push_back(ch);
        continue;
      }
      if (!ApplyTo(s, ch)) continue;
      if (auto sink = s.sink.lock()) sink->Push(ValueMessage(s.id, s.snap));
    }
  }
}

void Hub::ResyncAll(pg::Conn& c) {
  std::vector<std::shared_ptr<Sub>> subs;
  {
    std::lock_guard lock(mu_);
    for (auto& [k, s] : by_key_)
      if (!s->pending) subs.push_back(s);
  }
  for (auto& s : subs) {
    Snapshot snap = ReadSnapshot(c, s->keys);
    std::lock_guard lock(mu_);
    if (s->pending || snap.seq < s->seen) continue;
    s->seen = snap.seq;
    if (snap.value == s->snap) continue;
    s->snap = std::move(snap.value);
    if (auto sink = s->sink.lock()) sink->Push(ValueMessage(s->id, s->snap));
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
    std::vector<std::shared_ptr<PushSink>> close;
    {
      std::lock_guard lock(mu_);
      for (auto& [k, a] : attached_) {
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
      if (it == barriers_.end()) return;
      done = std::move(it->second.done);
      barriers_.erase(it);
    }
    done();
    return;
  }
  auto ch = ParseChange(msg, &c);
  if (ch) Dispatch(*ch);
}

void Hub::Run() {
  std::unique_ptr<pg::Conn> conn;
  int64_t backoff = 100;
  while (running_) {
    if (!conn) {
      try {
        conn = std::make_unique<pg::Conn>(conninfo_);
        conn->Run(std::string("LISTEN ") + kRealtimeChannel);
        conn->Run(std::string("LISTEN ") + kAuthChannel);
        // Changes made while nobody listened are not replayed: read the values afresh.
        ResyncAll(*conn);
        listening_ = true;
        backoff = 100;
        LogCompleted(kTag, "Listen");
      } catch (const std::exception& e) {
        LogFailed(kTag, "Listen", e.what());
        conn.reset();
        listening_ = false;
        for (int64_t t = 0; t < backoff && running_; t += 50) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        backoff = std::min<int64_t>(backoff * 2, 2000);
        ExpireBarriers(false);
        continue;
      }
    }
    pollfd pfd{PQsocket(conn->raw()), POLLIN, 0};
    ::poll(&pfd, 1, 100);
    ExpireBarriers(false);
    if (PQconsumeInput(conn->raw()) == 0 || !conn->ok()) {
      LogFailed(kTag, "Listen", "the database connection was lost");
      conn.reset();
      listening_ = false;
      continue;
    }
    while (PGnotify* n = PQnotifies(conn->raw())) {
      std::string channel = n->relname, payload = n->extra;
      PQfreemem(n);
      try {
        Handle(channel, payload, *conn);
      } catch (const std::exception& e) {
        LogFailed(kTag, "Notify", e.what());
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
