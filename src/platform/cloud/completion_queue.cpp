/*
 * Holds callbacks posted from any thread and runs them on the thread that calls Pump. Plain posts
 * go to one list and delayed ones to another with their due time; Pump moves what is ready out
 * under the mutex and runs it with the mutex free. The clock can be supplied by the owner, so
 * delays follow whatever milliseconds it returns.
 */
#include "platform/cloud/completion_queue.h"

#include <algorithm>
#include <chrono>

namespace lx::cloud {

PumpedCompletionQueue::PumpedCompletionQueue(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

void PumpedCompletionQueue::Post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  ready_.push_back(std::move(fn));
}

void PumpedCompletionQueue::PostAfter(int64_t delay_ms, std::function<void()> fn) {
  const int64_t due = clock_() + std::max<int64_t>(0, delay_ms);
  std::lock_guard lock(mu_);
  // The order number breaks ties, so two timers due at the same millisecond run in the order they
  // were posted.
  timed_.push_back({due, next_order_++, std::move(fn)});
}

int64_t PumpedCompletionQueue::NowMs() const { return clock_(); }

int PumpedCompletionQueue::Pump() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(ready_);
    const int64_t now = clock_();
    // Due timers run after the plain posts of this frame, oldest first.
    std::vector<Timed> due;
    // Timers not yet due move to the front and stay; one due exactly now is taken.
    auto it = std::stable_partition(timed_.begin(), timed_.end(),
                                    [now](const Timed& t) { return t.due > now; });
    due.assign(std::make_move_iterator(it), std::make_move_iterator(timed_.end()));
    timed_.erase(it, timed_.end());
    std::sort(due.begin(), due.end(), [](const Timed& a, const Timed& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto& t : due) batch.push_back(std::move(t.fn));
  }
  // Run without the lock, since a callback may itself call Post or PostAfter and the mutex is not
  // recursive.
  for (auto& fn : batch) fn();
  return static_cast<int>(batch.size());
}

bool PumpedCompletionQueue::HasDue() const {
  std::lock_guard lock(mu_);
  if (!ready_.empty()) return true;
  const int64_t now = clock_();
  return std::any_of(timed_.begin(), timed_.end(), [now](const Timed& t) { return t.due <= now; });
}

size_t PumpedCompletionQueue::PendingCount() const {
  std::lock_guard lock(mu_);
  return ready_.size() + timed_.size();
}

int PumpedCompletionQueue::Drain(int max_rounds) {
  int total = 0;
  for (int i = 0; i < max_rounds && HasDue(); ++i) total += Pump();
  return total;
}

}  // namespace lx::cloud
