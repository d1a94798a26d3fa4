// From starting the game to the title taking touches.
//
// StartToTitle_Process: the binary itself, headless, from exec to the first frame of the
// title (a script waits for the scene and quits). StartToTitle_InProcess: the same inside
// one process, split into the boot (catalogues, cloud file, managers, version gate) and the
// title's first frame. Neither counts the title's own waits (the shutter opening for 1 s
// and the 3 s before the stored session is checked): they are fixed by design.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "platform/headless/headless.h"
#include "platform/prefs_store.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

// A data folder of a player who has launched before (so the boot goes to the title).
fsys::path ReturningPlayerFolder(const char* tag) {
  const fsys::path dir = fsys::temp_directory_path() / (std::string("lx_startup_") + tag + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::ofstream(dir / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  return dir;
}

void BM_StartToTitle_Process(benchmark::State& state) {
  const fsys::path dir = ReturningPlayerFolder("p");
  const fsys::path script = dir / "title.script";
  std::ofstream(script) << "wait-scene Lx_TitleLogin 30\nquit 0\n";
  const std::string cmd = "LUMAVEX_DATA_DIR='" + dir.string() + "' '" LX_GAME_BINARY "' --headless --size 1280x720 "
                          "--script '" + script.string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (rc != 0) state.SkipWithError("the game did not reach the title");
    state.SetIterationTime(s);
  }
  fsys::remove_all(dir);
}
BENCHMARK(BM_StartToTitle_Process)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToTitle_InProcess(benchmark::State& state) {
  // Benchmarks live one folder below the game's bin/; point them at the staged content.
  ::setenv("LUMAVEX_ASSETS_DIR", LX_BUILD_ASSETS, 0);
  const fsys::path dir = ReturningPlayerFolder("i");
  double boot_ms = 0, title_ms = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    lx::HeadlessBackend host({.width = 1280, .height = 720});
    lx::App app(host);
    lx::scenes::WorldOptions wo;
    wo.data_dir = dir;
    lx::scenes::GameWorld::Boot(app, wo);
    lx::scenes::RegisterGameScenes(app);
    app.scenes().Load(lx::scenes::kBootScene);
    const auto t1 = Clock::now();
    int frames = 0;
    while (app.scenes().ActiveName() != "Lx_TitleLogin" && frames < 600) {
      host.Step(app);
      ++frames;
    }
    host.Step(app);  // the title's first frame, drawn
    const auto t2 = Clock::now();
    if (frames >= 600) state.SkipWithError("no title");
    boot_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    title_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    lx::scenes::GameWorld::Shutdown();
    lx::PrefsStore::ResetInstance();
  }
  state.counters["boot_ms"] = boot_ms / state.iterations();
  state.counters["gate_and_title_ms"] = title_ms / state.iterations();
  fsys::remove_all(dir);
}
BENCHMARK(BM_StartToTitle_InProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
