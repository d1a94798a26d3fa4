#pragma once
// Practice: a run of bars played over and over, slower or faster, with the pitch kept.
// The chart keeps its timing; only the notes outside the bars go, and the play clock runs
// at the practice speed, so judgment windows stay what they are in the music's own time.
#include <cstdint>
#include <string>
#include <vector>

#include "gameplay/play_chart.h"
#include "gameplay/timeline.h"

namespace lx {

struct PracticeRange {
  static constexpr float kMinSpeed = 0.5f;
  static constexpr float kMaxSpeed = 1.5f;
  static constexpr double kLeadIn = 2.0;  // real seconds of music before the first bar of each loop
  static constexpr double kTail = 0.3;    // music seconds after the last note
  int32_t first_bar = 0;  // chart bars, both included
  int32_t last_bar = 0;
  float speed = 1.0f;
  // Bars within the chart, first <= last, speed within bounds (1 when not a number).
  PracticeRange Clamped(int32_t chart_bars) const;
};

// Notes per bar of a chart text (read with the first random draw); empty when it cannot be read.
std::vector<int32_t> NotesPerBarOfText(const std::string& chart_text);

// Chart bars, without the leading empty bar the play adds.
int32_t ChartBars(const PlayChart& chart);
// Notes (heads of slides included, their later parts not) in each chart bar.
std::vector<int32_t> NotesPerBar(const PlayChart& chart);

// The chart with only the notes from the first bar to the last one: a slide is kept whole
// when it starts there, dropped whole when it starts before.
PlayChart TrimToBars(const PlayChart& chart, int32_t first_bar, int32_t last_bar);

// Where the loop lies on the play clock.
struct PracticeSection {
  double from_clock = 0;  // the first bar begins
  double to_clock = 0;    // the last bar (or a slide that began in it) ends, and a little more
  double start_clock = 0; // the loop's music begins: the lead-in before the first bar
  // Music seconds the loop lasts: the length of its stretched clip times the speed.
  double MusicLength() const { return to_clock - start_clock; }
};
// `trimmed` is the chart TrimToBars gave, `timeline` built from it.
PracticeSection SectionOf(const PlayChart& trimmed, const Timeline& timeline, const PracticeRange& range);

}  // namespace lx
