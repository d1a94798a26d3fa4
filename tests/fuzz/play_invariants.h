#pragma once
// One play of a read chart driven the way the game drives it (build, lead-in frames,
// then frames of any length with any touches), and what must hold on every frame
// whatever the chart and the touches. Shared by the play fuzz harness and the corpus
// test. Returns an empty string when all is well.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chart/chart_system.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"

namespace lx::test {

inline std::string CheckFrame(const PlayCore& core, const FrameOutput& out) {
  const int32_t total = core.totalNote();
  const auto& s = core.score();
  const int32_t notes = static_cast<int32_t>(core.notes().n_all.size());
  if (!std::isfinite(out.clock)) return "the clock is not a number";
  if (!(s.score >= 0.0f && s.score <= 1000000.0f)) return "score " + std::to_string(s.score) + " out of range";
  if (s.ex_score < 0 || s.ex_score > 3 * total) return "EX score out of range";
  int64_t judged = 0;
  for (int32_t c : s.note_count_by_accuracy) {
    if (c < 0) return "a negative judgment count";
    judged += c;
  }
  if (judged > total) return "more judgments than notes";
  if (s.combo_max < 0 || s.combo_max > total || s.combo_cur > s.combo_max) return "combo out of range";
  if (!(s.gauge_percentage >= 0.0f && s.gauge_percentage <= 100.0f)) return "gauge out of range";
  for (const auto& j : out.judgments)
    if (j.note < 0 || j.note >= notes) return "a judgment of a note that does not exist";
  for (const auto& v : out.notes)
    if (v.note < 0 || v.note >= notes) return "an active note that does not exist";
  for (int32_t b : out.bars)
    if (b < 0 || b >= static_cast<int32_t>(core.notes().b_all.size())) return "an active bar line that does not exist";
  if (out.cur_bit < 0 || out.cur_bit > core.chart().total_bits) return "current bit outside the chart";
  return {};
}

// Settings, frame lengths and touches all come from `seed`.
inline std::string DrivePlay(const Lx_ChartSystem& chart, uint64_t seed, int max_frames = 2000) {
  if (!chart.ok()) return {};
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  auto unit = [&] { return static_cast<float>(rng() % 10001) / 10000.0f; };
  PlaySettings settings;
  settings.autoplay = pick(3) == 0;
  settings.optimized_accel = pick(2) == 0;
  settings.opt_note_speed = 1.0f + 19.0f * unit();
  settings.lane_angle = 90.0f * unit();
  settings.lane_width = 100 + pick(151);
  settings.lane_mid_expand = pick(4) == 0 ? pick(60) : 0;
  settings.note_sync = pick(2) ? 0.0f : unit() - 0.5f;
  settings.multinote = pick(2);
  settings.fastslow = pick(3);
  settings.gauge = GaugeValues(pick(2) ? GaugeType::DefaultGauge : GaugeType::None);
  const ScreenSize screens[] = {{1920, 1080}, {800, 600}, {1080, 2340}, {64, 64}};
  settings.screen = screens[pick(4)];

  auto created = PlayCore::Create(PlayChartFromChart(chart), settings);
  if (!created.ok()) return created.message().empty() ? "a play that cannot be built gives no reason" : "";
  PlayCore& core = *created.value();

  std::vector<TouchPoint> touches;
  auto random_touches = [&] {
    touches.clear();
    const int n = pick(4) == 0 ? pick(11) : pick(3);
    for (int i = 0; i < n; ++i) {
      TouchPoint t;
      t.id = pick(6);
      t.x = static_cast<float>(settings.screen.w) * (1.4f * unit() - 0.2f);
      t.y = static_cast<float>(settings.screen.h) * (1.4f * unit() - 0.2f);
      t.phase = static_cast<TouchPhase>(pick(5));
      touches.push_back(t);
    }
  };
  // Lead-in: the clock stands while frames (and touches) come.
  for (int f = 0; f < 5; ++f) {
    random_touches();
    const FrameOutput& out = core.Step(1.0f / 60.0f, touches);
    if (auto p = CheckFrame(core, out); !p.empty()) return "lead-in: " + p;
  }
  core.SetAudioStarted(true);
  for (int f = 0; f < max_frames && !core.decided(); ++f) {
    if (pick(50) == 0) core.SetAudioStarted(pick(2) == 0);  // pause and resume
    random_touches();
    float dt = 1.0f / 60.0f;
    switch (pick(8)) {
      case 0: dt = 0.0f; break;
      case 1: dt = 0.25f * unit(); break;
      case 2: dt = 2.0f * unit(); break;  // long stalls move through slow charts
      default: break;
    }
    const FrameOutput& out = core.Step(dt, touches);
    if (auto p = CheckFrame(core, out); !p.empty()) return "frame " + std::to_string(f) + ": " + p;
  }
  if (core.decided()) {
    const GameRecordDetail d = core.Detail();
    if (d.clear_state < 1 || d.clear_state > 5) return "a decided play without a clear state";
    if (d.total_note_count != core.totalNote()) return "the outcome's note count is not the chart's";
  }
  return {};
}

}  // namespace lx::test
