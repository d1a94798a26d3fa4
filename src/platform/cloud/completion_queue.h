#pragma once
// Every cloud continuation runs on the game's main thread: services post it
// here and the game pumps the queue once per frame. Posting is thread-safe so
// a backend may do its work on a worker thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace lx::cloud {

class CompletionQueue {
 public:
  virtual ~CompletionQueue() = default;
  virtual void Post(std::function<void()> fn) = 0;
  // Runs fn once the queue's clock has advanced by delay_ms (used for timeouts).
  virtual void PostAfter(int64_t delay_ms, std::function<void()> fn) = 0;
  virtual int64_t NowMs() const = 0;
};

// The queue the game pumps itself until the engine's main-thread queue drives it.
class PumpedCompletionQueue final : public CompletionQueue {
 public:
  using Clock = std::function<int64_t()>;
  // Default clock: steady milliseconds.
  explicit PumpedCompletionQueue(Clock clock = {});

  void Post(std::function<void()> fn) override;
  void PostAfter(int64_t delay_ms, std::function<void()> fn) override;
  int64_t NowMs() const override;

  // Runs what was due when the call started; work posted meanwhile waits for
  // the next frame. Returns the number of callbacks run.
  int Pump();
  // Pumps until nothing is due (tests); bounded so a loop of reposts ends.
  int Drain(int max_rounds = 100000);
  bool HasDue() const;
  size_t PendingCount() const;

 private:
  struct Timed {
    int64_t due;
    uint64_t order;
    std::function<void()> fn;
  };
  Clock clock_;
  mutable std::mutex mu_;
  std::vector<std::function<void()>> ready_;
  std::vector<Timed> timed_;
  uint64_t next_order_ = 0;
};

// A clock a test moves by hand.
class ManualClock {
 public:
  int64_t now = 1'700'000'000'000;
  PumpedCompletionQueue::Clock AsClock() { return [this] { return now; }; }
};

}  // namespace lx::cloud
