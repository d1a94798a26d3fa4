/*
 * Parses chart text and flattens the resulting notes and events into plain vectors that a test can
 * compare whole.
 */
#pragma once
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "chart/chart_system.h"

namespace lx::test {

// The fixed default seed keeps RANDOM draws repeatable; a failed read is not checked here, so
// callers test ok() themselves.
inline Lx_ChartSystem ReadChart(std::string_view text, uint64_t seed = 1, std::string language = "EN",
                                ScriptLookup lookup = {}) {
  ChartReadContext ctx;
  ctx.seed = seed;
  ctx.language = std::move(language);
  ctx.script_lookup = std::move(lookup);
  return Lx_ChartSystem(text, std::move(ctx));
}

// (bit, value, channel) of every note, by bit and read order.
using NoteRow = std::tuple<int, int, int>;
inline std::vector<NoteRow> NoteList(const Lx_ChartSystem& c) {
  std::vector<NoteRow> out;
  // Only the first curIndex entries count, so a bit with curIndex 0 adds no row.
  for (size_t b = 0; b < c.Notes.size(); ++b)
    for (int i = 0; i < c.Notes[b].curIndex; ++i)
      out.emplace_back(static_cast<int>(b), c.Notes[b].note[i], c.Notes[b].channel[i]);
  return out;
}

// Keeps EventInfo's own order, without sorting or removing duplicates.
template <class Pointer>
std::vector<int> Triggers(const Pointer& p) {
  std::vector<int> out;
  for (const auto& e : p.EventInfo) out.push_back(e.trigger_bit);
  return out;
}

}  // namespace lx::test
