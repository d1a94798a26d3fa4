// The game's entry point: starts the engine, opens the "Lumavex" window and shows the title
// placeholder until the game's own scenes are written.
//
//   lumavex                                   a window (needs a display)
//   lumavex --headless [--at SECONDS]         no window; runs SECONDS (default 5) and exits
//   lumavex [--headless] --screenshot FILE --at SECONDS
//                                             saves the frame at that play time as PNG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "demo_scene.h"
#include "play_launch.h"
#include "platform/headless/headless.h"
#include "platform/sdl/sdl_backend.h"

namespace {

struct Args {
  bool headless = false;
  std::string screenshot;
  std::optional<double> at;
  int width = 1280, height = 720;
  bool help = false;
  std::string error;
};

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        a.error = s + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    if (s == "--headless") {
      a.headless = true;
    } else if (s == "--screenshot") {
      if (const char* v = value("a file name")) a.screenshot = v;
    } else if (s == "--at") {
      if (const char* v = value("a number of seconds")) {
        char* end = nullptr;
        const double t = std::strtod(v, &end);
        if (!end || *end || !(t >= 0) || t > 86400) a.error = "--at needs a number of seconds, got '" + std::string(v) + "'";
        else a.at = t;
      }
    } else if (s == "--size") {
      if (const char* v = value("WIDTHxHEIGHT")) {
        if (std::sscanf(v, "%dx%d", &a.width, &a.height) != 2 || a.width < 16 || a.height < 16 || a.width > 8192 ||
            a.height > 8192)
          a.error = "--size needs WIDTHxHEIGHT";
      }
    } else if (s == "--help" || s == "-h") {
      a.help = true;
    } else {
      a.error = "unknown option '" + s + "'";
    }
    if (!a.error.empty()) break;
  }
  if (a.error.empty() && !a.screenshot.empty() && !a.at) a.error = "--screenshot needs --at SECONDS";
  return a;
}

void Register(lx::App& app) {
  app.scenes().Register(lx::demo::kSceneName, [] { return std::make_unique<lx::demo::DemoScene>(); });
  app.scenes().Load(lx::demo::kSceneName);
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (lx::IsPlayLaunch(argc, argv)) return lx::RunPlayLaunch(argc, argv);
  const Args a = Parse(argc, argv);
  if (a.help) {
    std::printf("usage: lumavex [--headless] [--size WxH] [--screenshot FILE --at SECONDS]\n");
    return 0;
  }
  if (!a.error.empty()) {
    std::fprintf(stderr, "lumavex: %s\n", a.error.c_str());
    return 2;
  }

  if (a.headless) {
    lx::HeadlessOptions opt;
    opt.width = a.width;
    opt.height = a.height;
    lx::HeadlessBackend host(opt);
    if (!host.Ok()) {
      std::fprintf(stderr, "lumavex: the headless renderer could not start\n");
      return 1;
    }
    lx::App app(host);
    Register(app);
    host.RunUntil(app, a.at.value_or(5.0));
    if (!a.screenshot.empty() && !host.SaveFrame(a.screenshot)) {
      std::fprintf(stderr, "lumavex: cannot write %s\n", a.screenshot.c_str());
      return 1;
    }
    return 0;
  }

  // Probe for a display before SDL prints its own error dump.
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "lumavex: no display found; run it in a desktop session, or headless: "
                 "lumavex --headless --screenshot FILE --at SECONDS\n");
    return 2;
  }
  lx::SdlOptions opt;
  opt.width = a.width;
  opt.height = a.height;
  lx::SdlBackend sdl(opt);
  if (!sdl.Ok()) {
    std::fprintf(stderr, "lumavex: cannot open the window (%s); try lumavex --headless\n", sdl.Error().c_str());
    return 2;
  }
  lx::App app(sdl);
  Register(app);
  if (!a.screenshot.empty()) {
    // Capture the first frame drawn at or after the asked play time, then leave.
    const double at = *a.at;
    const std::string file = a.screenshot;
    int rc = 0;
    app.routines().Start([](lx::App& app, double at, std::string file, int* rc) -> lx::Routine {
      co_await lx::WaitUntil([&app, at] { return app.time().UnscaledTime() >= at; });
      app.CaptureScreen(file, [&app, rc](bool ok) {
        *rc = ok ? 0 : 1;
        app.Quit(*rc);
      });
    }(app, at, file, &rc));
    app.Run();
    return rc;
  }
  return app.Run();
}
