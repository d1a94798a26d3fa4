// Runs the demo scene in a window, or headless to a screenshot:
//   lumavex-demo [--headless] [--screenshot FILE --at SECONDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo_scene.h"
#include "platform/headless/headless.h"
#include "platform/sdl/display_probe.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  bool headless = false;
  std::string shot;
  double at = 2.0;
  const char* usage = "usage: lumavex-demo [--headless] [--screenshot FILE --at SECONDS]\n";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--headless")) headless = true;
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--at") && i + 1 < argc) at = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(usage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "lumavex-demo: unknown argument %s\n%s", argv[i], usage);
      return 2;
    }
  }
  auto reg = [](lx::App& app) {
    app.scenes().Register(lx::demo::kSceneName, [] { return std::make_unique<lx::demo::DemoScene>(); });
    app.scenes().Load(lx::demo::kSceneName);
  };
  if (headless) {
    lx::HeadlessBackend host;
    if (!host.Ok()) return 1;
    lx::App app(host);
    reg(app);
    host.RunUntil(app, at);
    return shot.empty() || host.SaveFrame(shot) ? 0 : 1;
  }
  if (!lx::HasDisplay()) {
    std::fprintf(stderr, "lumavex-demo: no display found; run it in a desktop session, or with --headless\n");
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
