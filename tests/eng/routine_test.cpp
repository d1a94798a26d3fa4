/*
 * Checks that routines start at once, resume on the right kind of wait, pass control and errors
 * between nested ones, and are destroyed when stopped. The first tests drive a bare clock and
 * runner by hand; the last two use a headless app, where a scene starts the routines. The lambda
 * coroutines take their data as parameters, not captures: the lambda object is gone after the
 * starting statement, while parameters live in the coroutine's frame. Whatever they take by
 * reference must outlive the routine.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/routine.h"

namespace lx {
namespace {

// A clock and runner without any app, frame by frame.
struct Driver {
  // Declared before the runner, which is constructed from it.
  FrameClock clock;
  RoutineRunner runner{clock};
  // Time moves first so that waits see the new frame's clock. The end-of-frame pass comes last, so
  // a routine that reaches such a wait during Tick can still finish it in the same frame.
  void Frame(double dt) {
    clock.Advance(dt);
    runner.Tick();
    runner.TickEndOfFrame();
  }
};

// `wait` is a factory, so every pass awaits a fresh awaiter. With times = 2 the log reads step,
// step, done: one entry at the start and one for each of two frames.
Routine Log(std::vector<std::string>& log, std::function<WaitAwaiter()> wait, int times) {
  for (int i = 0; i < times; ++i) {
    log.push_back("step");
    co_await wait();
  }
  log.push_back("done");
}

TEST(Routine, RunsToFirstWaitAtOnceThenOncePerFrame) {
  Driver d;
  std::vector<std::string> log;
  auto h = d.runner.Start(Log(log, NextFrame, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"step"}));
  d.Frame(0.016);
  EXPECT_EQ(log.size(), 2u);
  d.Frame(0.016);
  EXPECT_EQ(log.back(), "done");
  EXPECT_FALSE(d.runner.IsRunning(h));
  // A routine that runs to its end leaves the runner by itself, without Stop.
  EXPECT_EQ(d.runner.Count(), 0u);
}

TEST(Routine, GameTimeWaitsFollowTheTimeScaleAndRealTimeWaitsDoNot) {
  Driver d;
  bool game_done = false, real_done = false;
  d.clock.SetTimeScale(0.5);
  d.runner.Start([](bool& flag) -> Routine {
    co_await WaitSeconds(1.0);
    flag = true;
  }(game_done));
  d.runner.Start([](bool& flag) -> Routine {
    co_await WaitRealSeconds(1.0);
    flag = true;
  }(real_done));
  // 1.5 s of real time = 0.75 s of game time at scale 0.5.
  for (int i = 0; i < 90; ++i) d.Frame(1.0 / 60);
  EXPECT_TRUE(real_done);
  EXPECT_FALSE(game_done);
  for (int i = 0; i < 30; ++i) d.Frame(1.0 / 60);  // 2 s real = 1 s game
  EXPECT_TRUE(game_done);
}

TEST(Routine, TimeScaleZeroFreezesGameTimeWaitsOnly) {
  Driver d;
  d.clock.SetTimeScale(0);
  bool game_done = false, real_done = false;
  d.runner.Start([](bool& f) -> Routine { co_await WaitSeconds(0.1); f = true; }(game_done));
  d.runner.Start([](bool& f) -> Routine { co_await WaitRealSeconds(0.1); f = true; }(real_done));
  // One second of real time, ten times the wait, yet at scale 0 the game clock gains nothing.
  for (int i = 0; i < 60; ++i) d.Frame(1.0 / 60);
  EXPECT_TRUE(real_done);
  EXPECT_FALSE(game_done);
}

TEST(Routine, WaitUntilAndEndOfFrameAndNesting) {
  Driver d;
  int gate = 0;
  std::vector<std::string> log;
  auto inner = [](std::vector<std::string>& log) -> Routine {
    log.push_back("inner start");
    co_await NextFrame();
    log.push_back("inner end");
  };
  d.runner.Start([](int& gate, std::vector<std::string>& log, auto inner) -> Routine {
    co_await WaitUntil([&] { return gate == 1; });
    log.push_back("gate");
    // The nested routine starts within the same tick, so "inner start" follows "gate" in one
    // frame. The outer one stays suspended until it ends.
    co_await inner(log);
    log.push_back("after inner");
    co_await EndOfFrame();
    log.push_back("end of frame");
  }(gate, log, inner));
  d.Frame(0.016);
  EXPECT_TRUE(log.empty());
  gate = 1;
  d.Frame(0.016);
  EXPECT_EQ(log, (std::vector<std::string>{"gate", "inner start"}));
  d.Frame(0.016);
  // The inner routine ends, the outer goes on, and its end-of-frame wait ends in this frame.
  EXPECT_EQ(log, (std::vector<std::string>{"gate", "inner start", "inner end", "after inner", "end of frame"}));
}

TEST(Routine, ErrorInANestedRoutineReachesTheCaller) {
  Driver d;
  bool caught = false;
  auto thrower = []() -> Routine {
    co_await NextFrame();
    throw std::runtime_error("boom");
  };
  d.runner.Start([](bool& caught, auto thrower) -> Routine {
    try {
      // The throw happens a frame after this await began, so the error has to be carried back and
      // raised here, inside the try.
      co_await thrower();
    } catch (const std::runtime_error&) {
      caught = true;
    }
  }(caught, thrower));
  d.Frame(0.016);
  EXPECT_TRUE(caught);
  EXPECT_EQ(d.runner.Count(), 0u);
}

TEST(Routine, StopByHandleAndByOwnerDestroysTheFrame) {
  Driver d;
  // The use count shows which frames are alive: one for the test and one for each routine's
  // by-value copy, so 3 while both run.
  auto alive = std::make_shared<int>(0);
  auto loop = [](std::shared_ptr<int> keep) -> Routine {
    for (;;) {
      ++*keep;
      co_await NextFrame();
    }
  };
  // The second argument is the owner that StopOwner matches below.
  auto a = d.runner.Start(loop(alive), 7);
  auto b = d.runner.Start(loop(alive), 8);
  EXPECT_EQ(alive.use_count(), 3);
  d.runner.Stop(a);
  EXPECT_FALSE(d.runner.IsRunning(a));
  EXPECT_EQ(alive.use_count(), 2);  // the stopped routine's locals are gone
  d.runner.StopOwner(8);
  EXPECT_FALSE(d.runner.IsRunning(b));
  EXPECT_EQ(alive.use_count(), 1);
}

TEST(Routine, ARoutineCanStopItself) {
  Driver d;
  RoutineHandle self;
  int steps = 0;
  // The routine reads `self` only after its first wait. By then Start has returned and the handle
  // is assigned.
  self = d.runner.Start([](Driver& d, RoutineHandle& self, int& steps) -> Routine {
    for (;;) {
      co_await NextFrame();
      // Stop is called while this routine is still running. It goes on to its next wait and is not
      // resumed, so the count stays at 2 over five frames.
      if (++steps == 2) d.runner.Stop(self);
    }
  }(d, self, steps));
  for (int i = 0; i < 5; ++i) d.Frame(0.016);
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(d.runner.IsRunning(self));
}

class RoutineAppTest : public test::HeadlessTest {};

TEST_F(RoutineAppTest, RoutinesStopWithTheirScene) {
  int ticks = 0;
  auto& s = Open("A", [&](test::LambdaScene& sc) {
    sc.on_start = [&](test::LambdaScene& me) {
      me.StartRoutine([](int& t) -> Routine {
        for (;;) {
          ++t;
          co_await NextFrame();
        }
      }(ticks));
    };
  });
  (void)s;
  host.RunFrames(app, 3);
  const int before = ticks;
  EXPECT_GE(before, 3);
  Open("B");
  host.RunFrames(app, 3);
  EXPECT_EQ(ticks, before + 1);  // it ran in the frame the switch was asked, then stopped
  EXPECT_EQ(app.routines().Count(), 0u);
}

TEST_F(RoutineAppTest, AwaitsAsyncWorkDeliveredThroughTheMainQueue) {
  std::optional<int> got;
  Open("A", [&](test::LambdaScene& sc) {
    sc.on_start = [&](test::LambdaScene& me) {
      auto f = RunAsync(me.app().worker(), me.app().queue(), [] { return 41 + 1; });
      // The future is passed by value because the local `f` ends with on_start. `got` belongs to
      // the test and can be a reference.
      me.StartRoutine([](Future<int> f, std::optional<int>& got) -> Routine {
        const int v = co_await f;
        got = v;
      }(f, got));
    };
  });
  host.RunFrames(app, 3);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 42);
}

}  // namespace
}  // namespace lx
