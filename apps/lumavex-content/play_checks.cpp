#include "play_checks.h"

namespace lx {

bool CheckChartsAndPlays(const ContentChecker&, const std::vector<ChartRef>&, TableIssues&) {
#if defined(LX_CONTENT_PLAY_CHECKS)
#error "wire the chart reader and the auto-play simulator here"
#else
  return false;
#endif
}

}  // namespace lx
