#pragma once
// The window the windowed benchmarks draw in: 1280x720, no vertical sync, sound or resizing.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/sdl/display_probe.h"
#include "platform/sdl/sdl_backend.h"

namespace lx::bench {

// None, with the run skipped and the reason given, without a display or a window.
inline std::unique_ptr<SdlBackend> OpenBenchWindow(benchmark::State& state, const char* render_driver) {
  if (!HasDisplay()) {
    state.SkipWithError("no display (run under xvfb-run)");
    return nullptr;
  }
  SdlOptions opt;
  opt.width = 1280;
  opt.height = 720;
  opt.vsync = false;
  opt.audio = false;
  opt.resizable = false;
  opt.render_driver = render_driver;
  auto sdl = std::make_unique<SdlBackend>(opt);
  if (!sdl->Ok()) {
    state.SkipWithError(sdl->Error().c_str());
    return nullptr;
  }
  return sdl;
}

}  // namespace lx::bench
