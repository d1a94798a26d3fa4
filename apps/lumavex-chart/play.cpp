// lumavex-chart play FILE [--auto] [--touches FILE] [--fps N] [--jitter MS --seed N]
//                         [--gauge default|none] [--note-sync S] [--screen WxH]
// Plays the chart headless at a fixed frame rate and prints the outcome as JSON.
#include <charconv>
#include <cstdio>
#include <string>

#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "gameplay/play_simulator.h"
#include "tool.h"

namespace {

int PlayUsage() {
  std::fprintf(stderr,
               "usage: lumavex-chart play FILE [--auto] [--touches FILE] [--fps N] [--jitter MS --seed N]\n"
               "                          [--gauge default|none] [--note-sync S] [--screen WxH]\n");
  return 2;
}

template <class T>
bool ParseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  if constexpr (std::is_floating_point_v<T>) {
    try {
      size_t used = 0;
      double v = std::stod(std::string(s), &used);
      if (used != s.size() || !std::isfinite(v)) return false;
      out = static_cast<T>(v);
      return true;
    } catch (...) {
      return false;
    }
  } else {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
  }
}

}  // namespace

int Run_play(const lx::chart_tool::Args& args) {
  std::string file, touches_file;
  bool autoplay = false;
  lx::SimulationOptions sim;
  lx::PlaySettings settings;
  settings.gauge = lx::GaugeValues(lx::GaugeType::DefaultGauge);
  bool seed_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string_view v;
    if (a == "--auto") {
      autoplay = true;
    } else if (a == "--touches") {
      if (!value(v)) return PlayUsage();
      touches_file = std::string(v);
    } else if (a == "--fps") {
      if (!value(v) || !ParseNumber(v, sim.fps) || sim.fps < 1 || sim.fps > 10000) return PlayUsage();
    } else if (a == "--jitter") {
      if (!value(v) || !ParseNumber(v, sim.jitter_ms) || sim.jitter_ms < 0) return PlayUsage();
    } else if (a == "--seed") {
      if (!value(v) || !ParseNumber(v, sim.seed)) return PlayUsage();
      seed_given = true;
    } else if (a == "--gauge") {
      if (!value(v)) return PlayUsage();
      if (v == "default")
        settings.gauge = lx::GaugeValues(lx::GaugeType::DefaultGauge);
      else if (v == "none")
        settings.gauge = lx::GaugeValues(lx::GaugeType::None);
      else
        return PlayUsage();
    } else if (a == "--note-sync") {
      if (!value(v) || !ParseNumber(v, settings.note_sync)) return PlayUsage();
    } else if (a == "--screen") {
      if (!value(v)) return PlayUsage();
      size_t x = v.find('x');
      if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), settings.screen.w) ||
          !ParseNumber(v.substr(x + 1), settings.screen.h) || settings.screen.w < 1 || settings.screen.h < 1)
        return PlayUsage();
    } else if (!a.empty() && a[0] == '-') {
      return PlayUsage();
    } else if (file.empty()) {
      file = std::string(a);
    } else {
      return PlayUsage();
    }
  }
  if (file.empty() || (sim.jitter_ms > 0 && !seed_given)) return PlayUsage();
  settings.autoplay = autoplay;

  const auto text = lx::chart_tool::ReadFile(file);
  if (!text) {
    std::fprintf(stderr, "%s: error: cannot read the file\n", file.c_str());
    return 1;
  }
  std::vector<lx::ScriptedTouch> script;
  if (!touches_file.empty()) {
    const auto ttext = lx::chart_tool::ReadFile(touches_file);
    if (!ttext) {
      std::fprintf(stderr, "%s: error: cannot read the file\n", touches_file.c_str());
      return 1;
    }
    auto parsed = lx::ParseTouchScript(*ttext);
    if (!parsed.ok()) {
      std::fprintf(stderr, "%s: error: %s\n", touches_file.c_str(), parsed.error.c_str());
      return 1;
    }
    script = std::move(parsed.touches);
  }

  lx::ChartReadContext ctx;
  ctx.script_lookup = lx::chart_tool::LoadScriptTable("EN");
  lx::Lx_ChartSystem chart(*text, std::move(ctx));
  if (!chart.ok()) {
    std::fprintf(stderr, "%s\n", lx::chart_tool::FormatError(file, *chart.error).c_str());
    return 1;
  }
  auto created = lx::PlayCore::Create(lx::PlayChartFromChart(chart), settings);
  if (!created.core) {
    std::fprintf(stderr, "%s: error: cannot be played: %s\n", file.c_str(), created.error.c_str());
    return 1;
  }
  chart.totalNote = created.core->totalNote();
  lx::SimulationResult result = lx::RunSimulation(*created.core, std::move(script), sim);
  if (!result.decided) {
    std::fprintf(stderr, "%s: error: the play never came to an end\n", file.c_str());
    return 1;
  }
  std::printf("%s\n", result.detail.ToJson().dump().c_str());
  return 0;
}
