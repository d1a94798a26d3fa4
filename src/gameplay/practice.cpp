/*
 * Cuts a chart down to a run of bars, counts the notes of each bar and places the practice loop on
 * the play clock. Counting and trimming share one walk, Filter, which finds for each entry the bit
 * where its note or slide began; both decide by that head. Trimming leaves bars and total bits as
 * they were, so bit positions mean the same before and after. A range is expected to be clamped
 * first, then used to trim, and SectionOf comes last, once a timeline exists for the trimmed
 * chart.
 */
#include "gameplay/practice.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "chart/chart_system.h"
#include "gameplay/note_rules.h"

namespace lx {

PracticeRange PracticeRange::Clamped(int32_t chart_bars) const {
  PracticeRange r = *this;
  const int32_t last = std::max(0, chart_bars - 1);
  // The first bar is settled before the last, which uses it as its lower bound: in a 10-bar chart,
  // 12 to 3 becomes 9 to 9.
  r.first_bar = std::clamp(r.first_bar, 0, last);
  r.last_bar = std::clamp(r.last_bar, r.first_bar, last);
  r.speed = std::isfinite(r.speed) ? std::clamp(r.speed, kMinSpeed, kMaxSpeed) : 1.0f;
  return r;
}

int32_t ChartBars(const PlayChart& chart) { return std::max<int32_t>(0, int32_t(chart.bar_bits.size()) - 1); }

namespace {

// First bit of chart bar `bar` (bar_bits[0] is the leading empty bar); past the end, the end.
int32_t BarStartBit(const PlayChart& c, int32_t bar) {
  // With bar_bits 16, 16, 12, bar 0 starts at bit 16 and bar 1 at 32; asking for bar 2 gives 44,
  // the end. Callers use that as the exclusive end of the last bar.
  int32_t bit = 0;
  for (int32_t i = 0; i <= bar && i < int32_t(c.bar_bits.size()); ++i) bit += c.bar_bits[size_t(i)];
  return std::min(bit, c.total_bits);
}

bool IsLoneNote(int v) { return v == 1 || v == 2 || NoteKindOf(v) == kKindTrace; }

// Walks the entries as the note builder links them: calls keep(entry's bit, head bit of
// what it belongs to) and keeps the entry when that says so.
template <class Keep>
PlayChart Filter(const PlayChart& c, Keep keep) {
  PlayChart out = c;
  out.entries.clear();
  out.bit_offset.assign(size_t(c.total_bits) + 1, 0);
  // The bit where the open slide of each set began, or -1 when none is open.
  std::array<int32_t, 64> head{};
  head.fill(-1);
  for (int32_t bit = 0; bit < c.total_bits; ++bit) {
    out.bit_offset[size_t(bit)] = int32_t(out.entries.size());
    for (const PlayChart::Entry& e : c.EntriesAt(bit)) {
      const int v = e.value, kind = NoteKindOf(v);
      int32_t from = bit;
      if (!IsLoneNote(v) && kind != kKindInvalid) {
        const size_t s = size_t(std::clamp(SlideSetOf(v), 0, int(head.size()) - 1));
        // A single starts a new slide even if one is open; a joint or bend does so only when none
        // is. In one set, a single at 100, a bend at 120 and an end at 140 all report 100, and the
        // end then closes the set.
        if (kind == kKindSingle || ((kind == kKindJoint || kind == kKindBend) && head[s] < 0)) head[s] = bit;
        if (head[s] >= 0) from = head[s];
        if (kind == kKindEnd) head[s] = -1;
      }
      if (keep(bit, from)) out.entries.push_back(e);
    }
  }
  out.bit_offset[size_t(c.total_bits)] = int32_t(out.entries.size());
  return out;
}

}  // namespace

std::vector<int32_t> NotesPerBar(const PlayChart& chart) {
  const int32_t bars = ChartBars(chart);
  std::vector<int32_t> out(size_t(bars), 0);
  std::vector<int32_t> starts(size_t(bars) + 1);
  for (int32_t b = 0; b <= bars; ++b) starts[size_t(b)] = BarStartBit(chart, b);
  (void)Filter(chart, [&](int32_t bit, int32_t from) {
    if (bit != from) return false;  // a later part of a slide
    // Finds the last bar starting at or before the bit: with starts 16, 32, 44, bit 32 falls in
    // bar 1. Bits of the leading empty bar give -1 and are not counted.
    const auto it = std::upper_bound(starts.begin(), starts.end(), bit);
    const auto b = int32_t(it - starts.begin()) - 1;
    if (b >= 0 && b < bars) ++out[size_t(b)];
    return false;
  });
  return out;
}

std::vector<int32_t> NotesPerBarOfText(const std::string& chart_text) {
  ChartReadContext ctx;
  ctx.seed = 0;
  const Lx_ChartSystem chart(chart_text, std::move(ctx));
  if (!chart.ok()) return {};
  return NotesPerBar(PlayChartFromChart(chart));
}

PlayChart TrimToBars(const PlayChart& chart, int32_t first_bar, int32_t last_bar) {
  const int32_t from = BarStartBit(chart, first_bar), to = BarStartBit(chart, last_bar + 1);
  return Filter(chart, [&](int32_t, int32_t head) { return head >= from && head < to; });
}

PracticeSection SectionOf(const PlayChart& trimmed, const Timeline& timeline, const PracticeRange& range) {
  auto clock_at = [&](int32_t bit) {
    const auto& t = timeline.bit_arr_music_runtime;
    return t.empty() ? 0.0 : double(t[size_t(std::clamp<int32_t>(bit, 0, int32_t(t.size()) - 1))]);
  };
  PracticeSection s;
  s.from_clock = clock_at(BarStartBit(trimmed, range.first_bar));
  int32_t end = BarStartBit(trimmed, range.last_bar + 1);
  for (int32_t bit = trimmed.total_bits - 1; bit >= end; --bit)
    if (!trimmed.EntriesAt(bit).empty()) {
      end = bit;  // a slide that began in the range ends past it
      break;
    }
  // Room for the last judgments before the loop starts again.
  s.to_clock = clock_at(end) + PracticeRange::kTail;
  // The lead-in is in real seconds, the clock in music seconds: at speed 0.5, two real seconds
  // take 1.0 off the clock.
  s.start_clock = s.from_clock - PracticeRange::kLeadIn * range.speed;
  return s;
}

}  // namespace lx
