/*
 * Checks how a level's load data becomes the text and picture of the loading screen.
 */
#include <gtest/gtest.h>

#include "frontend/load_music.h"

namespace lx::frontend {
namespace {

TEST(LoadingScene, ViewTable) {
  struct Case {
    int dif;
    const char* title;
    const char* append;
    const char* line;
    bool prl;
  };
  // The short title keeps its addition on the same line, while the 16-character one pushes it to a
  // second. An empty addition leaves no size tag behind.
  const Case cases[] = {
      {2, "Neon Tide", "Short", "Neon Tide <size=36>Short</size>", false},
      {6, "ABCDEFGHIJKLMNOP", "x", "ABCDEFGHIJKLMNOP\n<size=36>x</size>", true},
      {5, "Lumen Drift", "", "Lumen Drift", false},
  };
  for (const auto& c : cases) {
    LevelContentLoad l;
    l.dif = c.dif;
    l.music_title_displayed = c.title;
    l.music_title_append = c.append;
    l.s_level = "13";
    l.diff_label = "PARALLEL";
    const LoadingSceneView v = BuildLoadingView(l);
    EXPECT_EQ(v.title_line, c.line);
    EXPECT_EQ(v.parallel_box, c.prl);
    EXPECT_EQ(v.picture_index, c.dif);
    EXPECT_EQ(v.level_text, "13");
    // Filled in on each row, even where the parallel box is off.
    EXPECT_EQ(v.parallel_value, "13");
  }
}

}  // namespace
}  // namespace lx::frontend
