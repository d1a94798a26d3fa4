/*
 * Checks scene changes in a headless app: hook order, background loads with progress, and what
 * survives a change. A load is only a request and the switch comes at the end of a frame, so the
 * tests step the host before they look at the active scene. Scenes come from factories registered
 * by name, and their hooks write to locals of the test by reference. The last tests follow
 * persistent nodes and delayed destruction.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"

namespace lx {
namespace {

class SceneTest : public test::HeadlessTest {};

TEST_F(SceneTest, HooksRunInOrderAndTheActiveNameFollows) {
  std::vector<std::string> log;
  auto make = [&](const std::string& name) {
    // `name` is captured by copy because the parameter is gone once make returns, long before the
    // factory or the hooks run.
    app.scenes().Register(name, [&log, name] {
      auto s = std::make_unique<test::LambdaScene>();
      s->on_start = [&log, name](test::LambdaScene&) { log.push_back(name + ".start"); };
      s->on_update = [&log, name](test::LambdaScene&) { log.push_back(name + ".update"); };
      s->on_destroy = [&log, name](test::LambdaScene&) { log.push_back(name + ".destroy"); };
      return s;
    });
  };
  make("A");
  make("B");
  // An unregistered name is refused at once and requests no switch.
  EXPECT_FALSE(app.scenes().Load("Nope"));
  ASSERT_TRUE(app.scenes().Load("A"));
  EXPECT_EQ(app.scenes().ActiveName(), "");  // switches at the end of the frame
  host.Step(app);
  EXPECT_EQ(app.scenes().ActiveName(), "A");
  host.Step(app);
  app.scenes().Load("B");
  host.Step(app);
  EXPECT_EQ(app.scenes().ActiveName(), "B");
  // A starts at the end of the first step and updates in the next two. The third step also makes
  // the switch, so B has started but not yet updated.
  EXPECT_EQ(log, (std::vector<std::string>{"A.start", "A.update", "A.update", "A.destroy", "B.start"}));
  app.scenes().DestroyActive();  // while `log` still exists
  EXPECT_EQ(log.back(), "B.destroy");
}

TEST_F(SceneTest, BackgroundLoadReportsProgressAndWaitsForPermission) {
  Open("Menu");
  // The next scene asks for three things that arrive one per frame.
  int ready = 0;
  app.scenes().Register("Play", [&ready] {
    auto s = std::make_unique<test::LambdaScene>();
    s->on_preload = [&ready](Preloader& p) {
      // Each wait keeps its own `i`, so raising `ready` by one completes exactly one of the three.
      for (int i = 1; i <= 3; ++i) p.WaitUntil([&ready, i] { return ready >= i; });
    };
    return s;
  });
  // The false holds the switch back, even with everything loaded, until allow_activation is set
  // below.
  auto load = app.scenes().LoadAsync("Play", false);
  host.Step(app);
  EXPECT_FLOAT_EQ(load->Progress(), 0.f);
  std::vector<float> seen;
  for (int i = 0; i < 3; ++i) {
    ++ready;
    host.Step(app);
    seen.push_back(load->Progress());
  }
  // Preloading fills only the first 0.9 of the progress: one wait of three gives 0.9 / 3 = 0.3.
  // The rest is added when the scene becomes active.
  EXPECT_NEAR(seen[0], 0.3f, 1e-6);
  EXPECT_NEAR(seen[1], 0.6f, 1e-6);
  EXPECT_NEAR(seen[2], 0.9f, 1e-6);
  host.RunFrames(app, 10);
  EXPECT_EQ(app.scenes().ActiveName(), "Menu");  // held back at 90%
  EXPECT_FALSE(load->IsDone());
  load->allow_activation = true;
  host.Step(app);
  EXPECT_EQ(app.scenes().ActiveName(), "Play");
  EXPECT_TRUE(load->IsDone());
  EXPECT_FLOAT_EQ(load->Progress(), 1.f);
}

TEST_F(SceneTest, BackgroundLoadOfRealAssets) {
  // A text asset read by the worker counts toward progress.
  const auto dir = std::filesystem::temp_directory_path() / "lx_scene_assets";
  std::filesystem::create_directories(dir / "charts");
  { std::ofstream(dir / "charts" / "a.txt") << "#TITLE test\n"; }
  app.resources().SetRoots({dir});
  std::optional<std::string> text;
  app.scenes().Register("Load", [&] {
    auto s = std::make_unique<test::LambdaScene>();
    s->on_preload = [&](Preloader& p) {
      // Assets are named relative to the root and without extension: this reads charts/a.txt.
      auto f = app.resources().TextAsync("charts/a");
      p.Wait(f);
      // The future is copied in because the local `f` ends with on_preload. Get is called only
      // once it is ready.
      p.WaitUntil([f, &text] {
        if (f.Ready()) text = f.Get();
        return f.Ready();
      });
    };
    return s;
  });
  auto load = app.scenes().LoadAsync("Load");
  host.RunFrames(app, 5);
  EXPECT_TRUE(load->IsDone());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "#TITLE test\n");
  std::filesystem::remove_all(dir);
}

TEST_F(SceneTest, ADirectLoadWinsOverAWaitingBackgroundLoad) {
  Open("Menu");
  app.scenes().Register("Slow", [] {
    auto s = std::make_unique<test::LambdaScene>();
    // This never comes true, so the background load can never finish on its own.
    s->on_preload = [](Preloader& p) { p.WaitUntil([] { return false; }); };
    return s;
  });
  auto load = app.scenes().LoadAsync("Slow");
  Open("Title");
  host.RunFrames(app, 3);
  EXPECT_EQ(app.scenes().ActiveName(), "Title");
  EXPECT_FALSE(load->IsDone());
}

TEST_F(SceneTest, PersistentObjectsSurviveASceneChange) {
  auto& s = Open("A", [](test::LambdaScene& sc) {
    sc.on_start = [](test::LambdaScene& me) {
      me.Ui().Add<Node>("Keep");
      me.Ui().Add<Node>("Lose");
    };
  });
  Node* keep = s.Ui().Find("Keep");
  ASSERT_NE(keep, nullptr);
  app.KeepAcrossScenes(*keep);
  Open("B");
  // The same pointer as before the change: the node itself was moved, not copied.
  EXPECT_EQ(app.Persistent().Find("Keep"), keep);
  // Looked up through Active(), since `s` refers to the scene that was left.
  EXPECT_EQ(app.scenes().Active()->Ui().Find("Lose"), nullptr);
}

TEST_F(SceneTest, DestroyedNodesGoAtTheEndOfTheFrame) {
  auto& s = Open("A");
  auto& n = s.Ui().Add<Node>("Temp");
  n.Add<Node>("Child");
  // Only marks the node. The object lives until the frame ends, so `n` may still be read on the
  // next line but not after the step.
  n.Destroy();
  EXPECT_FALSE(n.Active());
  EXPECT_EQ(s.Ui().Find("Temp"), nullptr);  // no longer found
  host.Step(app);
  EXPECT_TRUE(s.Ui().Children().empty());
}

}  // namespace
}  // namespace lx

#include "platform/eng/sound_node.h"

namespace lx {
namespace {

// The transition sound of a scene change: kept across the load, then gone 2 s later.
TEST_F(SceneTest, ASoundNodeKeptAcrossScenesPlaysOnUntilItsDelayedDestroy) {
  auto& a = Open("A");
  auto& snd = a.Ui().Add<SoundNode>(app.audio(), "Shutter");
  std::vector<float> level(48000 * 4, 0.5f);
  snd.source.SetClip(MakeClip(level, 2, 48000, 48000));
  snd.source.Play();
  // Must come before the next scene opens, or the node would go with scene A.
  app.KeepAcrossScenes(snd);
  snd.DestroyAfter(2.0);
  Open("B");
  host.RunFrames(app, 60);
  EXPECT_EQ(app.Persistent().Find("Shutter"), &snd);
  EXPECT_TRUE(snd.source.IsPlaying());
  // The two seconds are not up after the first 60 frames but are after these 70. `snd` is dangling
  // from here on, so the checks use only the name and the voice count.
  host.RunFrames(app, 70);
  EXPECT_EQ(app.Persistent().Find("Shutter"), nullptr);
  EXPECT_EQ(app.audio().ActiveVoices(), 0);  // its sound went with it
}

}  // namespace
}  // namespace lx
