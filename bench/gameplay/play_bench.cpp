// Building a play for a long, dense generated chart, and one frame step at its
// densest point.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "chart/chart_system.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"

namespace {

// Ten minutes at 150 BPM (375 bars) with about 20,000 counted objects: taps,
// chords, slides with joints (and their ticks), traces and mines, and a dense
// stretch of sixteenth-note chords around bar 200.
struct Generated {
  std::string text;
  int dense_from_bar = 200;
  int dense_to_bar = 216;
};

const Generated& LongChart() {
  static const Generated g = [] {
    Generated g;
    std::mt19937 rng(1234);
    std::string& t = g.text;
    t += "#TITLE Generated\n#BPM 150\n#PLAYER 2\n#BPM01 180\n#STOP01 48\n#SCROLL01 1.5\n#SCROLL02 1\n";
    auto line = [&](int bar, int channel, const std::vector<std::string>& tokens) {
      char head[16];
      std::snprintf(head, sizeof head, "#%03d%02d:", bar, channel);
      t += head;
      for (const auto& s : tokens) t += s;
      t += '\n';
    };
    for (int bar = 1; bar < 375; ++bar) {
      const bool dense = bar >= g.dense_from_bar && bar < g.dense_to_bar;
      const int grid = dense ? 32 : 16;
      for (int lane = 1; lane <= 5; ++lane) {
        std::vector<std::string> tap(grid, "00");
        for (int i = 0; i < grid; ++i)
          if (dense ? (rng() % 3 != 0) : (rng() % 16 < 9)) tap[i] = rng() % 10 == 0 ? "02" : "01";
        line(bar, 10 + lane, tap);
        if (!dense && bar % 4 == lane % 4) {  // gravity taps and mines now and then
          std::vector<std::string> g2(grid, "00");
          g2[(lane * 3) % grid] = "01";
          line(bar, 20 + lane, g2);
          std::vector<std::string> mine(grid, "00");
          mine[(lane * 5 + 1) % grid] = "01";
          line(bar, 50 + lane, mine);
        }
      }
      if (!dense && bar % 2 == 0) {  // a slide of set (bar mod 12) across a bar and a half
        const int set = bar % 12;
        const int base = 4 + 3 * set;
        char s[3], j[3], e[3];
        std::snprintf(s, 3, "%02d", base);
        std::snprintf(j, 3, "%02d", base + 1);
        std::snprintf(e, 3, "%02d", base + 2);
        line(bar, 91 + set % 5, {s, "00", "00", "00", j, "00", "00", "00"});
        line(bar + 1, 91 + set % 5, {"00", "00", e, "00"});
        line(bar, 41 + (set + 2) % 5, {"00", "00", "00", "00", "00", "00", "Z5", "00"});
      }
      if (bar % 50 == 0) line(bar, 8, {"01"});
      if (bar % 50 == 1) line(bar, 3, {"96"});
      if (bar % 60 == 7) line(bar, 9, {"00", "01"});
    }
    for (int bar = 10; bar < 375; bar += 30) t += "#" + std::to_string(100 + bar).substr(0, 0) + [&] {
      char b[32];
      std::snprintf(b, sizeof b, "%03dSC:0100000002000000\n", bar);
      return std::string(b);
    }();
    return g;
  }();
  return g;
}

lx::PlaySettings Settings() {
  lx::PlaySettings s;
  s.gauge = lx::GaugeValues(lx::GaugeType::None);
  return s;
}

std::unique_ptr<lx::PlayCore> BuildPlay() {
  lx::Lx_ChartSystem chart(LongChart().text);
  if (!chart.ok()) return nullptr;
  auto r = lx::PlayCore::Create(lx::PlayChartFromChart(chart), Settings());
  return r.take();
}

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void BM_BuildPlay(benchmark::State& state) {
  int32_t notes = 0;
  const long faults_before = MinorFaults();
  for (auto _ : state) {
    auto core = BuildPlay();
    if (!core) {
      state.SkipWithError("the generated chart does not build");
      return;
    }
    notes = core->totalNote();
    benchmark::DoNotOptimize(core.get());
  }
  state.counters["counted_objects"] = notes;
  state.counters["chart_bytes"] = static_cast<double>(LongChart().text.size());
  // Fresh memory the build touches (freed blocks this large go back to the system).
  state.counters["page_faults"] =
      static_cast<double>(MinorFaults() - faults_before) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_BuildPlay)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of a build: the reader alone, and the play side given a read chart.
void BM_ReadChartOnly(benchmark::State& state) {
  for (auto _ : state) {
    lx::Lx_ChartSystem chart(LongChart().text);
    benchmark::DoNotOptimize(chart.total_bits);
  }
}
BENCHMARK(BM_ReadChartOnly)->Unit(benchmark::kMillisecond);

void BM_PlaySideOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    lx::Lx_ChartSystem chart(LongChart().text);
    state.ResumeTiming();
    auto r = lx::PlayCore::Create(lx::PlayChartFromChart(chart), Settings());
    benchmark::DoNotOptimize(r.value().get());
  }
}
BENCHMARK(BM_PlaySideOnly)->Unit(benchmark::kMillisecond);

// Frames through the dense stretch at 60 fps with five fingers on the lanes;
// reports the 50th and 99th percentile of one frame step.
void BM_FrameStepDense(benchmark::State& state) {
  std::vector<double> samples;
  size_t max_active = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto core = BuildPlay();
    if (!core) {
      state.SkipWithError("the generated chart does not build");
      return;
    }
    core->SetAudioStarted(true);
    const auto& t = core->timeline().bit_arr_music_runtime;
    const float from = t[192 * (LongChart().dense_from_bar + 1)];
    const float to = t[192 * (LongChart().dense_to_bar + 1)];
    // Run up to the dense stretch without timing.
    while (core->cur_music_runtime() < from - 1.0f) core->Step(1.0f / 60, {});
    const auto& e = core->edge_x_pos();
    std::vector<lx::TouchPoint> touches(5);
    int frame = 0;
    state.ResumeTiming();
    while (core->cur_music_runtime() < to) {
      for (int l = 0; l < 5; ++l)
        touches[l] = {l, (e[l] + e[l + 1]) / 2, 100.0f,
                      (frame + l) % 4 == 0 ? lx::TouchPhase::Began : lx::TouchPhase::Stationary};
      auto a = std::chrono::steady_clock::now();
      const auto& out = core->Step(1.0f / 60, touches);
      auto b = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(out.notes.data());
      samples.push_back(std::chrono::duration<double, std::micro>(b - a).count());
      max_active = std::max(max_active, core->active_notes().size());
      ++frame;
    }
  }
  std::sort(samples.begin(), samples.end());
  auto pct = [&](double p) { return samples.empty() ? 0.0 : samples[static_cast<size_t>(p * (samples.size() - 1))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["max_us"] = samples.empty() ? 0.0 : samples.back();
  state.counters["frames"] = static_cast<double>(samples.size());
  state.counters["max_active_notes"] = static_cast<double>(max_active);
}
BENCHMARK(BM_FrameStepDense)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
