#pragma once
// Subscriptions of this server process and the fan-out between processes:
// every commit is announced with NOTIFY, and one listening connection per
// process hands each change to the local subscribers of that path. A restart
// of the database drops the listener; it reconnects and re-reads every
// subscribed value, so nobody is left with a stale one.
#include <atomic>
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
  void Subscribe(const std::shared_ptr<PushSink>& sink, int64_t id, const Keys& keys);
  void Unsubscribe(PushSink* sink, int64_t id);
  size_t SubscriptionCount(PushSink* sink);

  // done runs once every change committed before the call has been handed to
  // the subscribers (or after timeout_ms when the database is unreachable).
  void Barrier(std::function<void()> done, int64_t timeout_ms = 5000);

  bool listening() const { return listening_; }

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
    std::vector<ShardChange> buffered;
  };
  struct Attached {
    std::weak_ptr<PushSink> sink;
    std::string uid;
    int64_t session = 0;
  };

  void Run();
  void Handle(const std::string& channel, const std::string& payload, pg::Conn& c);
  void Dispatch(const ShardChange& ch);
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
  std::atomic<bool> running_{false};
  std::atomic<bool> listening_{false};
  std::thread thread_;
};

}  // namespace lx::server
