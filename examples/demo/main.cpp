// Runs the demo scene in a window, or headless to a screenshot:
//   lumavex-demo [--headless] [--screenshot FILE --at SECONDS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_scene.h"
#include "platform/cli.h"
#include "platform/headless/headless.h"
#include "platform/sdl/display_probe.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  bool headless = false;
  std::string shot;
  double at = 2.0;
  lx::cli::Parser p("lumavex-demo", "Runs the engine's demo scene in a window, or headless to a screenshot.");
  p.Flag("headless", "run without a window", &headless)
      .Option("screenshot", "FILE", "save the frame at --at as PNG (headless)", lx::cli::Store(&shot))
      .Option("at", "SECONDS", "how long a headless run lasts, default 2", lx::cli::Number(&at, 0, 86400));
  // A value means the program should end now with that exit code; without one the run goes on.
  if (auto code = p.Parse(argc, argv)) return *code;
  // Shared by the windowed and headless paths. The scene has to be registered under its name
  // before Load can ask for it.
  auto reg = [](lx::App& app) {
    app.scenes().Register(lx::demo::kSceneName, [] { return std::make_unique<lx::demo::DemoScene>(); });
    app.scenes().Load(lx::demo::kSceneName);
  };
  // Comes before the display check, so a headless run works on a machine without one.
  if (headless) {
    lx::HeadlessBackend host;
    if (!host.Ok()) return 1;
    lx::App app(host);
    reg(app);
    host.RunUntil(app, at);
    // Without a screenshot path, reaching the end is success; otherwise the exit code depends on
    // saving the frame.
    return shot.empty() || host.SaveFrame(shot) ? 0 : 1;
  }
  if (!lx::HasDisplay()) {
    std::fprintf(stderr, "lumavex-demo: no display found; run it in a desktop session, or with --headless\n");
    // Both display failures return 2, which sets them apart from the headless path's 1.
    return 2;
  }
  lx::SdlBackend sdl;
  if (!sdl.Ok()) {
    std::fprintf(stderr, "lumavex-demo: %s; try --headless\n", sdl.Error().c_str());
    return 2;
  }
  lx::App app(sdl);
  reg(app);
  return app.Run();
}
