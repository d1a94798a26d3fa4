#include "play_checks.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#ifdef LX_HAVE_CHART
#include "chart/chart_system.h"
#endif
#ifdef LX_HAVE_GAMEPLAY
#include "gameplay/note_rules.h"
#include "platform/fs.h"
#include "platform/numeric.h"
#endif
#if defined(LX_HAVE_CHART) && defined(LX_HAVE_GAMEPLAY)
#define LX_CONTENT_CAN_PLAY 1
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "gameplay/play_simulator.h"
#include "gameplay/chart_figures.h"
#endif

namespace lx {

namespace {
constexpr uint64_t kSeeds = 16;

#ifdef LX_CONTENT_CAN_PLAY
// Auto-play must clear every chart perfectly; the song table's note count must be the
// chart's own.
void PlayWithAutoPlay(const ChartRef& c, const std::string& text, TableIssues& issues) {
  ChartReadContext ctx;
  ctx.seed = 0;
  Lx_ChartSystem chart(text, std::move(ctx));
  if (!chart.ok()) return;  // reported by the reading pass
  PlaySettings settings;
  settings.autoplay = true;
  settings.gauge = GaugeValues(GaugeType::DefaultGauge);
  auto created = PlayCore::Create(PlayChartFromChart(chart), settings);
  const std::string where = c.where + ": chart " + c.resource + ".txt";
  if (!created.core) {
    issues.Add(where + " cannot be played: " + created.error);
    return;
  }
  const int32_t total = created.core->totalNote();
  SimulationResult result = RunSimulation(*created.core, {}, SimulationOptions{});
  if (!result.decided) {
    issues.Add(where + ": auto-play never came to an end");
  } else if (result.detail.clear_state != 5 || result.detail.score != 1000000.0f) {
    std::ostringstream s;
    s << where << ": auto-play ends with clear state " << result.detail.clear_state
      << " and score " << result.detail.score << ", not 5 and 1000000";
    issues.Add(s.str());
  }
  if (c.song >= 0 && total != c.note_count) {
    issues.Add(c.where + ": note_count " + std::to_string(c.note_count) + " but chart " +
               c.resource + ".txt has " + std::to_string(total) + " notes");
  }
}
#endif
}  // namespace

PlayCheckCoverage CheckChartsAndPlays(const ContentChecker& checker,
                                      const std::vector<ChartRef>& charts, TableIssues& issues) {
  PlayCheckCoverage coverage;
#ifdef LX_HAVE_CHART
  coverage.charts_read = true;
#ifdef LX_CONTENT_CAN_PLAY
  coverage.charts_played = true;
#endif
  for (const ChartRef& c : charts) {
    auto file = checker.Roots().Find(c.resource, {".txt"});
    if (!file) continue;  // reported by the path check
    auto text = fs::ReadText(*file);
    if (!text) {
      issues.Add(c.where + ": chart " + c.resource + ".txt cannot be read");
      continue;
    }
    // RANDOM blocks choose different parts on each draw; fixed draws keep runs alike.
    bool readable = true;
    for (uint64_t seed = 0; seed < kSeeds && readable; ++seed) {
      ChartReadContext ctx;
      ctx.seed = seed;
      const Lx_ChartSystem chart(*text, std::move(ctx));
      if (!chart.ok()) {
        issues.Add(c.where + ": chart " + c.resource + ".txt (random draw " +
                   std::to_string(seed) + "): " + chart.error->Message());
        readable = false;
      }
    }
#ifdef LX_CONTENT_CAN_PLAY
    if (readable) PlayWithAutoPlay(c, *text, issues);
#endif
  }
#else
  (void)checker;
  (void)charts;
  (void)issues;
#endif
  return coverage;
}

ChartFigures MeasureChart(const std::string& text) {
#if defined(LX_HAVE_CHART) && defined(LX_HAVE_GAMEPLAY)
  return MeasureChartText(text);
#else
  (void)text;
  return {};
#endif
}

}  // namespace lx

#if LX_HAVE_FRONTEND
#include "frontend/result_screen.h"

int32_t lx::DiscOfPlay(int32_t dif, int32_t p_level, int32_t before, int32_t now, float score) {
  LevelContentLoad level;
  level.dif = dif;
  level.p_level = p_level;
  level.clear_state = before;
  frontend::PlayOutcome play;
  play.score = score;
  play.clear_state = now;
  return frontend::CountRewardDisc(level, play);
}
#else
int32_t lx::DiscOfPlay(int32_t, int32_t, int32_t, int32_t, float) { return 0; }
#endif
