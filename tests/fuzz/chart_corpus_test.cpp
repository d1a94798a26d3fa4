// Every file of the fuzz corpus, read in a normal test run.
#include <gtest/gtest.h>

#include "chart_invariants.h"
#include "corpus_files.h"

namespace lx::test {
namespace {

TEST(ChartFuzzCorpus, EveryInputReadsOrFailsCleanly) {
  int files = 0, failed_reads = 0;
  for (const auto& [path, text] : ReadCorpus("chart")) {
    ++files;
    // Large inputs once: they are there for the limits, not for the draws.
    const uint64_t seeds = text.size() > 65536 ? 1 : 4;
    for (uint64_t seed = 0; seed < seeds; ++seed) {
      ChartReadContext ctx;
      ctx.seed = seed;
      ctx.language = seed % 2 ? "JP" : "EN";
      const Lx_ChartSystem chart(text, std::move(ctx));
      EXPECT_EQ(CheckChartInvariants(chart), "") << path;
      EXPECT_EQ(CheckDump(chart), "") << path;
      if (seed == 0 && !chart.ok()) ++failed_reads;
    }
  }
  EXPECT_GE(files, 20);
  // The corpus holds good charts as well as broken ones.
  EXPECT_GT(failed_reads, 0);
  EXPECT_LT(failed_reads, files);
}

}  // namespace
}  // namespace lx::test
