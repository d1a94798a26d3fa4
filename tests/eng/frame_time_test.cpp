#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <random>

#include "platform/eng/app.h"
#include "platform/eng/frame_time.h"

namespace lx {
namespace {

TEST(FrameClock, ScaledAndUnscaledTime) {
  FrameClock c;
  c.Advance(0.02);
  c.SetTimeScale(0.5);
  c.Advance(0.02);
  EXPECT_DOUBLE_EQ(c.UnscaledTime(), 0.04);
  EXPECT_DOUBLE_EQ(c.Time(), 0.03);
  EXPECT_DOUBLE_EQ(c.DeltaTime(), 0.01);
  EXPECT_DOUBLE_EQ(c.UnscaledDeltaTime(), 0.02);
  EXPECT_EQ(c.FrameCount(), 2);
  c.SetTimeScale(-1);  // refused: clamps to 0
  c.Advance(0.02);
  EXPECT_DOUBLE_EQ(c.DeltaTime(), 0);
}

TEST(FrameClock, LongStallIsCappedForGameTimeButNotForTheSmoothedSum) {
  FrameClock c;
  for (int i = 0; i < 10; ++i) c.Advance(1.0 / 60);
  c.Advance(2.0);
  EXPECT_LE(c.DeltaTime(), 1.0 / 3.0 + 1e-12);
  for (int i = 0; i < 600; ++i) c.Advance(1.0 / 60);
  EXPECT_NEAR(c.SmoothSum(), c.UnscaledTime(), 1.0 / 60 + 1e-9);
}

// The play clock adds the smoothed frame time; it must track real time over any run.
TEST(FrameClock, SmoothedFrameTimeDoesNotDrift) {
  struct Case {
    const char* name;
    std::function<double(int, std::mt19937&)> dt;
  };
  const std::vector<Case> cases = {
      {"steady 60", [](int, std::mt19937&) { return 1.0 / 60; }},
      {"jitter", [](int, std::mt19937& g) { return std::uniform_real_distribution<double>(0.008, 0.030)(g); }},
      {"alternating", [](int i, std::mt19937&) { return i % 2 ? 0.010 : 0.024; }},
      {"hitches", [](int i, std::mt19937&) { return i % 97 == 0 ? 0.1 : 1.0 / 120; }},
      {"slow then fast", [](int i, std::mt19937&) { return i < 5000 ? 1.0 / 30 : 1.0 / 144; }},
  };
  for (const auto& c : cases) {
    FrameClock clock;
    std::mt19937 gen(1234);
    for (int i = 0; i < 20000; ++i) {
      const double dt = c.dt(i, gen);
      clock.Advance(dt);
      // Within one frame, at every frame: this frame's length.
      const double err = std::abs(clock.SmoothSum() - clock.UnscaledTime());
      ASSERT_LE(err, dt + 1e-9) << c.name << " frame " << i;
      ASSERT_GE(clock.SmoothUnscaledDeltaTime(), 0) << c.name;
    }
  }
}

TEST(FrameClock, SmoothedFrameTimeIsSteadierThanTheRealOne) {
  FrameClock clock;
  double raw_var = 0, smooth_var = 0;
  const double mean = 0.0167;
  for (int i = 0; i < 2000; ++i) {
    const double dt = i % 2 ? 0.0127 : 0.0207;
    clock.Advance(dt);
    if (i > 100) {
      raw_var += (dt - mean) * (dt - mean);
      smooth_var += (clock.SmoothUnscaledDeltaTime() - mean) * (clock.SmoothUnscaledDeltaTime() - mean);
    }
  }
  EXPECT_LT(smooth_var, raw_var * 0.25);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

// The loop's sleep after a frame: the target rate without vertical sync, a ceiling a quarter
// above it with it (a driver that ignores the request, or a still menu presenting nothing,
// must not leave the loop spinning).
TEST(FramePacing, SleepAfterAFrame) {
  struct Case {
    int target;
    bool vsync;
    double frame;
    double want;
  } cases[] = {
      {60, false, 0.004, 1.0 / 60 - 0.004},
      {60, false, 0.030, 0.0},  // late frames do not sleep
      {0, false, 0.0, 0.0},     // no target: as fast as it goes
      {60, true, 0.0, 1.0 / 75},
      {144, true, 0.002, 1.0 / 180 - 0.002},
      {60, true, 1.0 / 60, 0.0},  // a present that waited for the display
      {0, true, 0.001, 1.0 / kVSyncCeilingFps - 0.001},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FramePause(c.target, c.vsync, c.frame), c.want, 1e-12) << c.target << " " << c.vsync << " " << c.frame;
}

// A loop driven by the pacer: each frame works `work` seconds, then presents (a present
// that waits for the display lands on its next refresh), then waits what the pacer says.
struct PacedLoop {
  FramePacer pacer;
  double now = 10.0;
  double display_hz = 0;  // presents wait for this display; 0: they return at once
  std::vector<double> starts;
  void Run(int frames, const std::function<double(int)>& work) {
    for (int i = 0; i < frames; ++i) {
      const double start = now;
      starts.push_back(start);
      now += work(i);
      if (display_hz > 0) now = std::ceil(now * display_hz - 1e-9) / display_hz;
      now += pacer.After(start, now);
    }
  }
  double MeanInterval(size_t from) const {
    return (starts.back() - starts[from]) / double(starts.size() - 1 - from);
  }
};

TEST(FramePacer, KeepsTheTargetRateToTheMicrosecond) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> busy(0.001, 0.012);
  for (int fps : {30, 60, 144}) {
    PacedLoop loop;
    loop.pacer.SetTarget(fps);
    loop.Run(600, [&](int) { return std::min(busy(rng), 0.9 / fps); });
    EXPECT_NEAR(loop.MeanInterval(1), 1.0 / fps, 1e-9) << fps;
    for (size_t i = 1; i < loop.starts.size(); ++i)
      ASSERT_NEAR(loop.starts[i] - loop.starts[0], double(i) / fps, 1e-6) << "frame " << i << " off the grid at " << fps;
  }
  // As fast as it goes without a target.
  PacedLoop free;
  free.pacer.SetTarget(0);
  free.Run(10, [](int) { return 0.002; });
  EXPECT_NEAR(free.MeanInterval(0), 0.002, 1e-12);
}

TEST(FramePacer, ALongStallStartsTheGridAfreshInsteadOfRacingToCatchUp) {
  PacedLoop loop;
  loop.pacer.SetTarget(60);
  loop.Run(300, [](int i) { return i == 100 ? 0.25 : 0.003; });
  // After the stall, frames come a period apart again, not back to back.
  for (size_t i = 102; i < loop.starts.size(); ++i)
    ASSERT_NEAR(loop.starts[i] - loop.starts[i - 1], 1.0 / 60, 1e-6) << i;
}

TEST(FramePacer, VerticalSyncIsLeftToTheDisplayOnlyWhereItHoldsFramesSteady) {
  struct Case {
    const char* what;
    double display_hz;   // presents wait for this display (0: they do not wait)
    double jitter;       // extra time the present takes, up to this much
    bool honoured;
    double want_interval;
  } cases[] = {
      {"a display that paces presents", 60, 0.0, true, 1.0 / 60},
      {"presents that return at once", 0, 0.0, false, 1.0 / 60},
      {"a driver imitating it in whole milliseconds", 0, 0.004, false, 1.0 / 60},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> extra(0, c.jitter);
    PacedLoop loop;
    loop.display_hz = c.display_hz;
    loop.pacer.SetTarget(120);
    loop.pacer.SetVSync(true, 60);
    loop.Run(200, [&](int) { return 0.004 + (c.jitter > 0 ? 0.0105 + extra(rng) : 0.0); });
    EXPECT_FALSE(loop.pacer.Probing()) << c.what;
    EXPECT_EQ(loop.pacer.VSyncHonoured(), c.honoured) << c.what;
    EXPECT_NEAR(loop.MeanInterval(FramePacer::kProbeFrames + 5), c.want_interval, 2e-5) << c.what;
  }
}

}  // namespace
}  // namespace lx
