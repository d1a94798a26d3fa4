#include "boot_game.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/script_driver.h"
#include "gameplay/scene/play_op.h"
#include "platform/headless/headless.h"
#include "platform/sdl/display_probe.h"
#include "screen_args.h"
#include "platform/sdl/sdl_backend.h"

namespace lx {

namespace {

struct GameArgs : ScreenArgs {
  int fps = 60;
  std::string script;
  std::string data_dir;
  bool autoplay = false;
  bool help = false;
  std::string error;
};

GameArgs Parse(int argc, char** argv) {
  GameArgs a;
  for (int i = 1; i < argc && a.error.empty(); ++i) {
    const std::string s = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        a.error = s + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    if (ParseScreenArg(s, value, a, a.error)) continue;
    if (s == "--fps") {
      if (const char* v = value("frames per second")) {
        a.fps = std::atoi(v);
        if (a.fps < 10 || a.fps > 480) a.error = "--fps needs 10 to 480";
      }
    } else if (s == "--script") {
      if (const char* v = value("a script file")) a.script = v;
    } else if (s == "--data") {
      if (const char* v = value("a folder")) a.data_dir = v;
    } else if (s == "--autoplay") {
      a.autoplay = true;
    } else if (s == "--help" || s == "-h") {
      a.help = true;
    } else {
      a.error = "unknown option '" + s + "'";
    }
  }
  if (a.error.empty() && !a.screenshot.empty() && !a.at) a.error = "--screenshot needs --at SECONDS";
  return a;
}

bool Setup(App& app, const GameArgs& a) {
  scenes::WorldOptions wo;
  wo.data_dir = a.data_dir;
  // The test suite signs in with throwaway passwords; a cheaper hash keeps it quick. Only
  // there: a scripted run on a real data folder keeps full-strength password hashes.
  const char* test_run = std::getenv("LUMAVEX_TEST");
  wo.fast_password_hash = test_run && std::string_view(test_run) == "1";
  scenes::GameWorld::Boot(app, wo);
  if (a.autoplay) Lx_PlayOp::autoplay_override = true;
  scenes::RegisterGameScenes(app);
  if (!a.script.empty()) {
    std::ifstream in(a.script);
    if (!in) {
      std::fprintf(stderr, "lumavex: cannot read %s\n", a.script.c_str());
      return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto parsed = scenes::ParseScript(ss.str());
    if (!parsed.ok()) {
      std::fprintf(stderr, "lumavex: %s: %s\n", a.script.c_str(), parsed.error.c_str());
      return false;
    }
    scenes::StartScript(app, std::move(parsed));
  }
  app.scenes().Load(scenes::kBootScene);
  return true;
}

}  // namespace

int RunGame(int argc, char** argv) {
  const GameArgs a = Parse(argc, argv);
  if (a.help) {
    std::printf(
        "usage: lumavex [--headless] [--size WxH] [--fps N] [--data DIR] [--autoplay]\n"
        "               [--screenshot FILE --at SECONDS] [--at SECONDS] [--script FILE]\n"
        "       lumavex --play CHART --music FILE [--auto] [--gauge default|none] [--headless]\n");
    return 0;
  }
  if (!a.error.empty()) {
    std::fprintf(stderr, "lumavex: %s\n", a.error.c_str());
    return 2;
  }

  int rc = 0;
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
