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
  ChartFigures f;
#if defined(LX_HAVE_CHART) && defined(LX_HAVE_GAMEPLAY)
  ChartReadContext ctx;
  ctx.seed = 0;
  Lx_ChartSystem chart(text, std::move(ctx));
  if (!chart.ok()) return f;
  f.readable = true;
  constexpr int kSlices = 20;
  int taps[kSlices] = {}, longs[kSlices] = {};
  const int bits = static_cast<int>(chart.Notes.size());
  for (int b = 0; b < bits; ++b) {
    const NOTES& n = chart.Notes[static_cast<size_t>(b)];
    const int slice = bits > 0 ? std::min(kSlices - 1, b * kSlices / bits) : 0;
    for (int32_t i = 0; i < n.curIndex; ++i) {
      const int kind = NoteKindOf(n.note[i]);
      const int type = NoteTypeOf(n.channel[i]);
      if (type == kTypeDummy || type == kTypeMine) continue;
      if (kind == kKindSingle) ++taps[slice];
      if (kind == kKindJoint || kind == kKindEnd || kind == kKindTrace) ++longs[slice];
    }
  }
  // A digit is the density in notes per default bar, halved: 18 or more a bar reads 9.
  const float slice_bars = bits > 0 ? static_cast<float>(bits) / kSlices / 192.0f : 1.0f;
  auto digit = [&](int count) {
    int d = static_cast<int>(RoundHalfEven(static_cast<float>(count) / slice_bars / 2.0f));
    return static_cast<char>('0' + std::clamp(d, 0, 9));
  };
  for (int i = 0; i < kSlices; ++i) f.note_graph += digit(taps[i]);
  f.note_graph += '|';
  for (int i = 0; i < kSlices; ++i) f.note_graph += digit(longs[i]);
#ifdef LX_CONTENT_CAN_PLAY
  {
    ChartReadContext again;
    again.seed = 0;
    Lx_ChartSystem play_chart(text, std::move(again));
    PlaySettings settings;
    settings.autoplay = true;
    auto created = PlayCore::Create(PlayChartFromChart(play_chart), settings);
    if (created.core) f.note_count = created.core->totalNote();
  }
#endif
#else
  (void)text;
#endif
  return f;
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
