#pragma once
// Every cloud call of the clients has a deadline: the answer or a timeout
// failure reaches the continuation exactly once, and a late answer is dropped.
// Continuations of an object that is gone are dropped too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/completion_queue.h"
#include "platform/cloud/result.h"

namespace lx::online {

inline constexpr int64_t kDefaultCloudTimeoutMs = 15000;

// Held by a long-lived manager; continuations check it before they run.
using LifeToken = std::shared_ptr<int>;
inline LifeToken NewLifeToken() { return std::make_shared<int>(0); }

template <class T>
std::function<void(cloud::Result<T>)> WithDeadline(cloud::CompletionQueue& q, int64_t timeout_ms,
                                                   const LifeToken& life,
                                                   std::function<void(cloud::Result<T>)> done) {
  struct State {
    bool finished = false;
    std::function<void(cloud::Result<T>)> done;
  };
  auto st = std::make_shared<State>();
  st->done = std::move(done);
  std::weak_ptr<int> alive = life;
  q.PostAfter(timeout_ms, [st, alive] {
    if (st->finished) return;
    st->finished = true;
    if (alive.expired()) return;
    st->done(cloud::Result<T>::Fail(cloud::ErrorCode::kTimeout, "the cloud did not answer in time"));
  });
  return [st, alive](cloud::Result<T> r) {
    if (st->finished) return;
    st->finished = true;
    if (alive.expired()) return;
    st->done(std::move(r));
  };
}

// A plain continuation that is dropped once its owner is gone.
template <class... A>
std::function<void(A...)> Guarded(const LifeToken& life, std::function<void(A...)> fn) {
  std::weak_ptr<int> alive = life;
  return [alive, fn = std::move(fn)](A... a) {
    if (!alive.expired()) fn(std::forward<A>(a)...);
  };
}

}  // namespace lx::online
