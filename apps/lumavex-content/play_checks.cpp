/*
 * Reads charts and plays them automatically to find those that do not clear perfectly or whose
 * note count differs from the song table. CheckChartsAndPlays finds each chart's text and passes
 * it to CheckAndPlay, with an extra layout check for the settings sample; problems go into the
 * caller's list and the run goes on. What is compiled depends on the LX_HAVE_ switches: without
 * both chart reader and gameplay code the check does nothing and says so in the coverage it
 * returns. The chart figures and the reward count have similar fallbacks.
 */
#include "play_checks.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#ifdef LX_HAVE_CHART
#include "chart/chart_system.h"
#endif
#ifdef LX_HAVE_GAMEPLAY
#include "gameplay/settings_preview.h"
#endif
#ifdef LX_HAVE_GAMEPLAY
#include "gameplay/note_rules.h"
#include "platform/fs.h"
#include "platform/numeric.h"
#endif
#if defined(LX_HAVE_CHART) && defined(LX_HAVE_GAMEPLAY)
#define LX_CONTENT_CAN_PLAY 1
#include "gameplay/chart_check.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "gameplay/play_simulator.h"
#include "gameplay/chart_figures.h"
#endif

namespace lx {

namespace {

#ifdef LX_CONTENT_CAN_PLAY
// Reads the chart the way the game does, once per group of RANDOM draws, builds the play
// of each read and plays it with auto-play: it must clear perfectly, and the song table's
// note count must be the chart's own.
void CheckAndPlay(const ChartRef& c, const std::string& text, TableIssues& issues) {
  const std::string where = c.where + ": chart " + c.resource + ".txt";
  ChartReadContext ctx;
  // A fixed seed, so that repeated runs over the same chart start alike.
  ctx.seed = 0;
  PlaySettings settings;
  settings.autoplay = true;
  settings.gauge = GaugeValues(GaugeType::DefaultGauge);
  // The callback runs for each play that CheckChart builds, so one chart can add several problems.
  // A positive draw is named in the message, as in "(when RANDOM draws 3)".
  const ChartCheck check = CheckChart(text, ctx, settings, [&](PlayCore& play, int32_t draw) {
    const SimulationResult result = RunSimulation(play, {}, SimulationOptions{});
    std::string when = draw > 0 ? " (when RANDOM draws " + std::to_string(draw) + ")" : "";
    if (!result.decided) {
      issues.Add(where + ": auto-play never came to an end" + when);
    } else if (result.detail.clear_state != 5 || result.detail.score != 1000000.0f) {
      // 1000000 is exactly representable as a float, so the comparison above needs no tolerance.
      std::ostringstream s;
      s << where << ": auto-play ends with clear state " << result.detail.clear_state << " and score "
        << result.detail.score << ", not 5 and 1000000" << when;
      issues.Add(s.str());
    }
  });
  // Returns before the count is compared, so a failed read does not also raise a note count
  // message.
  if (!check.ok) {
    issues.Add(where + ": " + check.Message());
    return;
  }
  if (c.song >= 0 && check.note_count != c.note_count) {
    issues.Add(c.where + ": note_count " + std::to_string(c.note_count) + " but chart " + c.resource +
               ".txt has " + std::to_string(check.note_count) + " notes");
  }
}
#endif
#if defined(LX_HAVE_CHART) && defined(LX_HAVE_GAMEPLAY)
// The settings' sample: bars of default length, every note inside the four sections, and
// notes in every section's looping part.
void CheckSettingsSample(const ChartRef& c, const Lx_ChartSystem& chart, TableIssues& issues) {
  const std::string where = c.where + ": chart " + c.resource + ".txt";
  // Index 0 is left out and the message counts bars from 0, so a wrong BarInfos[3] is reported as
  // bar 2.
  for (size_t i = 1; i < chart.BarInfos.size(); ++i)
    if (chart.BarInfos[i].bits != 192) issues.Add(where + ": bar " + std::to_string(i - 1) + " is not 192 bits");
  // The end is exclusive. If the start were 100 and each of four sections 50 bits long, notes at
  // 100 to 299 would be inside.
  const int32_t end = bit_preview_chart_starts + kPreviewSections * bit_length_preview_full_section;
  int looped[kPreviewSections] = {};
  for (int32_t b = 0; b < static_cast<int32_t>(chart.Notes.size()); ++b) {
    // Notes is indexed by bit position, and a curIndex of 0 means that no note sits there.
    if (chart.Notes[static_cast<size_t>(b)].curIndex == 0) continue;
    if (b < bit_preview_chart_starts || b >= end) {
      issues.Add(where + ": a note at bit " + std::to_string(b) + " lies outside the four sections");
      continue;
    }
    // Past the range test, so the section index stays inside looped. With a start of 100, sections
    // of 50 and loops of 40, bit 195 lies 95 past the start: section 1, offset 45, beyond the loop
    // and not counted.
    const int32_t in = (b - bit_preview_chart_starts) % bit_length_preview_full_section;
    if (in < bit_length_preview_loop_section) ++looped[(b - bit_preview_chart_starts) / bit_length_preview_full_section];
  }
  for (int s = 0; s < kPreviewSections; ++s)
    if (looped[s] == 0) issues.Add(where + ": section " + std::to_string(s) + " has no notes in its loop");
}
#endif
}  // namespace

PlayCheckCoverage CheckChartsAndPlays(const ContentChecker& checker,
                                      const std::vector<ChartRef>& charts, TableIssues& issues) {
  PlayCheckCoverage coverage;
#ifdef LX_CONTENT_CAN_PLAY
  // Both flags tell what the build can do. They are set before the loop and stay true when single
  // charts are missing or unreadable.
  coverage.charts_read = true;
  coverage.charts_played = true;
  for (const ChartRef& c : charts) {
    auto file = checker.Roots().Find(c.resource, {".txt"});
    if (!file) continue;  // reported by the path check
    auto text = fs::ReadText(*file);
    if (!text) {
      issues.Add(c.where + ": chart " + c.resource + ".txt cannot be read");
      continue;
    }
    CheckAndPlay(c, *text, issues);
    // The layout check needs the parsed bars and notes, which CheckAndPlay does not hand back, so
    // the sample is read once more.
    if (c.song == kSettingsSampleSong) {
      ChartReadContext ctx;
      ctx.seed = 0;
      const Lx_ChartSystem chart(*text, std::move(ctx));
      if (chart.ok()) CheckSettingsSample(c, chart, issues);
    }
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
#include "frontend/result.h"

// Packs the numbers into the two records CountRewardDisc takes, so the rule itself stays in the
// frontend. The earlier clear state belongs to the level, the new one to the play.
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
