// What the menus cost in a real window: the game run as a player runs it (1280x720, the GL
// renderer; under Xvfb that is Mesa's llvmpipe rasterising on the processor), held on one
// screen for 10 s. cpu_per_wall_s is the CPU time of the whole process, every thread
// included, per second of wall time over those 10 s.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench/menu_cpu_bench
//   LX_BEFORE_GAME=/path/to/other/bin/lumavex ...   adds the same runs of another build
// Screens: the title with its sign-in window (nothing moves but the backdrop's glows), the
// title after signing in (the pulsing "touch to start"), music selection just after the
// player's last touch, and music selection left alone for longer than App::kAmbientIdleSeconds
// (the glows stand still too). Without a display the cases are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game_process.h"

namespace {

using lx::bench::GameRun;

// Each script measures between its two "log measure" lines.
constexpr const char* kTitleSignIn =
    "wait-scene Lx_TitleLogin 60\nwait-for GuestLogin 30\nwait 1\nlog measure\nwait 10\nlog measure\nquit 0\n";
constexpr const char* kTitleTouchToStart =
    "wait-scene Lx_TitleLogin 60\ntap GuestLogin 30\nwait-for TouchToStart 30\nwait 1\nlog measure\nwait 10\n"
    "log measure\nquit 0\n";
constexpr const char* kSelectMusic =
    "wait-scene Lx_TitleLogin 60\nscene Lx_SelectMusic\nwait-scene Lx_SelectMusic 30\ntap SkipButton 30\nwait 1\n"
    "log measure\nwait 10\nlog measure\nquit 0\n";
constexpr const char* kSelectMusicLeftAlone =
    "wait-scene Lx_TitleLogin 60\nscene Lx_SelectMusic\nwait-scene Lx_SelectMusic 30\ntap SkipButton 30\nwait 16\n"
    "log measure\nwait 10\nlog measure\nquit 0\n";

void Measure(benchmark::State& state, std::string binary, const char* script) {
  if (!lx::bench::HaveDisplay()) {
    state.SkipWithError("no display (run it under xvfb-run)");
    return;
  }
  GameRun run;
  run.binary = std::move(binary);
  run.args = {"--size", std::getenv("LX_BENCH_SIZE") ? std::getenv("LX_BENCH_SIZE") : "1280x720"};
  run.script = script;
  // The sound runs (the mixer mixes) without depending on the machine's card.
  run.env = {"SDL_AUDIODRIVER=dummy"};
  double cpu = 0, wall = 0, frames = 0, unchanged = 0;
  for (auto _ : state) {
    const auto r = lx::bench::RunGame(run);
    if (r.exit_code != 0 || r.mark_cpu_s.size() != 2) {
      state.SkipWithError("the game did not run the script through");
      return;
    }
    cpu += r.mark_cpu_s[1] - r.mark_cpu_s[0];
    wall += r.mark_wall_s[1] - r.mark_wall_s[0];
    frames += double(r.frames);
    unchanged += double(r.frames_unchanged);
    state.SetIterationTime(r.mark_wall_s[1] - r.mark_wall_s[0]);
  }
  state.counters["cpu_per_wall_s"] = cpu / wall;
  state.counters["frames"] = frames / double(state.iterations());
  state.counters["frames_unchanged"] = unchanged / double(state.iterations());
}

void Register(const std::string& screen, const char* script) {
  // Each screen with both builds one after the other: the machine's load drifts less between them.
  std::vector<std::pair<std::string, std::string>> games{{"game", LX_GAME_BINARY}};
  if (auto before = lx::bench::BeforeGame()) games.emplace_back("before", *before);
  for (const auto& [who, binary] : games)
    benchmark::RegisterBenchmark(("MenuCpu/" + screen + "/" + who).c_str(), Measure, binary, script)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
}

[[maybe_unused]] const bool kRegistered = [] {
  Register("TitleSignIn", kTitleSignIn);
  Register("TitleTouchToStart", kTitleTouchToStart);
  Register("SelectMusic", kSelectMusic);
  Register("SelectMusicLeftAlone", kSelectMusicLeftAlone);
  return true;
}();

}  // namespace
