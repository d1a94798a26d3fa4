/*
 * Collects bars and notes in any bit order, then flattens them into one entry list with an offset
 * per bit. Bars must be complete before Build, since their sum sets how many bits exist.
 */
#include "gameplay/play_chart.h"

#include <algorithm>
#include <numeric>

namespace lx {

bool PlayChart::HasExtra(std::string_view command) const {
  return std::find(extra_commands.begin(), extra_commands.end(), command) != extra_commands.end();
}

PlayChartBuilder::PlayChartBuilder(float bpm, int chart_bars, int bar_bits) {
  chart_.bpm_on_start = bpm;
  chart_.bar_bits.assign(static_cast<size_t>(chart_bars) + 1, bar_bits);
  chart_.bar_bits[0] = 192;
}

PlayChartBuilder& PlayChartBuilder::Bar(int chart_bar, int bits) {
  // A gap is filled with 192-bit bars: after a one-bar start, Bar(3, 96) grows the list from 2 to
  // 5 and sets index 4.
  if (chart_.bar_bits.size() < static_cast<size_t>(chart_bar) + 2)
    chart_.bar_bits.resize(static_cast<size_t>(chart_bar) + 2, 192);
  chart_.bar_bits[static_cast<size_t>(chart_bar) + 1] = bits;
  return *this;
}

PlayChartBuilder& PlayChartBuilder::Note(int bit, int value, int channel) {
  if (per_bit_.size() <= static_cast<size_t>(bit)) per_bit_.resize(static_cast<size_t>(bit) + 1);
  per_bit_[static_cast<size_t>(bit)].push_back({value, channel});
  return *this;
}

PlayChart PlayChartBuilder::Build() {
  PlayChart c = chart_;
  c.total_bits = std::accumulate(c.bar_bits.begin(), c.bar_bits.end(), 0);
  // One offset more than there are bits, so the last bit's range has an end too.
  c.bit_offset.assign(static_cast<size_t>(c.total_bits) + 1, 0);
  for (int b = 0; b < c.total_bits; ++b) {
    c.bit_offset[b] = static_cast<int32_t>(c.entries.size());
    if (static_cast<size_t>(b) < per_bit_.size())
      c.entries.insert(c.entries.end(), per_bit_[b].begin(), per_bit_[b].end());
  }
  c.bit_offset[c.total_bits] = static_cast<int32_t>(c.entries.size());
  return c;
}

}  // namespace lx
