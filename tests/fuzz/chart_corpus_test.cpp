// Every file of the fuzz corpus, read in a normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart_invariants.h"

namespace lx::test {
namespace {

TEST(ChartFuzzCorpus, EveryInputReadsOrFailsCleanly) {
  const std::filesystem::path dir = std::filesystem::path(LX_SOURCE_DIR) / "tests/fuzz/corpus/chart";
  int files = 0, failed_reads = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // Large inputs once: they are there for the limits, not for the draws.
    const uint64_t seeds = text.size() > 65536 ? 1 : 4;
    for (uint64_t seed = 0; seed < seeds; ++seed) {
      ChartReadContext ctx;
      ctx.seed = seed;
      ctx.language = seed % 2 ? "JP" : "EN";
      const Lx_ChartSystem chart(text, std::move(ctx));
      EXPECT_EQ(CheckChartInvariants(chart), "") << entry.path();
      EXPECT_EQ(CheckDump(chart), "") << entry.path();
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
