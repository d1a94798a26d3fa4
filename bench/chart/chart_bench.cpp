// Reader speed over generated charts: dense notes on 45 lane channels, tempo,
// stop, scroll and lane-effect keys, and a RANDOM block in every bar. The
// 99-bar chart is about 5 MB; the 990-bar one ten times that, to show that
// the cost grows with the text and no faster.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "chart/chart_system.h"

namespace {

std::string Bar(int b) {
  char s[16];
  std::snprintf(s, sizeof s, "%03d", b);
  return s;
}

std::string GenerateChart(int bars) {
  static const char* kNotes[] = {"01", "02", "04", "05", "06", "A0", "A5", "AZ", "Z5", "M0", "07", "C9"};
  constexpr int kTokens = 384;  // one token per bit of a 2.0 bar
  std::string t;
  t.reserve(static_cast<size_t>(bars) * 52000);
  t += "#TITLE Generated\n#BPM 150\n#PLAYER 2\n";
  for (int k = 1; k <= 9; ++k) t += "#BPM0" + std::to_string(k) + " " + std::to_string(100 + 10 * k) + ".5\n";
  for (int k = 1; k <= 5; ++k) t += "#STOP0" + std::to_string(k) + " " + std::to_string(12 * k) + "\n";
  t += "#SCROLL01 0.5\n#SCROLL02 x2\n#SCROLL03 1\n#BGE01 3 96\n#ALP01 -128 48\n#ALP02 128 48 0.5\n#ANG01 20 96\n";

  // Lane channels 10-15, 20-25, ... 90-95 except those with unit 0, 45 in all.
  int lanes[45], n = 0;
  for (int tens = 1; tens <= 9; ++tens)
    for (int unit = 1; unit <= 5; ++unit) lanes[n++] = tens * 10 + unit;

  auto note_line = [&](int bar, int c, int phase) {
    t += '#';
    t += Bar(bar);
    t += std::to_string(lanes[c]);
    t += ':';
    for (int j = 0; j < kTokens; ++j) t += (j + 3 * c) % 4 == phase ? kNotes[(j + c + bar) % 12] : "00";
    t += '\n';
  };

  for (int bar = 0; bar < bars; ++bar) {
    const std::string b = Bar(bar);
    t += "#" + b + "02:2\n";
    for (int c = 0; c < 45; ++c) note_line(bar, c, 0);
    t += "#" + b + "08:0" + std::to_string(1 + bar % 9) + "000000\n";
    t += "#" + b + "09:000" + std::to_string(1 + bar % 5) + "0000\n";
    t += "#" + b + "SC:0" + std::to_string(1 + bar % 3) + "00\n";
    t += "#" + b + "03:0000960000\n";
    t += "#" + b + "04:00010000\n";
    t += "#" + b + "05:01131719\n";
    t += "#" + b + "18:0102\n#" + b + "283:01\n#" + b + "19:01\n";
    // Two alternative phrases; one of them is read.
    t += "#RANDOM 2\n#IFF 1\n";
    for (int c = 0; c < 10; ++c) note_line(bar, c, 2);
    t += "#ELSE\n";
    for (int c = 10; c < 20; ++c) note_line(bar, c, 2);
    t += "#ENDIF\n";
  }
  return t;
}

const std::string& Chart(int bars) {
  static std::map<int, std::string> cache;
  auto it = cache.find(bars);
  if (it == cache.end()) it = cache.emplace(bars, GenerateChart(bars)).first;
  return it->second;
}

void BM_ReadChart(benchmark::State& state) {
  const std::string& text = Chart(static_cast<int>(state.range(0)));
  int64_t notes = 0;
  for (auto _ : state) {
    lx::ChartReadContext ctx;
    ctx.seed = 1;
    lx::Lx_ChartSystem chart(text, std::move(ctx));
    if (!chart.ok()) {
      state.SkipWithError(chart.error->Message().c_str());
      break;
    }
    notes = 0;
    for (const auto& rec : chart.Notes) notes += rec.curIndex;
    benchmark::DoNotOptimize(notes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["notes"] = static_cast<double>(notes);
}

BENCHMARK(BM_ReadChart)->Arg(99)->Arg(990)->Unit(benchmark::kMillisecond);

}  // namespace
