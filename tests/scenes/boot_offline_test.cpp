// The boot with no way out to the network: the embedded backend is the device's own, so the
// game reaches the title as it does online, showing the build's version.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "../platform/test_dir.h"
#include "frontend/popups.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "platform/headless/headless.h"
#include "platform/prefs_store.h"

namespace lx::scenes {
namespace {

TEST(BootOfflineTest, EmbeddedBackendReachesTheTitleWithoutANetwork) {
  lx::testing::TestDir dir;
  std::ofstream(dir / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  PrefsStore::ResetInstance();

  HeadlessBackend host({.width = 320, .height = 180, .frame_time = 0.05});
  ASSERT_TRUE(host.Ok());
  int probes = 0;
  host.GetDevice().SetNetworkProbe([&probes] {
    ++probes;
    return false;  // flight mode
  });
  App app(host);
  WorldOptions wo;
  wo.data_dir = dir.path();
  GameWorld::Boot(app, wo);
  RegisterGameScenes(app);
  app.scenes().Load(kBootScene);
  // The boot's loading runs on worker threads: on a busy machine they take real time, so after
  // the first ten simulated seconds the frames come at a real pace, for a minute at most.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; app.scenes().ActiveName() != "Lx_TitleLogin" && std::chrono::steady_clock::now() < give_up; ++i) {
    host.Step(app);
    if (i >= 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(app.scenes().ActiveName(), "Lx_TitleLogin");
  EXPECT_EQ(probes, 0) << "the embedded backend never asks for the network";
  // The version shown is the build's, the one stored with the player's data and sent with records.
  auto* version = app.scenes().Active()->Ui().FindAs<Label>("SceneMain/Main/Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->Text(), "v" LX_PROJECT_VERSION);
  EXPECT_EQ(GameWorld::Get()->app_version(), LX_PROJECT_VERSION);
  GameWorld::Shutdown();
  PrefsStore::ResetInstance();
}

}  // namespace
}  // namespace lx::scenes
