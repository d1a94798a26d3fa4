/*
 * Lays bars along music time and finds the step nearest to a moment. BuildTimeGrid moves a cursor
 * through the sections, adds whole bars on each beat grid and partial bars with an adjusted tempo
 * where the grid does not fit, then recomputes the starts from the bar lengths. Place searches
 * those starts, so the bars must stay in time order.
 */
#include "chart/import/time_grid.h"

#include <algorithm>
#include <cmath>

#include "chart/chart_cons.h"

namespace lx::chart_import {

namespace {
constexpr double kGridMinGap = 0.0005;  // closer than this, two moments count as one
}

TimeGrid BuildTimeGrid(const std::vector<TimingSection>& sections, double start, double end) {
  TimeGrid g;
  if (sections.empty()) return g;
  auto add = [&](double from, double to, const TimingSection& s, bool full) {
    GridBar b;
    b.start = from;
    b.section_bpm = 60.0 / s.beat;
    if (full) {
      b.bits = s.meter * Cons::BASICBIT / 4;
      b.tempo = b.section_bpm;
    } else {
      const double len = to - from;
      // A bit is 1/48 of a beat. With a beat of 0.5 s, a piece of 0.3 s gives 28.8, rounded to 29
      // bits; the tempo 1.25 x 29 / 0.3 = 120.83 then makes them last 0.3 s.
      b.bits = std::max<int32_t>(1, static_cast<int32_t>(std::llround(len / (s.beat / 48.0))));
      b.bits = std::min(b.bits, Cons::MAX_BAR_BITS);
      b.tempo = 1.25 * b.bits / len;
    }
    g.bars.push_back(b);
  };
  double c = start;
  for (size_t i = 0; i < sections.size(); ++i) {
    const TimingSection& s = sections[i];
    const bool last = i + 1 == sections.size();
    const double until = last ? std::max(end, c) : sections[i + 1].t;
    if (!last && until <= c + kGridMinGap) continue;  // over before the chart starts
    const double bar = s.beat * s.meter;
    // The section's first bar line at or after the cursor.
    const double line = s.t + std::ceil((c - s.t) / bar - 1e-9) * bar;
    // The 1e-9 keeps a cursor that rounding left just past a bar line on that line, not a whole
    // bar later.
    if (line - c > kGridMinGap) {
      const double to = last ? line : std::min(line, until);
      add(c, to, s, false);
      c = to;
    }
    if (last) {
      while (c < until) {
        add(c, c + bar, s, true);
        c += bar;
      }
      break;
    }
    while (c + bar <= until + kGridMinGap) {
      add(c, c + bar, s, true);
      c += bar;
    }
    if (until - c > kGridMinGap) {
      add(c, until, s, false);
      c = until;
    }
  }
  // Bar starts from the bars' own lengths, as the play will reach them.
  double t = start;
  for (auto& b : g.bars) {
    b.start = t;
    t += b.bits * 1.25 / b.tempo;
  }
  return g;
}

TimeGrid::Placed TimeGrid::Place(double t) const {
  Placed p;
  if (bars.empty()) return p;
  auto it = std::upper_bound(bars.begin(), bars.end(), t, [](double v, const GridBar& b) { return v < b.start; });
  size_t i = it == bars.begin() ? 0 : static_cast<size_t>(it - bars.begin()) - 1;
  const GridBar& b = bars[i];
  const double step = 1.25 / b.tempo;
  int64_t bit = std::max<int64_t>(0, std::llround((t - b.start) / step));
  // Rounding can reach the bar's end: at 120 BPM, 1.996 s into a 192-bit bar gives step 192, which
  // becomes step 0 of the next bar. The last bar keeps its final step instead.
  if (bit >= b.bits) {
    if (i + 1 < bars.size()) {
      p.bar = static_cast<int32_t>(i + 1);
      p.bit = 0;
      p.time = bars[i + 1].start;
      return p;
    }
    bit = b.bits - 1;
  }
  p.bar = static_cast<int32_t>(i);
  p.bit = static_cast<int32_t>(bit);
  p.time = b.start + static_cast<double>(bit) * step;
  return p;
}

}  // namespace lx::chart_import
