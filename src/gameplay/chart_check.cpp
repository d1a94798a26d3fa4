#include "gameplay/chart_check.h"

#include <map>

#include "gameplay/play_chart.h"

namespace lx {

std::string ChartCheck::Message() const {
  if (ok) return {};
  if (line > 0) return "line " + std::to_string(line) + ": " + reason;
  return reason;
}

ChartCheck CheckChart(std::string_view text, const ChartReadContext& context, const PlaySettings& settings,
                      const std::function<void(PlayCore&, int32_t)>& on_play) {
  struct Outcome {
    bool ok = true;
    int32_t line = 0;
    std::string reason;
    int32_t notes = 0;
  };
  std::map<int32_t, Outcome> outcomes;  // by draw
  auto judge = [&](const Lx_ChartSystem& chart, int32_t draw) {
    Outcome o;
    if (!chart.ok()) {
      o = {false, chart.error->line, chart.error->reason, 0};
    } else if (on_play) {
      // A check that plays wants the whole play.
      auto created = PlayCore::Create(PlayChartFromChart(chart), settings);
      if (created.ok()) {
        o.notes = created.value()->totalNote();
        on_play(*created.value(), draw);
      } else {
        o = {false, 0, "cannot be played: " + created.message(), 0};
      }
    } else {
      // One that only asks whether the play builds takes the builder's decisions
      // without making the objects.
      const NoteCheckResult built = CheckNotes(PlayChartNotesFromChart(chart));
      if (built.ok)
        o.notes = built.totalNote;
      else
        o = {false, 0, "cannot be played: " + built.error, 0};
    }
    const bool ok = o.ok;
    outcomes.emplace(draw, std::move(o));
    return ok;
  };
  ChartReadContext ctx = context;
  if (!on_play) ctx.impact_effects = false;  // CheckNotes never looks at effects
  const EveryBranchResult read = EveryBranch::Read(text, ctx, judge);

  ChartCheck r;
  r.reads = read.reads;
  r.draw_groups = read.draw_groups;
  // Reads stop at the first failure: at most the last outcome failed.
  for (const auto& [draw, o] : outcomes) {
    if (r.note_count < 0 && o.ok) r.note_count = o.notes;
    if (o.ok || !r.ok) continue;
    r.ok = false;
    r.line = o.line;
    r.reason = o.reason;
    if (r.draw_groups > 1) r.reason += " (when RANDOM draws " + std::to_string(draw) + ")";
  }
  if (!outcomes.empty() && outcomes.begin()->second.ok) r.note_count = outcomes.begin()->second.notes;
  return r;
}

}  // namespace lx
