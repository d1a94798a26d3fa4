// Reading a chart once per group of RANDOM draws: every branch any draw can select is
// read, with the fewest reads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chart/chart_system.h"
#include "chart_test_util.h"

namespace lx::test {
namespace {

struct Branches {
  EveryBranchResult result;
  std::vector<int32_t> draws;
  std::set<int> channels;  // of every note read
  std::string error;       // of the read that failed
};

Branches ReadAll(const std::string& text) {
  Branches b;
  ChartReadContext ctx;
  ctx.seed = 0;
  b.result = EveryBranch::Read(text, ctx, [&](const Lx_ChartSystem& c, int32_t draw) {
    b.draws.push_back(draw);
    if (!c.ok()) b.error = c.error->Message();
    for (const auto& [bit, value, channel] : NoteList(c)) b.channels.insert(channel);
    return true;
  });
  return b;
}

TEST(EveryBranch, OneReadPerGroupOfDrawsThatSelectsDifferentBranches) {
  struct Case {
    const char* name;
    std::string chart;
    std::vector<int32_t> draws;
    std::set<int> channels;
  };
  const std::string head = "#BPM 120\n#00111:01\n";
  const Case cases[] = {
      {"no blocks", head, {0}, {11}},
      {"three branches", head + "#RANDOM 3\n#IFF 1\n#00112:01\n#ELIF 2\n#00113:01\n#ELSE\n#00114:01\n#ENDIF\n",
       {0, 1, 2}, {11, 12, 13, 14}},
      // A thousand draws, two branches: two reads.
      {"wide range", head + "#RANDOM 1000\n#IFF 500\n#00112:01\n#ELSE\n#00113:01\n#ENDIF\n", {0, 500}, {11, 12, 13}},
      // One draw per value that matters, shared by both RANDOMs (each capped to its range).
      {"two randoms", head + "#RANDOM 2\n#IFF 1\n#00112:01\n#ELSE\n#00113:01\n#ENDIF\n"
                             "#RANDOM 4\n#IFF 1\n#00121:01\n#ELIF 2\n#00122:01\n#ELIF 3\n#00123:01\n#ELSE\n"
                             "#00124:01\n#ENDIF\n",
       {0, 1, 2, 3}, {11, 12, 13, 21, 22, 23, 24}},
      // Blocks sharing one draw: the same draw takes matching branches in both.
      {"shared draw", head + "#RANDOM 2\n#IFF 1\n#00112:01\n#ENDIF\n#IFF 1\n#00113:01\n#ELSE\n#00114:01\n#ENDIF\n",
       {0, 1}, {11, 12, 13, 14}},
      // A threshold no draw reaches adds no read.
      {"unreachable", head + "#RANDOM 2\n#IFF 5\n#00112:01\n#ENDIF\n", {0}, {11, 12}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Branches b = ReadAll(k.chart);
    EXPECT_TRUE(b.result.ok) << b.error;
    EXPECT_EQ(b.draws, k.draws);
    EXPECT_EQ(b.result.reads, static_cast<int32_t>(k.draws.size()));
    EXPECT_EQ(b.result.draw_groups, static_cast<int32_t>(k.draws.size()));
    EXPECT_EQ(b.channels, k.channels);
  }
}

// A fault in one branch only is found, with the draw that reaches it, and the reads stop.
TEST(EveryBranch, AFaultInOneBranchIsFound) {
  const Branches b = ReadAll("#BPM 120\n#00111:01\n#RANDOM 3\n#IFF 1\n#00112:01\n#ELIF 2\n#00113:01\n#ELSE\n"
                             "#00109:01\n#ENDIF\n");
  EXPECT_FALSE(b.result.ok);
  EXPECT_EQ(b.draws, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(b.error, "line 9: channel 09 uses STOP key \"01\", which is not defined");
  // A fault on every draw stops at the first.
  const Branches all = ReadAll("#BPM 120\n#00109:01\n#RANDOM 2\n#IFF 1\n#00112:01\n#ENDIF\n");
  EXPECT_FALSE(all.result.ok);
  EXPECT_EQ(all.draws, (std::vector<int32_t>{0}));
  // A text that does not parse is one failed read.
  const Branches bad = ReadAll("#BPM x\n#00111:01\n");
  EXPECT_FALSE(bad.result.ok);
  EXPECT_EQ(bad.result.reads, 1);
  EXPECT_EQ(bad.error, "line 1: BPM needs a tempo, got \"x\"");
}

// Past 64 groups the reads spread over them, and say how many there were.
TEST(EveryBranch, ManyGroupsAreSampled) {
  std::string text = "#BPM 120\n#00111:01\n#RANDOM 1000\n#IFF 1\n#00112:01\n";
  for (int t = 2; t <= 100; ++t) text += "#ELIF " + std::to_string(t) + "\n#00113:01\n";
  text += "#ENDIF\n";
  const Branches b = ReadAll(text);
  EXPECT_TRUE(b.result.ok);
  EXPECT_EQ(b.result.draw_groups, 101);  // 0 and the hundred thresholds
  EXPECT_EQ(b.result.reads, EveryBranch::kMaxReads);
  EXPECT_EQ(b.draws.front(), 0);
  EXPECT_EQ(std::set<int32_t>(b.draws.begin(), b.draws.end()).size(), b.draws.size());
}

}  // namespace
}  // namespace lx::test
