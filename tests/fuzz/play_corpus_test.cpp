// Every chart of the fuzz corpus that reads is played, in a normal test run, with
// frames and touches from a few seeds.
#include <gtest/gtest.h>

#include "corpus_files.h"
#include "play_invariants.h"

namespace lx::test {
namespace {

TEST(PlayFuzzCorpus, EveryReadableChartPlaysAnyFramesAndTouches) {
  int played = 0;
  for (const auto& [path, text] : ReadCorpus("chart")) {
    ChartReadContext ctx;
    ctx.seed = 0;
    const Lx_ChartSystem chart(text, std::move(ctx));
    if (!chart.ok()) continue;
    ++played;
    for (uint64_t seed = 0; seed < 4; ++seed) EXPECT_EQ(DrivePlay(chart, seed), "") << path << " seed " << seed;
  }
  EXPECT_GE(played, 10);
}

}  // namespace
}  // namespace lx::test
