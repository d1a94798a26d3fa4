// The note-density bars of music selection and their column geometry.
#include <gtest/gtest.h>

#include "frontend/scenes/density_graph.h"

namespace lx::scenes {
namespace {

TEST(DensityGraph, BarsFollowTheDigitsAndColumnsSplitTheWidth) {
  DensityGraph g("NoteGraph", {400, 90});
  g.SetRows("0918", "9x");
  // The rows keep the graph's names, so they can still be found as before.
  EXPECT_EQ(g.Find("NoteGraph1"), &g.upper());
  EXPECT_EQ(g.Find("NoteGraph2"), &g.lower());
  EXPECT_EQ(g.upper().Digits(), "0918");
  EXPECT_FLOAT_EQ(g.upper().Height(0), 0.0f);
  EXPECT_FLOAT_EQ(g.upper().Height(1), 1.0f);
  EXPECT_FLOAT_EQ(g.upper().Height(2), 1.0f / 9);
  EXPECT_FLOAT_EQ(g.upper().Height(4), 0.0f);  // past the end
  EXPECT_FLOAT_EQ(g.lower().Height(1), 0.0f);  // not a digit
  EXPECT_TRUE(g.lower().hanging);
  EXPECT_FALSE(g.upper().hanging);
  // Taps above long notes, neither past the graph's box.
  EXPECT_GT(g.upper().position.y, g.lower().position.y);
  EXPECT_LE(g.upper().position.y + g.upper().size.y / 2, 45.0f);
  EXPECT_GE(g.lower().position.y - g.lower().size.y / 2, -45.0f);

  EXPECT_EQ(g.Columns(), 4);
  struct Hit {
    float x;
    int column;
  };
  for (const Hit& h : {Hit{-200, 0}, Hit{-101, 0}, Hit{-100, 1}, Hit{0, 2}, Hit{199.9f, 3}, Hit{200, -1}, Hit{-201, -1}})
    EXPECT_EQ(g.ColumnAt(h.x), h.column) << h.x;
  EXPECT_EQ(g.ColumnSpan(0), (std::pair<float, float>{-200, -100}));
  EXPECT_EQ(g.ColumnSpan(3), (std::pair<float, float>{100, 200}));

  // An empty graph still shows its columns' tracks.
  g.SetRows("", "");
  EXPECT_EQ(g.Columns(), 20);
  EXPECT_EQ(g.ColumnAt(-200), 0);
}

}  // namespace
}  // namespace lx::scenes
