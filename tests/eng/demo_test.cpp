#include <gtest/gtest.h>

#include "demo_scene.h"
#include "fixture.h"

namespace lx {
namespace {

class DemoTest : public test::HeadlessTest {
 protected:
  demo::DemoScene& OpenDemo() {
    app.scenes().Register(demo::kSceneName, [] { return std::make_unique<demo::DemoScene>(); });
    app.scenes().Load(demo::kSceneName);
    host.Step(app);
    return *static_cast<demo::DemoScene*>(app.scenes().Active());
  }
};

// Headless runs repeat frame by frame: the same frames come out twice.
TEST(DemoDeterminism, TwoRunsDrawTheSamePixels) {
  auto run = [] {
    HeadlessBackend host({.width = 320, .height = 180});
    App app(host);
    app.scenes().Register(demo::kSceneName, [] { return std::make_unique<demo::DemoScene>(); });
    app.scenes().Load(demo::kSceneName);
    host.Tap(0.5, {300, 20});
    host.RunUntil(app, 1.25);
    return host.Frame();
  };
  auto a = run(), b = run();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rgba, b->rgba);
}

// Headless frames are rasterised only when someone looks, and then look as if every frame
// had been: the picture of a deferred run equals that of one drawn frame by frame.
TEST(DemoDeterminism, PixelsAreDrawnOnlyWhenReadAndMatchAnEveryFrameRun) {
  auto run = [](bool every_frame, int* rasterised, std::optional<Bitmap>* shot) {
    HeadlessBackend host({.width = 320, .height = 180, .rasterise_every_frame = every_frame});
    App app(host);
    app.scenes().Register(demo::kSceneName, [] { return std::make_unique<demo::DemoScene>(); });
    app.scenes().Load(demo::kSceneName);
    host.RunUntil(app, 0.5);
    // A screenshot asked in the middle of the run reads the frame it was asked for.
    const std::filesystem::path png = std::filesystem::temp_directory_path() / ("lx_deferred_" + std::to_string(::getpid()) + ".png");
    app.CaptureScreen(png);
    host.Step(app);
    *shot = host.Frame();
    std::filesystem::remove(png);
    host.RunUntil(app, 1.25);
    *rasterised = host.RasterisedFrames();
    auto last = host.Frame();
    EXPECT_EQ(host.RasterisedFrames(), *rasterised + (every_frame ? 0 : 1));
    return last;
  };
  int deferred_count = 0, every_count = 0;
  std::optional<Bitmap> deferred_shot, every_shot;
  auto deferred = run(false, &deferred_count, &deferred_shot);
  auto every = run(true, &every_count, &every_shot);
  ASSERT_TRUE(deferred && every && deferred_shot && every_shot);
  EXPECT_EQ(deferred_count, 1) << "only the screenshot was rasterised";
  EXPECT_EQ(every_count, 75);
  EXPECT_EQ(deferred->rgba, every->rgba);
  EXPECT_EQ(deferred_shot->rgba, every_shot->rgba);
}

TEST_F(DemoTest, TheButtonAnswersATap) {
  auto& d = OpenDemo();
  host.RunFrames(app, 2);  // laid out and drawn once
  ASSERT_NE(d.StartButton(), nullptr);
  const glm::vec3 c = d.StartButton()->WorldPosition();
  const glm::vec2 px = app.CanvasToScreen({c.x, c.y});
  EXPECT_TRUE(app.IsPointerOverControl(px));
  host.Tap(host.Now() + 0.05, px);
  host.RunUntil(app, host.Now() + 0.5);
  EXPECT_EQ(d.ButtonClicks(), 1);
  EXPECT_FLOAT_EQ(d.Speed(), 1.5f);
  EXPECT_FALSE(app.IsPointerOverControl({5, 5}));
}

TEST_F(DemoTest, FrameShowsLanesNotesAndText) {
  OpenDemo();
  host.RunUntil(app, 2.0);
  auto f = host.Frame();
  ASSERT_TRUE(f);
  // Count pixels that are clearly not the background.
  int lit = 0;
  for (size_t i = 0; i < f->rgba.size(); i += 4)
    if (f->rgba[i] + f->rgba[i + 1] + f->rgba[i + 2] > 200) ++lit;
  EXPECT_GT(lit, f->width * f->height / 50);
  EXPECT_GT(app.LastDrawList().TriangleCount(), 300u);
}

}  // namespace
}  // namespace lx
