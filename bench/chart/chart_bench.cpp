// Reader speed over generated charts: dense notes on 45 lane channels, tempo,
// stop, scroll and lane-effect keys, and a RANDOM block in every bar. The
// 99-bar chart is about 5 MB; the 990-bar one ten times that, to show that
// the cost grows with the text and no faster.
//
// Then `lumavex-chart check` on three shapes, in this process and as a process of its
// own: "long" (900 bars of 12 lines of 192 tokens, four RANDOM blocks), "short" (220,000
// data lines of 1 to 8 tokens) and "dense" (the 99-bar chart above, 522,720 notes, its
// slides turned into taps and traces so that it plays). With
// LX_BASELINE_CHART_TOOL set to other builds' lumavex-chart (colon-separated), they are timed
// beside it.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "chart/chart_system.h"
#if __has_include("gameplay/chart_check.h")
#include "gameplay/chart_check.h"
#define LX_HAVE_CHART_CHECK 1
#endif

namespace {

std::string Bar(int b) {
  char s[16];
  std::snprintf(s, sizeof s, "%03d", b);
  return s;
}

// `playable` keeps to taps, impacts and traces, so that the play builds (the slide
// tokens of the other table chain at random and leave slide ends without a start).
std::string GenerateChart(int bars, bool playable = false) {
  static const char* kReaderNotes[] = {"01", "02", "04", "05", "06", "A0", "A5", "AZ", "Z5", "M0", "07", "C9"};
  static const char* kPlayableNotes[] = {"01", "02", "Z1", "ZA", "Z5", "01", "02", "Z9", "Z5", "ZY", "01", "Z3"};
  const char* const* kNotes = playable ? kPlayableNotes : kReaderNotes;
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

// 900 bars of 12 lane lines, each 192 tokens with a note on every beat; bars 100-109,
// 300-309, 500-509 and 700-709 come in two or three RANDOM versions.
std::string GenerateLong() {
  static const int kChannels[12] = {11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 31, 41};
  std::string t = "#TITLE Long\n#BPM 150\n#PLAYER 2\n#BPM01 180\n#STOP01 48\n";
  t.reserve(4'700'000);
  auto bar_lines = [&](int bar, int version) {
    for (int c = 0; c < 12; ++c) {
      t += '#';
      t += Bar(bar);
      t += std::to_string(kChannels[(c + version) % 12]);
      t += ':';
      for (int j = 0; j < 192; ++j) t += j % 48 == 4 * c ? (c % 3 == 2 ? "02" : "01") : "00";
      t += '\n';
    }
  };
  for (int bar = 0; bar < 900; ++bar) {
    const int block = bar % 200;
    if (bar >= 100 && block >= 100 && block < 110) {
      const int versions = bar / 200 % 2 == 0 ? 2 : 3;
      if (block == 100) t += "#RANDOM " + std::to_string(versions) + "\n";
      t += "#IFF 1\n";
      bar_lines(bar, 0);
      if (versions == 3) {
        t += "#ELIF 2\n";
        bar_lines(bar, 1);
      }
      t += "#ELSE\n";
      bar_lines(bar, 2);
      t += "#ENDIF\n";
    } else {
      bar_lines(bar, 0);
    }
    if (bar % 50 == 0) t += "#" + Bar(bar) + "08:01\n";
    if (bar % 60 == 7) t += "#" + Bar(bar) + "09:0001\n";
  }
  return t;
}

// 220,000 data lines of 1 to 8 tokens over 1,000 bars; every fourth group of eight
// lines carries one note, on its last token.
std::string GenerateShort() {
  std::string t = "#TITLE Short\n#BPM 150\n";
  t.reserve(4'000'000);
  constexpr int kLines = 220'000;
  for (int i = 0; i < kLines; ++i) {
    const int bar = i * 1000 / kLines;
    const int channel = 10 * (1 + (i / 8) % 9) + 1 + i % 5;
    const int tokens = 1 + i % 8;
    t += '#';
    t += Bar(bar);
    t += std::to_string(channel);
    t += ':';
    for (int k = 0; k < tokens; ++k) t += (k == tokens - 1 && (i / 8) % 4 == 0 && channel / 10 <= 2) ? "01" : "00";
    t += '\n';
  }
  return t;
}

const std::string& Shape(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    std::string text = name == "long" ? GenerateLong() : name == "short" ? GenerateShort() : GenerateChart(99, true);
    it = cache.emplace(name, std::move(text)).first;
  }
  return it->second;
}

// The shape as a file, for the process benchmarks.
std::string ShapeFile(const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / ("lx_chart_bench_" + name + ".txt");
  static std::map<std::string, bool> written;
  if (!written[name]) {
    std::ofstream(path, std::ios::binary) << Shape(name);
    written[name] = true;
  }
  return path.string();
}

const char* const kShapes[] = {"long", "short", "dense"};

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

// One read of each shape (what the game does when it loads a chart).
void BM_ReadShape(benchmark::State& state, const std::string& shape) {
  const std::string& text = Shape(shape);
  for (auto _ : state) {
    lx::ChartReadContext ctx;
    ctx.seed = 1;
    lx::Lx_ChartSystem chart(text, std::move(ctx));
    if (!chart.ok()) {
      state.SkipWithError(chart.error->Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(chart.Notes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

#ifdef LX_HAVE_CHART_CHECK
// What `check` does with one file, in this process: every draw group read and played.
void BM_CheckShape(benchmark::State& state, const std::string& shape) {
  const std::string& text = Shape(shape);
  lx::ChartCheck check;
  for (auto _ : state) {
    lx::ChartReadContext ctx;
    ctx.seed = 0;
    check = lx::CheckChart(text, ctx, lx::PlaySettings{});
    benchmark::DoNotOptimize(check.note_count);
  }
  if (!check.ok) state.SkipWithError(check.Message().c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["reads"] = check.reads;
  state.counters["notes"] = check.note_count;
}
#endif

// `lumavex-chart check FILE` as a process, start to exit.
void BM_CheckProcess(benchmark::State& state, const std::string& tool, const std::string& shape) {
  const std::string file = ShapeFile(shape);
  int status = 0;
  for (auto _ : state) {
    const char* argv[] = {tool.c_str(), "check", file.c_str(), nullptr};
    const auto a = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start the chart tool");
      return;
    }
    waitpid(pid, &status, 0);
    const auto b = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the chart tool reported the chart");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Shape(shape).size()));
  state.counters["MB"] = static_cast<double>(Shape(shape).size()) / 1e6;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const char* shape : kShapes) {
    benchmark::RegisterBenchmark((std::string("BM_ReadShape/") + shape).c_str(), BM_ReadShape, std::string(shape))
        ->Unit(benchmark::kMillisecond);
#ifdef LX_HAVE_CHART_CHECK
    benchmark::RegisterBenchmark((std::string("BM_CheckShape/") + shape).c_str(), BM_CheckShape, std::string(shape))
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark((std::string("BM_CheckProcess/") + shape).c_str(), BM_CheckProcess,
                                 std::string(LX_CHART_TOOL), std::string(shape))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // Colon-separated: the first is BM_CheckProcessBaseline, the next ...Baseline2 and on.
    if (const char* base = std::getenv("LX_BASELINE_CHART_TOOL"); base && *base) {
      std::string list = base;
      for (int k = 1; !list.empty(); ++k) {
        const size_t colon = list.find(':');
        const std::string tool = list.substr(0, colon);
        list = colon == std::string::npos ? std::string() : list.substr(colon + 1);
        if (tool.empty()) continue;
        const std::string name = "BM_CheckProcessBaseline" + (k == 1 ? std::string() : std::to_string(k)) + "/";
        benchmark::RegisterBenchmark((name + shape).c_str(), BM_CheckProcess, tool, std::string(shape))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
