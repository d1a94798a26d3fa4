/*
 * Drives coroutines from a list of entries, each holding a root routine, the innermost routine to
 * resume and the wait it stopped on. Resume publishes its entry as the thread's current one;
 * awaiters that run during that call record their wait or move the leaf there. Tick and
 * TickEndOfFrame resume the entries that are due. Stopping only marks an entry, and Sweep destroys
 * it once no pass or resume is under way.
 */
#include "platform/eng/routine.h"

#include <algorithm>

#include "platform/log.h"

namespace lx {

namespace {
thread_local RoutineRunner::Entry* g_current = nullptr;
}

RoutineRunner::Entry* RoutineRunner::Current() { return g_current; }

// Passes control straight back to the awaiting routine and makes it the leaf again. A root has no
// parent, so the no-op handle returns control to Resume.
std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto parent = h.promise().parent;
  if (parent) {
    if (g_current) g_current->leaf = parent;
    return parent;
  }
  return std::noop_coroutine();
}

std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<> caller) noexcept {
  h_.promise().parent = caller;
  if (g_current) g_current->leaf = h_;
  return h_;
}

void Routine::await_resume() {
  if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
}

void WaitAwaiter::await_suspend(std::coroutine_handle<>) const {
  auto* e = RoutineRunner::Current();
  if (!e) return;
  e->kind = kind;
  e->pred = pred;
  e->until = 0;
  // The wait starts now; Due() compares against the clock of later frames.
  e->frame = 0;
  // Still relative here; the -1 below makes Resume add the clock, so 0.5 s begun at game time 10
  // is due at 10.5.
  e->until = seconds;
  e->frame = -1;  // filled in by the runner after the resume returns
}

RoutineRunner::~RoutineRunner() { StopAll(); }

RoutineHandle RoutineRunner::Start(Routine r, OwnerId owner) {
  if (!r.Valid()) return {};
  auto e = std::make_unique<Entry>();
  e->id = next_id_++;
  e->owner = owner;
  e->root = r.Release();
  e->leaf = e->root;
  e->runner = this;
  // The entry is held by pointer, so it stays put if the routine starts others and the vector
  // grows.
  Entry* raw = e.get();
  entries_.push_back(std::move(e));
  Resume(*raw);
  if (depth_ == 0) Sweep();
  return {raw->id};
}

void RoutineRunner::Resume(Entry& e) {
  if (e.stopped || e.root.done()) return;
  // A routine may start another from within its own run, so the outer entry has to be restored
  // afterwards.
  Entry* saved = g_current;
  g_current = &e;
  e.running = true;
  ++depth_;
  e.leaf.resume();
  --depth_;
  e.running = false;
  g_current = saved;
  if (e.root.done()) {
    if (e.root.promise().error) {
      try {
        std::rethrow_exception(e.root.promise().error);
      } catch (const std::exception& ex) {
        LogFailed("Routine", "Run", ex.what());
      } catch (...) {
        LogFailed("Routine", "Run", "unknown error");
      }
    }
    e.stopped = true;
    return;
  }
  // Turn the relative wait into an absolute one.
  if (e.frame == -1) {
    e.frame = clock_.FrameCount();
    if (e.kind == WaitAwaiter::Kind::GameTime) e.until += clock_.Time();
    if (e.kind == WaitAwaiter::Kind::RealTime) e.until += clock_.UnscaledTime();
  }
}

// A wait recorded in this frame is refused, so even WaitSeconds(0) costs one frame. EndOfFrame
// waits are left to TickEndOfFrame.
bool RoutineRunner::Due(const Entry& e) const {
  if (e.stopped) return false;
  if (e.frame >= clock_.FrameCount()) return false;  // never twice in one frame
  switch (e.kind) {
    case WaitAwaiter::Kind::NextFrame:
      return true;
    case WaitAwaiter::Kind::GameTime:
      return clock_.Time() + 1e-9 >= e.until;
    case WaitAwaiter::Kind::RealTime:
      return clock_.UnscaledTime() + 1e-9 >= e.until;
    case WaitAwaiter::Kind::Until:
    case WaitAwaiter::Kind::Ready:
      return e.pred ? e.pred() : true;
    case WaitAwaiter::Kind::EndOfFrame:
      return false;
  }
  return false;
}

void RoutineRunner::Tick() {
  // The raised depth makes Sweep hold back, so stopping a routine during the pass erases no entry
  // and the indexes stay valid.
  ++depth_;
  // Routines started during the pass wait for the next frame (they already ran once).
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    Entry* e = entries_[i].get();
    if (Due(*e)) Resume(*e);
  }
  --depth_;
  Sweep();
}

void RoutineRunner::TickEndOfFrame() {
  ++depth_;
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    Entry* e = entries_[i].get();
    // An end-of-frame wait begun earlier in this frame passes the <= test and is met at this
    // frame's end.
    if (!e->stopped && e->kind == WaitAwaiter::Kind::EndOfFrame && e->frame <= clock_.FrameCount()) {
      Resume(*e);
      // A routine that waits for the end of the frame again waits for the next frame's end.
      if (e->kind == WaitAwaiter::Kind::EndOfFrame) e->frame = clock_.FrameCount() + 1;
    }
  }
  --depth_;
  Sweep();
}

void RoutineRunner::Sweep() {
  if (depth_ > 0) return;
  auto it = std::remove_if(entries_.begin(), entries_.end(), [](const std::unique_ptr<Entry>& e) {
    if (!e->stopped || e->running) return false;
    e->root.destroy();
    return true;
  });
  entries_.erase(it, entries_.end());
}

// Ids start at 1, so an empty handle matches nothing. A routine that stops itself is only marked,
// and runs on to its next suspension.
void RoutineRunner::Stop(RoutineHandle h) {
  for (auto& e : entries_)
    if (e->id == h.id) e->stopped = true;
  Sweep();
}

void RoutineRunner::StopOwner(OwnerId owner) {
  for (auto& e : entries_)
    if (e->owner == owner) e->stopped = true;
  Sweep();
}

void RoutineRunner::StopAll() {
  for (auto& e : entries_) e->stopped = true;
  Sweep();
}

bool RoutineRunner::IsRunning(RoutineHandle h) const {
  for (auto& e : entries_)
    if (e->id == h.id) return !e->stopped;
  return false;
}

size_t RoutineRunner::Count() const {
  size_t c = 0;
  for (auto& e : entries_)
    if (!e->stopped) ++c;
  return c;
}

}  // namespace lx
