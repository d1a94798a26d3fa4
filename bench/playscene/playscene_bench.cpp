// The whole play scene on the densest chart of the pack at 1280 x 720: chart, lanes, notes,
// slides, effects and interface, auto-played from the first note to the last.
//   xvfb-run -s "-screen 0 1280x720x24" build/bin/bench/playscene_bench
// Counters: frames timed, median and 99th-percentile frame time (ms) and the frame rate the
// 99th percentile allows. Without a display the windowed case is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart/chart_system.h"
#include "gameplay/play_records.h"
#include "frontend/scenes/play/play_scene.h"
#include "platform/headless/headless.h"
#include "bench_window.h"
#include "platform/sdl/sdl_backend.h"

namespace {

using namespace lx;

struct Densest {
  std::string dir, address;
  double notes_per_second = 0;
  int notes = 0;
};

// Notes per second of music over every chart in the pack.
Densest FindDensest() {
  Densest best;
  for (const auto& song : std::filesystem::directory_iterator(LX_PACK_CHARTS)) {
    if (!song.is_directory()) continue;
    for (const auto& f : std::filesystem::directory_iterator(song.path())) {
      if (f.path().extension() != ".txt") continue;
      std::ifstream in(f.path());
      std::stringstream ss;
      ss << in.rdbuf();
      Lx_ChartSystem chart(ss.str());
      if (!chart.ok()) continue;
      auto core = PlayCore::Create(PlayChartFromChart(chart), PlaySettings{});
      if (!core.ok() || core.value()->notes().n_all.empty()) continue;
      const auto& t = core.value()->timeline().bit_arr_music_runtime;
      const double len = t[core.value()->notes().n_all.back().bit] - 2.0;
      const double nps = len > 0 ? core.value()->totalNote() / len : 0;
      if (nps > best.notes_per_second) {
        best = {song.path().filename().string(),
                "music/" + song.path().filename().string() + "/" + f.path().stem().string(), nps,
                core.value()->totalNote()};
      }
    }
  }
  return best;
}

void PlayDensest(benchmark::State& state, Backend& backend, const std::string& label) {
  static const Densest d = FindDensest();
  if (d.address.empty()) {
    state.SkipWithError("no chart in the pack");
    return;
  }
  for (auto _ : state) {
    App app(backend);
    app.SetTargetFrameRate(0);
    // Benchmarks live one folder deeper than the game, so the roots are given here.
    app.resources().SetRoots({LX_BUILD_ASSETS});
    PlayRequest r;
    r.level.chart_path = d.address;
    r.level.music_file_path = "music/" + d.dir + "/" + d.dir;
    r.level.cover_path = "CoverImage/" + d.dir + "/cover";
    r.level.title = d.dir;
    r.scene_on_quit = "Quit";
    r.scene_on_complete = "Done";
    Lx_PlayOp::hand_off = {[r] { return r; }, {}, {}};
    Lx_PlayOp::autoplay_override = true;
    Lx_PlayOp::Register(app.scenes());
    app.scenes().Register("Done", [] { return std::make_unique<Scene>(); });
    app.scenes().Register("Quit", [] { return std::make_unique<Scene>(); });
    app.scenes().Load(Lx_PlayOp::kSceneName);
    app.Frame(1.0 / 60);  // the scene becomes active at the end of this frame
    std::vector<double> ms;
    ms.reserve(20000);
    using Clock = std::chrono::steady_clock;
    for (int f = 0; f < 60 * 600 && app.scenes().ActiveName() == Lx_PlayOp::kSceneName; ++f) {
      auto* op = dynamic_cast<Lx_PlayOp*>(app.scenes().Active());
      const auto t0 = Clock::now();
      app.Frame(1.0 / 60);
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // Timed from the first note's way down the lane to the end of the chart.
      if (op && op->stage() == Lx_PlayOp::Stage::Playing) ms.push_back(took);
      if (op && op->stage() == Lx_PlayOp::Stage::LoadFailed) {
        state.SkipWithError(op->load_error().c_str());
        return;
      }
    }
    if (ms.empty()) {
      state.SkipWithError("the play never started");
      return;
    }
    std::sort(ms.begin(), ms.end());
    const double p50 = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["frames"] = double(ms.size());
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["fps_at_p99"] = 1000.0 / p99;
    state.counters["notes_per_s"] = d.notes_per_second;
    state.SetLabel(label + ", " + d.address);
  }
}

void BM_PlayDensest_OpenGL(benchmark::State& state) {
  const auto window = bench::OpenBenchWindow(state, "opengl");
  if (!window) return;
  SdlBackend& sdl = *window;
  PlayDensest(state, sdl, sdl.GetRenderer()->Name());
}

void BM_PlayDensest_Headless(benchmark::State& state) {
  HeadlessBackend host({.width = 1280, .height = 720, .rasterise_every_frame = true});
  PlayDensest(state, host, "headless software");
}

BENCHMARK(BM_PlayDensest_OpenGL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayDensest_Headless)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
