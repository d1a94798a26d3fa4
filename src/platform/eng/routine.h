#pragma once
// Resumable routines as C++20 coroutines, driven once per frame by a RoutineRunner.
//
//   Routine Blink(Node& n) {
//     for (;;) { n.SetActive(!n.Active()); co_await WaitSeconds(0.5); }
//   }
//   scene.StartRoutine(Blink(node));
//
// A routine may co_await another routine (it runs to its end first), a wait, or a Future.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/eng/frame_time.h"
#include "platform/eng/future.h"

namespace lx {

struct RoutineHandle {
  uint64_t id = 0;
  bool Valid() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

class Routine {
 public:
  struct promise_type {
    std::coroutine_handle<> parent;  // the routine awaiting this one, if any
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  bool Valid() const { return static_cast<bool>(h_); }
  Handle Release() { return std::exchange(h_, {}); }

  // Awaiting a routine runs it inside the caller until it ends.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept;
  void await_resume();

 private:
  Handle h_;
};

// Waits. Game time follows the time scale; real time does not.
struct WaitAwaiter {
  enum class Kind { NextFrame, GameTime, RealTime, Until, EndOfFrame, Ready } kind;
  double seconds = 0;
  std::function<bool()> pred;
  bool await_ready() const { return (kind == Kind::Until || kind == Kind::Ready) && pred(); }
  void await_suspend(std::coroutine_handle<>) const;
  void await_resume() const noexcept {}
};

inline WaitAwaiter NextFrame() { return {WaitAwaiter::Kind::NextFrame, 0, {}}; }
inline WaitAwaiter WaitSeconds(double s) { return {WaitAwaiter::Kind::GameTime, s, {}}; }
inline WaitAwaiter WaitRealSeconds(double s) { return {WaitAwaiter::Kind::RealTime, s, {}}; }
inline WaitAwaiter WaitUntil(std::function<bool()> pred) { return {WaitAwaiter::Kind::Until, 0, std::move(pred)}; }
inline WaitAwaiter WaitWhile(std::function<bool()> pred) {
  return WaitUntil([p = std::move(pred)] { return !p(); });
}
inline WaitAwaiter EndOfFrame() { return {WaitAwaiter::Kind::EndOfFrame, 0, {}}; }

// co_await on a Future gives its value once the main-thread queue has delivered it.
template <class T>
struct FutureAwaiter {
  Future<T> f;
  bool await_ready() const { return f.Ready(); }
  void await_suspend(std::coroutine_handle<> h) const {
    WaitAwaiter w{WaitAwaiter::Kind::Ready, 0, [s = f]() { return s.Ready(); }};
    w.await_suspend(h);
  }
  const T& await_resume() const { return f.Get(); }
};
template <class T>
FutureAwaiter<T> operator co_await(Future<T> f) {
  return {std::move(f)};
}

using OwnerId = uint64_t;  // 0 = the app; scenes have their own ids

class RoutineRunner {
 public:
  explicit RoutineRunner(const FrameClock& clock) : clock_(clock) {}
  ~RoutineRunner();
  RoutineRunner(const RoutineRunner&) = delete;
  RoutineRunner& operator=(const RoutineRunner&) = delete;

  // Runs the routine at once up to its first wait.
  RoutineHandle Start(Routine r, OwnerId owner = 0);
  void Stop(RoutineHandle h);
  void StopOwner(OwnerId owner);
  void StopAll();
  bool IsRunning(RoutineHandle h) const;
  size_t Count() const;

  void Tick();            // the per-frame pass, after the scene's update
  void TickEndOfFrame();  // after drawing

  // The routine being resumed right now (for the awaiters).
  struct Entry;
  static Entry* Current();

 private:
  void Resume(Entry& e);
  void Sweep();
  bool Due(const Entry& e) const;
  const FrameClock& clock_;
  std::vector<std::unique_ptr<Entry>> entries_;
  uint64_t next_id_ = 1;
  int depth_ = 0;
};

struct RoutineRunner::Entry {
  uint64_t id = 0;
  OwnerId owner = 0;
  Routine::Handle root;
  std::coroutine_handle<> leaf;  // innermost routine, the one to resume
  WaitAwaiter::Kind kind = WaitAwaiter::Kind::NextFrame;
  double until = 0;
  int64_t frame = 0;
  std::function<bool()> pred;
  bool stopped = false;
  bool running = false;
  RoutineRunner* runner = nullptr;
};

}  // namespace lx
