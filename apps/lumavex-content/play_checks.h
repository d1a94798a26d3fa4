#pragma once
#include <vector>

#include "catalogue/content_check.h"
#include "catalogue/table_issues.h"

namespace lx {

// Reads every chart with the chart reader and plays it with auto-play, expecting clear
// state 5 and score 1000000. Returns false when those checks are not built into this
// binary (the reader or the simulator is missing).
bool CheckChartsAndPlays(const ContentChecker& checker, const std::vector<ChartRef>& charts,
                         TableIssues& issues);

}  // namespace lx
