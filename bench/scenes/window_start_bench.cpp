// From exec to the title on the screen, in a real window, against the floor: a bare SDL
// program that opens the same window with the GL renderer and draws the title's labels
// (bare_title_window). Each iteration runs both, one after the other, so the machine's load
// falls on both alike; the iteration's time is the game's, `bare_ms` the floor's and `ratio`
// the game over the floor (goal: at most 1.3).
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench/window_start_bench
// The game's mark comes one frame after the title's first frame was presented (its script
// waits for the scene, then a frame). The title's own designed waits after that (the shutter
// opening, the session check's 3 s) are not start-up and are not counted. Without a display
// the case is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_process.h"

namespace {

using lx::bench::GameRun;

constexpr const char* kToTitle = "wait-scene Lx_TitleLogin 30\nwait 0.001\nlog measure\nquit 0\n";

double ExecToMark(const std::string& binary, bool game) {
  GameRun run;
  run.binary = binary;
  if (game) run.args = {"--size", "1280x720"};
  run.script = kToTitle;
  run.env = {"SDL_AUDIODRIVER=dummy"};
  run.timeout_s = 60;
  const auto r = lx::bench::RunGame(run);
  if (r.exit_code != 0 || r.mark_wall_s.empty()) return -1;
  return r.mark_wall_s.front();
}

void BM_ExecToTitleAgainstABareWindow(benchmark::State& state) {
  if (!lx::bench::HaveDisplay()) {
    state.SkipWithError("no display (run it under xvfb-run)");
    return;
  }
  const std::string game = LX_GAME_BINARY, bare = LX_BARE_WINDOW;
  // One of each first: the files they read come from the page cache in every measured run.
  ExecToMark(game, true);
  ExecToMark(bare, false);
  std::vector<double> games, bares;
  for (auto _ : state) {
    const double b = ExecToMark(bare, false), g = ExecToMark(game, true);
    if (g < 0 || b < 0) {
      state.SkipWithError(g < 0 ? "the game did not reach the title" : "the bare window did not open");
      return;
    }
    games.push_back(g);
    bares.push_back(b);
    state.SetIterationTime(g);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double mg = median(games), mb = median(bares);
  state.counters["game_ms"] = mg * 1e3;
  state.counters["bare_ms"] = mb * 1e3;
  state.counters["ratio"] = mb > 0 ? mg / mb : 0;
}
BENCHMARK(BM_ExecToTitleAgainstABareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace
