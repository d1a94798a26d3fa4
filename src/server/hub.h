#pragma once
// Subscriptions of this server process and the fan-out between processes:
// every commit is announced with NOTIFY, and one listening connection per
// process hands each change to the local subscribers of that path. A restart
// of the database drops the listener; it reconnects and re-reads every
// subscribed value, so nobody is left with a stale one.
//
// Announcements leave through one connection of their own, many to a
// statement, after the data has committed: PostgreSQL lets one notifying
// commit through at a time, so notifying inside every data transaction would
// queue all writers behind each other's disk flush. A subscriber that sees a
// gap in a subtree's counters, or whose counter falls behind the stored one
// (an announcement lost with a crashed server), reads the value afresh.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/pg.h"
#include "server/tree_store.h"

namespace lx::server {

// One push connection (a WebSocket). Push and Close may be called from any thread.
class PushSink {
 public:
  virtual ~PushSink() = default;
  virtual void Push(std::string text) = 0;
  virtual void Close(std::string why) = 0;
};

class Hub {
 public:
  Hub(pg::Pool& pool, std::string conninfo);
  ~Hub();
  void Start();
  void Stop();

  // Connections by account, so that a revoked session stops receiving.
  void Attach(const std::shared_ptr<PushSink>& sink, const std::string& uid, int64_t session_id);
  void Detach(PushSink* sink);

  // Registers, reads the current value and sends it; later changes follow in
  // commit order. Throws pg::Error when the database cannot be read.
  void Subscribe(const std::shared_ptr<PushSink>& sink, int64_t id, const Keys& keys, const std::string& uid);
  void Unsubscribe(PushSink* sink, int64_t id);
  size_t SubscriptionCount(PushSink* sink);

  // done runs once every change committed before the call has been handed to
  // the subscribers (or after timeout_ms when the database is unreachable).
  void Barrier(std::function<void()> done, int64_t timeout_ms = 5000);

  // Sends notification payloads in order, after the writes they describe
  // have committed; returns once they are out (or could not be sent).
  void Announce(std::vector<std::string> payloads);

  bool listening() const { return listening_; }
  // Called with every revocation notice, and with null whenever the listener
  // (re)connects, since notices may have been missed meanwhile.
  void SetAuthListener(std::function<void(const Json&)> fn) { on_auth_ = std::move(fn); }

  // Push message texts.
  static std::string ValueMessage(int64_t id, const std::optional<Json>& canonical);
  static std::string ErrorMessage(int64_t id, int32_t code, const std::string& message);

 private:
  struct Sub {
    std::weak_ptr<PushSink> sink;
    PushSink* key = nullptr;
    int64_t id = 0;
    Keys keys;
    std::string shard;
    std::optional<Json> snap;
    int64_t seen = 0;
    bool pending = true;
    bool refused = false;  // its value may no longer be shown to it
    std::string uid;
    std::vector<ShardChange> buffered;
  };
  // Sends the subscriber its value, or ends it when the rules hide that value.
  static void PushValue(Sub& s);
  struct Attached {
    std::weak_ptr<PushSink> sink;
    std::string uid;
    int64_t session = 0;
  };

  void Run();
  void RunNotifier();
  void Poll(pg::Conn& c);
  void Resync(pg::Conn& c, const std::vector<std::shared_ptr<Sub>>& subs);
  void AnnounceAsync(std::vector<std::string> payloads, std::function<void()> sent);
  void Handle(const std::string& channel, const std::string& payload, pg::Conn& c);
  std::vector<std::shared_ptr<Sub>> Dispatch(const ShardChange& ch);
  bool ApplyTo(Sub& s, const ShardChange& ch);
  void ResyncAll(pg::Conn& c);
  void ExpireBarriers(bool all);

  pg::Pool& pool_;
  std::string conninfo_;
  std::mutex mu_;
  std::multimap<std::string, std::shared_ptr<Sub>> by_shard_;
  std::map<std::pair<PushSink*, int64_t>, std::shared_ptr<Sub>> by_key_;
  std::map<PushSink*, Attached> attached_;
  struct PendingBarrier {
    std::function<void()> done;
    int64_t deadline;
  };
  std::map<std::string, PendingBarrier> barriers_;
  std::function<void(const Json&)> on_auth_;
  struct Outgoing {
    std::vector<std::string> payloads;
    std::function<void()> sent;
  };
  std::mutex out_mu_;
  std::condition_variable out_cv_;
  std::vector<Outgoing> outgoing_;
  std::atomic<bool> running_{false};
  std::atomic<bool> listening_{false};
  std::thread thread_, notifier_;
};

}  // namespace lx::server
