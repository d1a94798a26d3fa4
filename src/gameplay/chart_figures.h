#pragma once
// What a level's chart holds, as the song lists show it: the note count a play uses and a
// density graph of two rows (taps and impacts on the first, slide parts and traces on the
// second), each digit one twentieth of the chart.
#include <cstdint>
#include <string>

#include "chart/chart_system.h"

namespace lx {

struct ChartFigures {
  bool readable = false;
  int32_t note_count = -1;  // -1 when the chart cannot be played
  std::string note_graph;   // "digits|digits"
};

inline constexpr int kNoteGraphSlices = 20;

ChartFigures MeasureChart(const Lx_ChartSystem& chart);
// Reads the text with the first random draw, then measures it.
ChartFigures MeasureChartText(const std::string& text);

}  // namespace lx
