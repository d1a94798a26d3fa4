/*
 * Counts a read chart's notes into twenty equal spans of bits and turns each count into a density
 * digit, first for single notes, then for slide parts and traces. It then builds a complete play
 * just to take its note count. The text version reads first and passes the chart on. An unreadable
 * chart gives the defaults, while one that reads but cannot be played still gets its graph.
 */
#include "gameplay/chart_figures.h"

#include <algorithm>

#include "gameplay/note_rules.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "platform/numeric.h"

namespace lx {

ChartFigures MeasureChart(const Lx_ChartSystem& chart) {
  ChartFigures f;
  if (!chart.ok()) return f;
  f.readable = true;
  int taps[kNoteGraphSlices] = {}, longs[kNoteGraphSlices] = {};
  const int bits = static_cast<int>(chart.Notes.size());
  for (int b = 0; b < bits; ++b) {
    const NOTES& n = chart.Notes[static_cast<size_t>(b)];
    const int slice = bits > 0 ? std::min(kNoteGraphSlices - 1, b * kNoteGraphSlices / bits) : 0;
    for (int32_t i = 0; i < n.curIndex; ++i) {
      const int kind = NoteKindOf(n.note[i]);
      const int type = NoteTypeOf(n.channel[i]);
      if (type == kTypeDummy || type == kTypeMine) continue;
      if (kind == kKindSingle) ++taps[slice];
      // Bend points add to neither row.
      if (kind == kKindJoint || kind == kKindEnd || kind == kKindTrace) ++longs[slice];
    }
  }
  // A digit is the density in notes per default bar, halved: 18 or more a bar reads 9.
  const float slice_bars = bits > 0 ? static_cast<float>(bits) / kNoteGraphSlices / 192.0f : 1.0f;
  // In a chart of 1920 bits a slice is 0.5 bars, so 4 notes give 4 / 0.5 / 2 = '4'.
  auto digit = [&](int count) {
    int d = static_cast<int>(RoundHalfEven(static_cast<float>(count) / slice_bars / 2.0f));
    return static_cast<char>('0' + std::clamp(d, 0, 9));
  };
  for (int i = 0; i < kNoteGraphSlices; ++i) f.note_graph += digit(taps[i]);
  f.note_graph += '|';
  for (int i = 0; i < kNoteGraphSlices; ++i) f.note_graph += digit(longs[i]);
  PlaySettings settings;
  settings.autoplay = true;
  auto created = PlayCore::Create(PlayChartFromChart(chart), settings);
  if (created.ok()) f.note_count = created.value()->totalNote();
  return f;
}

ChartFigures MeasureChartText(const std::string& text) {
  ChartReadContext ctx;
  ctx.seed = 0;
  const Lx_ChartSystem chart(text, std::move(ctx));
  return MeasureChart(chart);
}

}  // namespace lx
