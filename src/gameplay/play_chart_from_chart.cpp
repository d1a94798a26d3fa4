/*
 * Copies a chart into the flat form a play reads, in two stages. The notes stage fills bars,
 * per-bit offsets and entries, and can be used alone. The full stage starts from that result and
 * appends the event lists, which keep the order in which the source pointers hand them out.
 */
#include <algorithm>

#include "chart/chart_system.h"
#include "gameplay/play_chart.h"

namespace lx {

namespace {
template <class Pointer, class Fn>
void Drain(const Pointer& ptr, Fn&& take) {
  ptr.ForEachInPlayOrder(take);
}
}  // namespace

PlayChart PlayChartNotesFromChart(const Lx_ChartSystem& c) {
  PlayChart p;
  p.show_gravity_lane = c.show_gravity_lane;
  p.bpm_on_start = c.bpm_on_start;
  p.total_bits = c.total_bits;
  p.extra_commands = c.ExtraCommands;
  p.bar_bits.reserve(c.BarInfos.size());
  for (const BARINFO& b : c.BarInfos) p.bar_bits.push_back(b.bits);

  // The note list may be shorter than total_bits; reads stop at the shorter of the two.
  const int32_t bits = std::min<int32_t>(c.total_bits, static_cast<int32_t>(c.Notes.size()));
  size_t entries = 0;
  // A first pass counts the entries so that the list is allocated once. It skips bits without both
  // arrays, as the copy below does.
  for (int32_t b = 0; b < bits; ++b)
    if (c.Notes[b].note && c.Notes[b].channel) entries += static_cast<size_t>(std::max(c.Notes[b].curIndex, 0));
  p.entries.reserve(entries);
  // A negative total still leaves one offset, so the closing write below has a place to go.
  p.bit_offset.assign(static_cast<size_t>(std::max(c.total_bits, 0)) + 1, 0);
  for (int32_t b = 0; b < c.total_bits; ++b) {
    p.bit_offset[b] = static_cast<int32_t>(p.entries.size());
    // The offset is already set, so a bit past the note list gets an empty range.
    if (b >= bits) continue;
    const NOTES& n = c.Notes[b];
    // A missing array or a count of zero or less copies nothing. Entries keep their order within
    // the bit.
    for (int32_t i = 0; i < n.curIndex && n.note && n.channel; ++i) p.entries.push_back({n.note[i], n.channel[i]});
  }
  p.bit_offset[std::max(c.total_bits, 0)] = static_cast<int32_t>(p.entries.size());
  return p;
}

PlayChart PlayChartFromChart(const Lx_ChartSystem& c) {
  PlayChart p = PlayChartNotesFromChart(c);
  for (const auto& [key, t] : c.TextEventKeys) p.text_keys.emplace(key, t.txt);
  Drain(c.TempoChangeEvents, [&](const ChartEventTempoSpeed& e) { p.tempo.push_back({e.trigger_bit, e.tempoSpeed.bpm}); });
  Drain(c.ScrollSpeedEvents, [&](const ChartEventScrollSpeed& e) {
    p.scroll.push_back({e.trigger_bit, e.scrollSpeed.is_absolute, e.scrollSpeed.scroll_speed});
  });
  Drain(c.StoppingEvents, [&](const ChartEventStopping& e) { p.stops.push_back({e.trigger_bit, e.stopping.bit}); });
  Drain(c.BackgroundEffectEvents, [&](const ChartEventBackgroundEffect& e) {
    p.background_effects.push_back({e.trigger_bit, e.backgroundEffect.index});
  });
  Drain(c.TextEvents, [&](const ChartEventTextDisplay& e) { p.texts.push_back({e.trigger_bit, e.duration_bits, e.key}); });
  // Partial auto shares the Span type with texts but has no key, so 0 fills that field.
  Drain(c.PartialAutoEvents, [&](const ChartEventPartialAuto& e) { p.partial_auto.push_back({e.trigger_bit, e.duration_bits, 0}); });
  for (int j = 0; j < 2; ++j) {
    Drain(c.GuideHandPosEvents[j], [&](const ChartEventGuideHandPos& e) {
      p.guide_hand_pos[j].push_back({e.trigger_bit, e.duration_bits, static_cast<float>(e.guideHandPos.pos_start),
                                     static_cast<float>(e.guideHandPos.pos_end)});
    });
    Drain(c.GuideHandSizeEvents[j], [&](const ChartEventGuideHandSize& e) {
      p.guide_hand_size[j].push_back({e.trigger_bit, e.duration_bits, e.guideHandSize.size_start, e.guideHandSize.size_end});
    });
    for (int l = 0; l < 6; ++l) {
      Drain(c.LaneAngleEvents[j][l], [&](const ChartEventLaneAngle& e) {
        p.lane_angle[j][l].push_back({e.trigger_bit, e.duration_bits, e.laneAngle.delta, e.laneAngle.curve});
      });
      Drain(c.LaneAlphaEvents[j][l], [&](const ChartEventLaneAlpha& e) {
        p.lane_alpha[j][l].push_back(
            {e.trigger_bit, e.duration_bits, static_cast<float>(e.laneAlpha.delta), e.laneAlpha.curve});
      });
    }
  }
  return p;
}

}  // namespace lx
