// What a headless run of the menus costs: the title for a few simulated seconds at 60 fps,
// 1280x720, with every frame rasterised by the software renderer (as scripted tests and CI
// ran before) and with frames rasterised only when read (as they run now). Counters give the
// CPU seconds per simulated second.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "platform/headless/headless.h"
#include "platform/prefs_store.h"

namespace {

namespace fsys = std::filesystem;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void BM_HeadlessTitle(benchmark::State& state) {
  ::setenv("LUMAVEX_ASSETS_DIR", LX_BUILD_ASSETS, 0);
  const bool every_frame = state.range(0) != 0;
  const fsys::path dir = fsys::temp_directory_path() / ("lx_headless_bench_" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::ofstream(dir / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  constexpr double kSimulated = 5.0;
  double cpu = 0;
  for (auto _ : state) {
    lx::HeadlessBackend host({.width = 1280, .height = 720, .rasterise_every_frame = every_frame});
    lx::App app(host);
    lx::scenes::WorldOptions wo;
    wo.data_dir = dir;
    lx::scenes::GameWorld::Boot(app, wo);
    lx::scenes::RegisterGameScenes(app);
    app.scenes().Load(lx::scenes::kBootScene);
    while (app.scenes().ActiveName() != "Lx_TitleLogin" && host.Now() < 30) host.Step(app);
    const double t0 = CpuSeconds(), sim0 = host.Now();
    host.RunUntil(app, sim0 + kSimulated);
    cpu += CpuSeconds() - t0;
    lx::scenes::GameWorld::Shutdown();
    lx::PrefsStore::ResetInstance();
  }
  state.counters["cpu_s_per_sim_s"] = cpu / state.iterations() / kSimulated;
  fsys::remove_all(dir);
}
BENCHMARK(BM_HeadlessTitle)->ArgName("every_frame")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
