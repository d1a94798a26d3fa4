#include "boot_game.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/script_driver.h"
#include "frontend/scenes/play/play_scene.h"
#include "platform/fs.h"
#include "platform/headless/headless.h"
#include "platform/sdl/display_probe.h"
#include "platform/sdl/sdl_backend.h"

namespace lx {

namespace {

bool Setup(App& app, const GameArgs& a) {
  scenes::WorldOptions wo;
  wo.data_dir = a.data_dir;
  wo.cloud_server = a.cloud;
  wo.cloud_ca_file = a.cloud_ca;
  // The test suite signs in with throwaway passwords; a cheaper hash keeps it quick. Only
  // there: a scripted run on a real data folder keeps full-strength password hashes.
  const char* test_run = std::getenv("LUMAVEX_TEST");
  wo.fast_password_hash = test_run && std::string_view(test_run) == "1";
  wo.settle_cloud_each_frame = a.headless;
  scenes::GameWorld::Boot(app, wo);
  // scripts/window_road.py finds the controls to click through this file.
  if (const char* report = std::getenv("LUMAVEX_CONTROLS_REPORT"); report && *report) app.SetControlsReport(report);
  if (a.autoplay) Lx_PlayOp::autoplay_override = true;
  scenes::RegisterGameScenes(app);
  if (!a.script.empty()) {
    const auto text = fs::ReadText(a.script);
    if (!text) {
      std::fprintf(stderr, "lumavex: cannot read %s\n", a.script.c_str());
      return false;
    }
    auto parsed = scenes::ParseScript(*text);
    if (!parsed.ok()) {
      std::fprintf(stderr, "lumavex: %s: %s\n", a.script.c_str(), parsed.message().c_str());
      return false;
    }
    scenes::StartScript(app, parsed.take());
  }
  app.scenes().Load(scenes::kBootScene);
  return true;
}

}  // namespace

int RunGame(const GameArgs& a) {
  int rc = 0;
  // One game per data folder, for its whole run.
  const std::filesystem::path data = a.data_dir.empty() ? fs::DataDir() : std::filesystem::path(a.data_dir);
  std::string holder;
  auto lock = fs::FolderLock::Take(data, &holder);
  if (!lock) {
    std::fprintf(stderr, "lumavex: another Lumavex is running on %s%s\n", data.c_str(),
                 holder.empty() ? "" : (" (" + holder + ")").c_str());
    return 1;
  }
  if (a.headless) {
    HeadlessOptions opt;
    opt.width = a.width;
    opt.height = a.height;
    opt.frame_time = 1.0 / a.fps;
    HeadlessBackend host(opt);
    if (!host.Ok()) {
      std::fprintf(stderr, "lumavex: the headless renderer could not start\n");
      return 1;
    }
    App app(host);
    if (!Setup(app, a)) {
      scenes::GameWorld::Shutdown();
      return 2;
    }
    // A script decides when to stop; otherwise the run lasts --at seconds (5 by default).
    host.RunUntil(app, a.at.value_or(a.script.empty() ? 5.0 : 3600.0));
    if (!a.screenshot.empty() && !host.SaveFrame(a.screenshot)) {
      std::fprintf(stderr, "lumavex: cannot write %s\n", a.screenshot.c_str());
      rc = 1;
    }
    if (!a.script.empty() && !app.QuitRequested()) {
      std::fprintf(stderr, "lumavex: the script did not finish in time\n");
      rc = 3;
    } else if (rc == 0) {
      rc = scenes::ScriptExitCode();
    }
    scenes::GameWorld::Shutdown();
    return rc;
  }

  // Probe for a display before SDL prints its own error dump.
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "lumavex: no display found; run it in a desktop session, or headless: "
                 "lumavex --headless --screenshot FILE --at SECONDS\n");
    return 2;
  }
  SdlOptions opt;
  opt.width = a.width;
  opt.height = a.height;
  SdlBackend sdl(opt);
  if (!sdl.Ok()) {
    std::fprintf(stderr, "lumavex: cannot open the window (%s); try lumavex --headless\n", sdl.Error().c_str());
    return 2;
  }
  App app(sdl);
  if (!Setup(app, a)) {
    scenes::GameWorld::Shutdown();
    return 2;
  }
  if (!a.screenshot.empty()) {
    // Capture the first frame drawn at or after the asked play time, then leave.
    app.routines().Start([](App& app, double at, std::string file) -> Routine {
      co_await WaitUntil([&app, at] { return app.time().UnscaledTime() >= at; });
      app.CaptureScreen(file, [&app](bool ok) { app.Quit(ok ? 0 : 1); });
    }(app, *a.at, a.screenshot));
  }
  rc = app.Run();
  scenes::GameWorld::Shutdown();
  return rc;
}

}  // namespace lx
