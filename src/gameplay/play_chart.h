#pragma once
// What a play takes from the chart reader: bars, the notes of every bit and the events
// in the order the event pointers hand them out (sorted, with the pointers' skip rule
// already applied). Built once from the reader; the timeline and note builders read
// only this.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace lx {

struct PlayChart {
  struct Entry {
    int32_t value = 0;
    int32_t channel = 0;
  };
  struct Tempo {
    int32_t trigger_bit = 0;
    float bpm = 0;
  };
  struct Scroll {
    int32_t trigger_bit = 0;
    bool is_absolute = false;
    float scroll_speed = 1;
  };
  struct Stop {
    int32_t trigger_bit = 0;
    int32_t bit = 0;  // stop length in bits
  };
  struct Effect {
    int32_t trigger_bit = 0;
    int32_t index = 0;
  };
  struct Span {  // text (key) and partial auto-play
    int32_t trigger_bit = 0;
    int32_t duration_bits = -1;
    int32_t key = 0;
  };
  struct GuideHand {  // positions 1-6, or sizes
    int32_t trigger_bit = 0;
    int32_t duration_bits = -1;
    float start = 0;
    float end = 0;
  };
  struct LaneChange {  // angle in degrees or alpha in 0-255 units
    int32_t trigger_bit = 0;
    int32_t duration_bits = -1;
    float delta = 0;
    float curve = 1;
  };

  bool show_gravity_lane = false;
  float bpm_on_start = 0;
  int32_t total_bits = 0;
  std::vector<int32_t> bar_bits;  // index 0 is the leading empty bar
  std::vector<std::string> extra_commands;

  // Notes per bit: entries of bit b are entries[bit_offset[b] .. bit_offset[b + 1]).
  std::vector<int32_t> bit_offset;
  std::vector<Entry> entries;

  std::vector<Tempo> tempo;
  std::vector<Scroll> scroll;
  std::vector<Stop> stops;
  std::vector<Effect> background_effects;  // every effect of a bit, one after another
  std::vector<Span> texts;
  std::map<int32_t, std::string> text_keys;  // the text each key shows (already localised)
  std::vector<Span> partial_auto;
  std::array<std::vector<GuideHand>, 2> guide_hand_pos;
  std::array<std::vector<GuideHand>, 2> guide_hand_size;
  std::array<std::array<std::vector<LaneChange>, 6>, 2> lane_angle;  // [side][lane 0-4, 5 = group]
  std::array<std::array<std::vector<LaneChange>, 6>, 2> lane_alpha;

  std::span<const Entry> EntriesAt(int32_t bit) const {
    return {entries.data() + bit_offset[bit], entries.data() + bit_offset[bit + 1]};
  }
  bool HasExtra(std::string_view command) const;
};

// A small builder for tests and generators: bars first, then notes in bit order.
class PlayChartBuilder {
 public:
  explicit PlayChartBuilder(float bpm, int chart_bars = 1, int bar_bits = 192);
  PlayChartBuilder& Bar(int chart_bar, int bits);  // length of chart bar n (list index n + 1)
  PlayChartBuilder& Note(int bit, int value, int channel);
  PlayChart& chart() { return chart_; }
  PlayChart Build();

 private:
  PlayChart chart_;
  std::vector<std::vector<PlayChart::Entry>> per_bit_;
};

}  // namespace lx

namespace lx {
class Lx_ChartSystem;
// Copies what a play needs, the events in the order the event pointers would hand
// them out (sorted, skip rule applied). The chart is only read: once this returns the
// play needs nothing more from it.
PlayChart PlayChartFromChart(const Lx_ChartSystem& chart);
// Only what the note builder reads (notes, bars, tempo at the start, extra commands):
// enough for CheckNotes, without copying and ordering the events.
PlayChart PlayChartNotesFromChart(const Lx_ChartSystem& chart);
}  // namespace lx
