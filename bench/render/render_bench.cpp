// A frame of 2,000 textured, blended quads and 100 text labels at 1280 x 720, drawn through
// the whole engine (update, layout, draw list, SDL_RenderGeometry, present).
//   xvfb-run -s "-screen 0 1280x720x24" build/bin/bench/render_bench
// The "fps" counter is frames per second (wall clock); "cpu_ms_all_threads" is the CPU time of
// all threads per frame (llvmpipe rasterises on every core). Without a display the windowed
// cases are skipped.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "demo_scene.h"
#include "platform/eng/app.h"
#include "platform/eng/renderer.h"
#include "platform/headless/headless.h"
#include "bench_window.h"
#include "platform/sdl/sdl_backend.h"

namespace {

using namespace lx;

// LX_BENCH_QUAD_SCALE scales the quads (to see how the frame time follows the pixel count).
float QuadScale() {
  const char* s = std::getenv("LX_BENCH_QUAD_SCALE");
  return s && *s ? float(std::atof(s)) : 1.f;
}

class StressScene : public Scene {
 public:
  void Start() override {
    SpriteRef note = demo::MakeNoteSprite(*app().GetRenderer());
    std::mt19937 gen(7);
    // Sprite-sized quads: 32-64 x 24-48 canvas units, 21-43 x 16-32 pixels at 720p (about two
    // screens of blending in all). LX_BENCH_QUAD_SCALE=2 gives note-sized ones (four times the pixels).
    std::uniform_real_distribution<float> x(-900, 900), y(-520, 520), w(32, 64), h(24, 48);
    const char* nq = std::getenv("LX_BENCH_QUADS");
    const int quads = nq && *nq ? std::atoi(nq) : 2000;
    for (int i = 0; i < quads; ++i) {
      auto& q = Ui().Add<Image>("q", note);
      q.position = {x(gen), y(gen), 0};
      q.size = glm::vec2(w(gen), h(gen)) * QuadScale();
      q.color = Color::Rgb8(80 + i % 170, 120, 255 - i % 120, 200);
      quads_.push_back(&q);
    }
    if (const char* nd = std::getenv("LX_BENCH_DISTINCT")) {
      // Pictures that each have their own texture (to see what a texture switch costs).
      for (int i = 0; i < std::atoi(nd); ++i) {
        auto& q = Ui().Add<Image>("d", demo::MakeNoteSprite(*app().GetRenderer()));
        q.position = {-800.f + (i % 5) * 400, 500.f - (i / 5) * 50, 0};
        q.size = {300, 30};
      }
    }
    const char* nl = std::getenv("LX_BENCH_LABELS");
    const int labels = nl && *nl ? std::atoi(nl) : 100;
    for (int i = 0; i < labels; ++i) {
      auto& l = Ui().Add<Label>("l", "Label " + std::to_string(i) + " <b>Lumavex</b> 한국어");
      l.position = {-800.f + (i % 5) * 400, 500.f - (i / 5) * 50, 0};
      l.SetFontSize(28);
    }
  }
  void Update() override {
    // Everything moves every frame, as notes do.
    const float t = float(app().time().Time());
    for (size_t i = 0; i < quads_.size(); ++i) quads_[i]->position.y = std::fmod(quads_[i]->position.y - 3.f + 1560.f, 1080.f) - 540.f;
    (void)t;
  }

 private:
  std::vector<Image*> quads_;
};

void RunFrames(benchmark::State& state, Backend& backend, const std::string& renderer_name) {
  App app(backend);
  app.SetTargetFrameRate(0);
  app.scenes().Register("Stress", [] { return std::make_unique<StressScene>(); });
  app.scenes().Load("Stress");
  for (int i = 0; i < 10; ++i) app.Frame(1.0 / 60);  // warm up: labels made once
  // CPU time of every thread of the process (the rasteriser's threads included): on a busy
  // machine the wall-clock figure mostly tells how many cores were free.
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };
  const double cpu0 = cpu();
  for (auto _ : state) app.Frame(1.0 / 60);
  const double cpu_per_frame = (cpu() - cpu0) / double(std::max<int64_t>(1, state.iterations()));
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_all_threads"] = cpu_per_frame * 1000.0;
  state.counters["triangles"] = double(app.LastDrawList().TriangleCount());
  state.SetLabel(renderer_name);
}

void Windowed(benchmark::State& state, const char* driver) {
  const auto window = bench::OpenBenchWindow(state, driver);
  if (!window) return;
  SdlBackend& sdl = *window;
  RunFrames(state, sdl, sdl.GetRenderer()->Name());
}

void BM_Frame_OpenGL(benchmark::State& state) { Windowed(state, "opengl"); }
void BM_Frame_Software(benchmark::State& state) { Windowed(state, "software"); }

void BM_Frame_Headless(benchmark::State& state) {
  HeadlessBackend host({.width = 1280, .height = 720, .rasterise_every_frame = true});
  RunFrames(state, host, "headless software");
  // LX_BENCH_SHOT=file.png saves the last frame, to see what is being measured.
  if (const char* shot = std::getenv("LX_BENCH_SHOT")) host.SaveFrame(shot);
}

BENCHMARK(BM_Frame_OpenGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Frame_Software)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Frame_Headless)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
