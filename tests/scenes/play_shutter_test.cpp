// The play carries the menus' shutter: it opens over the play, and leaving closes it before
// the next scene loads; towards the title there is no shutter, only the fade.
#include <gtest/gtest.h>

#include "frontend/play_hand_off.h"
#include "frontend/scenes/scene_shutter.h"
#include "platform/eng/animation.h"
#include "test_support.h"

namespace lx::scenes {
namespace {

struct ShutterCase {
  const char* quit_scene;
  const char* leaving_clip;
};

TEST(PlayShutter, OpensOverThePlayAndClosesBeforeTheNextScene) {
  for (const ShutterCase& c : {ShutterCase{"Quit", "shutter_close"}, ShutterCase{"Lx_TitleLogin", "shutterless_fadeout"}}) {
    test::UseFreshDataDir("play_shutter");
    Lx_PlayOp::make_scene_moves = [] { return MakePlayShutter(); };
    test::PlayHarness h;
    h.app.scenes().Register("Lx_TitleLogin", [] { return std::make_unique<Scene>(); });
    LevelContentLoad lv;
    lv.chart_path = "no_such_chart";  // fails to load: its panel leads back at once
    lv.music_file_path = "no_such_music";
    GamePlayInfo::SetGamePlayInfo(lv, GaugeType::DefaultGauge, false, false, c.quit_scene, "Done");
    Lx_PlayOp::hand_off = GamePlayInfoPort();
    h.app.scenes().Load(Lx_PlayOp::kSceneName);
    h.host.Step(h.app);
    ASSERT_TRUE(h.Op());
    Node* shutter = h.Op()->Ui().Find("Shutter");
    ASSERT_TRUE(shutter);
    EXPECT_TRUE(shutter->Active()) << "opening";
    h.RunUntilStage(Lx_PlayOp::Stage::LoadFailed, 5);
    h.host.RunFrames(h.app, 90);
    ASSERT_EQ(h.Op()->stage(), Lx_PlayOp::Stage::LoadFailed);
    EXPECT_FALSE(shutter->Active()) << "open";

    h.Op()->ReleaseMusicHandleAndGoto(c.quit_scene);
    h.host.RunFrames(h.app, 6);
    ASSERT_EQ(h.app.scenes().ActiveName(), Lx_PlayOp::kSceneName) << c.quit_scene << ": left before the close";
    EXPECT_TRUE(shutter->Active()) << c.quit_scene;
    EXPECT_EQ(shutter->Anim().Current(), c.leaving_clip);
    h.host.RunFrames(h.app, 120);
    EXPECT_EQ(h.app.scenes().ActiveName(), c.quit_scene);
    Lx_PlayOp::make_scene_moves = nullptr;
  }
}

}  // namespace
}  // namespace lx::scenes
