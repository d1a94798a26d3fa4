#pragma once
// Results of work done elsewhere (another thread, a later frame), read on the main thread.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lx {

template <class T>
class Promise;

template <class T>
class Future {
 public:
  Future() = default;
  bool Valid() const { return static_cast<bool>(s_); }
  bool Ready() const { return s_ && s_->value.has_value(); }
  const T& Get() const { return *s_->value; }
  // Progress 0..1 while the work runs, if the worker reports it.
  float Progress() const { return s_ ? (Ready() ? 1.f : s_->progress) : 0.f; }

 private:
  friend class Promise<T>;
  struct State {
    std::optional<T> value;
    float progress = 0;
  };
  std::shared_ptr<State> s_;
};

template <class T>
class Promise {
 public:
  Promise() { f_.s_ = std::make_shared<typename Future<T>::State>(); }
  Future<T> GetFuture() const { return f_; }
  void Set(T v) const { f_.s_->value = std::move(v); }
  void SetProgress(float p) const { f_.s_->progress = p; }

 private:
  Future<T> f_;
};

// Jobs posted from any thread, run on the main thread at the start of the next frame.
class MainQueue {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(std::move(fn));
  }
  void Drain() {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs.swap(jobs_);
    }
    for (auto& j : jobs) j();
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> jobs_;
};

// Runs background jobs. The threaded worker is for real runs; the inline one runs a job per
// frame on the main thread so headless runs stay deterministic.
class Worker {
 public:
  virtual ~Worker() = default;
  virtual void Run(std::function<void()> job) = 0;
  virtual void Step() {}  // called once per frame on the main thread
};

class InlineWorker final : public Worker {
 public:
  explicit InlineWorker(int jobs_per_frame = 1) : per_frame_(jobs_per_frame) {}
  void Run(std::function<void()> job) override { jobs_.push_back(std::move(job)); }
  void Step() override {
    for (int i = 0; i < per_frame_ && !jobs_.empty(); ++i) {
      auto j = std::move(jobs_.front());
      jobs_.erase(jobs_.begin());
      j();
    }
  }
  size_t Pending() const { return jobs_.size(); }

 private:
  int per_frame_;
  std::vector<std::function<void()>> jobs_;
};

// One background thread; jobs run in order. Joined when destroyed (pending jobs are dropped).
class ThreadWorker final : public Worker {
 public:
  ThreadWorker() : thread_([this] { Loop(); }) {}
  ~ThreadWorker() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
      jobs_.clear();
    }
    cv_.notify_all();
    thread_.join();
  }
  void Run(std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) return;
        job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
      }
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> jobs_;
  bool quit_ = false;
  std::thread thread_;
};

// Runs fn on the worker and hands its result to the main thread as a Future.
template <class Fn>
auto RunAsync(Worker& worker, MainQueue& queue, Fn fn) -> Future<decltype(fn())> {
  using T = decltype(fn());
  Promise<T> p;
  worker.Run([p, &queue, fn = std::move(fn)]() mutable {
    T v = fn();
    queue.Post([p, v = std::move(v)]() mutable { p.Set(std::move(v)); });
  });
  return p.GetFuture();
}

}  // namespace lx
