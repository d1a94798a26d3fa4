#include "play_checks.h"

#include <cstdint>
#include <string>

#ifdef LX_HAVE_CHART
#include "chart/chart_system.h"
#endif

namespace lx {

namespace {
constexpr uint64_t kSeeds = 16;
}  // namespace

PlayCheckCoverage CheckChartsAndPlays(const ContentChecker& checker,
                                      const std::vector<ChartRef>& charts, TableIssues& issues) {
  PlayCheckCoverage coverage;
#ifdef LX_HAVE_CHART
  coverage.charts_read = true;
  for (const ChartRef& c : charts) {
    auto file = checker.Roots().Find(c.resource, {".txt"});
    if (!file) continue;
    auto text = ReadWholeFile(*file);
    if (!text) {
      issues.Add(c.where + ": chart " + c.resource + ".txt cannot be read");
      continue;
    }
    for (uint64_t seed = 0; seed < kSeeds; ++seed) {
      ChartReadContext ctx;
      ctx.seed = seed;
      const Lx_ChartSystem chart(*text, std::move(ctx));
      if (!chart.ok()) {
        issues.Add(c.where + ": chart " + c.resource + ".txt (random draw " +
                   std::to_string(seed) + "): " + chart.error->Message());
        break;
      }
    }
  }
#else
  (void)checker;
  (void)charts;
  (void)issues;
#endif
  return coverage;
}

}  // namespace lx
