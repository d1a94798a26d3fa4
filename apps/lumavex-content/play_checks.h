#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/content_check.h"
#include "catalogue/table_issues.h"
#include "gameplay/chart_figures.h"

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

// What a level's chart holds, for refreshing the song table (gameplay/chart_figures.h); an
// empty result when this build has no simulator.
ChartFigures MeasureChart(const std::string& text);

// The Disc reward of one play, as the result screen pays it.
int32_t DiscOfPlay(int32_t dif, int32_t p_level, int32_t before, int32_t now, float score);

}  // namespace lx
