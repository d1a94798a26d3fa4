// The gameplay settings with their live preview at 1280 x 720: the sample chart's four sections
// one loop round each, and a widget change that builds the notes again (note speed: the notes;
// large notes: the note skin and the lanes) every half second.
//   xvfb-run -s "-screen 0 1280x720x24" build/bin/bench/settings_preview_bench
// Counters: median and 99th-percentile frame time (ms) and the frame rate the 99th percentile
// allows, next to the 120 fps frame's 8.33 ms; the processor time of all the process's threads
// a frame (the rasteriser's included: steadier than wall time on a busy machine); the frames
// that took a widget change (the click and its frame) and the rebuild alone (the click, before
// its frame is drawn). The music is mixed by hand, 1/120 s a frame, so the preview runs on a
// steady clock whatever the machine does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/script_driver.h"
#include "platform/eng/widgets.h"
#include "platform/headless/headless.h"
#include "platform/prefs_store.h"
#include "bench_window.h"
#include "platform/sdl/sdl_backend.h"

namespace {

namespace fsys = std::filesystem;
using namespace lx;
using Clock = std::chrono::steady_clock;

struct Figures {
  std::vector<double> frames, changes, work;
  double cpu_ms = 0;  // every thread's, the rasteriser's too
};

// The process's processor time so far: on a busy machine a frame's wall time mostly says how
// long the rasteriser's threads waited for a core; what they spent is steadier.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double Percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

bool Click(App& app, const char* name) {
  Control* c = scenes::FindTouchable(app, name);
  if (!c) return false;
  c->OnClick(PointerEvent{});
  return true;
}

// `scene` is the gameplay settings, or another menu as the baseline (no preview, no changes).
void RunPreview(benchmark::State& state, Backend& backend, const std::string& label,
                const char* scene = "Lx_GamePlaySettings") {
  const bool preview = std::string(scene) == "Lx_GamePlaySettings";
  ::setenv("LUMAVEX_ASSETS_DIR", LX_BUILD_ASSETS, 0);
  const fsys::path dir = fsys::temp_directory_path() / ("lx_settings_bench_" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::ofstream(dir / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  // The options file lives in the config folder: kept out of the player's own.
  ::setenv("LUMAVEX_DATA_DIR", dir.c_str(), 1);
  for (auto _ : state) {
    Figures fig;
    {
      App app(backend);
      scenes::WorldOptions wo;
      wo.data_dir = dir;
      scenes::GameWorld::Boot(app, wo);
      scenes::RegisterGameScenes(app);
      app.scenes().Load(scene);
      std::vector<float> mixed(2 * 400);
      auto frame = [&] {
        app.audio().Mix(mixed.data(), 400);  // 1/120 s of the loop, as the sound card would
        const auto t0 = Clock::now();
        app.Frame(1.0 / 120);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      };
      for (int f = 0; f < 240 && app.scenes().ActiveName() != scene; ++f) frame();
      // The preview's first start is half a second ahead; then each section for one round.
      for (int f = 0; f < 120; ++f) frame();
      const char* modes[] = {"PreviewMode/Option0", "PreviewMode/Option1", "PreviewMode/Option2", "PreviewMode/Option3"};
      const char* changes[] = {"SettingsOption_NoteSpeed/Up", "SettingsOption_NoteSpeed/Down"};
      const double cpu0 = ProcessCpuMs();
      for (int m = 0; m < 4; ++m) {
        if (preview && !Click(app, modes[m])) {
          state.SkipWithError("no preview mode buttons");
          break;
        }
        for (int f = 0; f < 960; ++f) {
          if (preview && f % 60 == 30) {
            // Half the changes rebuild the notes only, half the note skin and the lanes too.
            const bool skin = (f / 60) % 2 == 1;
            if (skin) Click(app, "OptionTab_Notes");
            const auto t0 = Clock::now();
            const bool clicked = skin ? Click(app, "SettingsOption_LargeNote") : Click(app, changes[(f / 60) % 4 / 2]);
            const double click_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            const double frame_ms = frame();
            if (clicked) fig.changes.push_back(click_ms + frame_ms), fig.work.push_back(click_ms);
            if (skin) Click(app, "OptionTab_Timing");
            continue;
          }
          fig.frames.push_back(frame());
        }
      }
      fig.cpu_ms = ProcessCpuMs() - cpu0;
      scenes::GameWorld::Shutdown();
      PrefsStore::ResetInstance();
    }
    const double p99 = Percentile(fig.frames, 99);
    state.counters["frames"] = double(fig.frames.size());
    state.counters["p50_ms"] = Percentile(fig.frames, 50);
    state.counters["p99_ms"] = p99;
    state.counters["fps_at_p99"] = p99 > 0 ? 1000.0 / p99 : 0;
    state.counters["changes"] = double(fig.changes.size());
    state.counters["change_p50_ms"] = Percentile(fig.changes, 50);
    state.counters["change_max_ms"] = Percentile(fig.changes, 100);
    state.counters["rebuild_p50_ms"] = Percentile(fig.work, 50);
    state.counters["rebuild_max_ms"] = Percentile(fig.work, 100);
    state.counters["frame_budget_ms"] = 1000.0 / 120;
    const size_t all = fig.frames.size() + fig.changes.size();
    state.counters["cpu_ms_per_frame"] = all ? fig.cpu_ms / double(all) : 0;
    state.SetLabel(label);
  }
  fsys::remove_all(dir);
}

// A 1280x720 window on the OpenGL renderer, as the play scene's benchmark opens it.
void RunInWindow(benchmark::State& state, const char* scene) {
  const auto window = bench::OpenBenchWindow(state, "opengl");
  if (!window) return;
  SdlBackend& sdl = *window;
  RunPreview(state, sdl, sdl.GetRenderer()->Name(), scene);
}

void BM_SettingsPreview_OpenGL(benchmark::State& state) { RunInWindow(state, "Lx_GamePlaySettings"); }

void BM_SettingsPreview_Headless(benchmark::State& state) {
  HeadlessBackend host({.width = 1280, .height = 720, .rasterise_every_frame = true});
  RunPreview(state, host, "headless software");
}

// The system settings: a menu of the same make without a preview behind it.
void BM_SystemSettingsBaseline_OpenGL(benchmark::State& state) { RunInWindow(state, "Lx_SystemSettings"); }

BENCHMARK(BM_SystemSettingsBaseline_OpenGL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsPreview_OpenGL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsPreview_Headless)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
