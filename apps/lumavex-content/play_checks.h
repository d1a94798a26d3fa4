#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/content_check.h"
#include "catalogue/table_issues.h"

namespace lx {

struct PlayCheckCoverage {
  bool charts_read = false;    // every chart was read with the chart reader
  bool charts_played = false;  // every chart was played with auto-play
};

// Reads every chart with the chart reader (several fixed random draws, since RANDOM blocks
// choose different parts) and, where the simulator is built in, plays it with auto-play
// expecting clear state 5 and score 1000000. Charts that are missing are left to the path
// check.
PlayCheckCoverage CheckChartsAndPlays(const ContentChecker& checker,
                                      const std::vector<ChartRef>& charts, TableIssues& issues);

// What a level's chart holds, for refreshing the song table: the note count a play uses
// (-1 when this build has no simulator) and a density graph of two rows, taps and impacts
// on the first, slide parts and traces on the second, each digit one slice of the chart.
struct ChartFigures {
  bool readable = false;
  int32_t note_count = -1;
  std::string note_graph;
};
ChartFigures MeasureChart(const std::string& text);

// The Disc reward of one play, as the result screen pays it.
int32_t DiscOfPlay(int32_t dif, int32_t p_level, int32_t before, int32_t now, float score);

}  // namespace lx
