#include "play_checks.h"

namespace lx {

bool CheckChartsAndPlays(const ContentChecker&, const std::vector<ChartRef>&, TableIssues&) {
#if defined(LX_HAVE_CHART) && defined(LX_HAVE_GAMEPLAY)
#error "wire the chart reader and the auto-play simulator here"
#else
  return false;
#endif
}

}  // namespace lx
