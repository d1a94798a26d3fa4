#pragma once
// What the game makes of a chart text: every judged note with the music time it falls on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "chart/chart_cons.h"
#include "chart/chart_system.h"
#include "chart/import/import_report.h"
#include "gameplay/notes.h"
#include "gameplay/play_chart.h"
#include "gameplay/timeline.h"

namespace lx::chart_import::testing {

enum class Kind { Tap, HoldStart, HoldEnd, Mine };

struct Played {
  double music = 0;  // seconds into the music file
  int32_t lane = 0;
  Kind kind = Kind::Tap;
};

inline std::vector<Played> PlayNotes(const std::string& text, uint64_t seed = 0) {
  ChartReadContext ctx;
  ctx.seed = seed;
  Lx_ChartSystem chart(text, std::move(ctx));
  EXPECT_TRUE(chart.ok()) << (chart.ok() ? "" : chart.error->Message()) << "\n" << text;
  if (!chart.ok()) return {};
  const PlayChart pc = PlayChartFromChart(chart);
  const Timeline tl = BuildTimeline(pc, TimelineParams{});
  const NoteBuildResult built = CreateNotes(pc, tl, NoteBuildParams{});
  EXPECT_TRUE(built.ok) << built.error;
  std::vector<Played> out;
  for (const auto& n : built.notes.n_all) {
    if (n.n_kind < 0 || n.n_kind == 4) continue;  // ticks and bend points
    Played p;
    p.music = tl.bit_arr_music_runtime[static_cast<size_t>(n.bit)] - static_cast<double>(Cons::NOTESTANDBY);
    p.lane = n.n_lane;
    p.kind = n.n_type == 2 ? Kind::Mine : n.n_kind == 0 && n.next >= 0 ? Kind::HoldStart
                                        : n.n_kind == 2                 ? Kind::HoldEnd
                                                                        : Kind::Tap;
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const Played& a, const Played& b) {
    return std::tie(a.music, a.lane) < std::tie(b.music, b.lane);
  });
  return out;
}

// A report finding: its kind, a part of its text, the line it was first met on.
struct Finding {
  ReportKind kind;
  const char* what;
  int32_t line;
};

// Every finding is in the report, first met on its line.
inline void ExpectFindings(const ImportReport& report, const std::vector<Finding>& want) {
  const std::string text = report.Format("chart");
  for (const auto& w : want) {
    const ReportEntry* found = nullptr;
    for (const auto* e : report.Of(w.kind))
      if (e->what.find(w.what) != std::string::npos) found = e;
    ASSERT_NE(found, nullptr) << w.what << "\n" << text;
    ASSERT_FALSE(found->lines.empty()) << w.what;
    EXPECT_EQ(found->lines.front(), w.line) << w.what << "\n" << text;
  }
}

}  // namespace lx::chart_import::testing
