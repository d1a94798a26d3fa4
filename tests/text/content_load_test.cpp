/*
 * Checks the small rules of the song and level records: when content counts as removed, how far a
 * score is below its maximum, what the tutorial level holds, and how long a level keeps its song
 * alive.
 */
#include "catalogue/content_load.h"

#include <gtest/gtest.h>

namespace {
using lx::LevelContentLoad;
using lx::SongContentLoad;

TEST(ContentLoad, RemovedContentIsANegativeUnlockTypeNotUnlocked) {
  struct Case {
    int32_t unlock_type;
    bool unlocked, removed;
  };
  // A negative type alone isn't enough: the third case has -1 but is unlocked, so it isn't
  // removed.
  const Case cases[] = {{-1, false, true}, {-4, false, true}, {-1, true, false},
                        {0, false, false}, {2, false, false}, {4, true, false}};
  for (const Case& c : cases) {
    SongContentLoad s;
    s.unlock_type = c.unlock_type;
    s.is_unlocked = c.unlocked;
    EXPECT_EQ(s.IsRemovedContent(), c.removed) << c.unlock_type << " " << c.unlocked;
  }
}

TEST(ContentLoad, MaxMinusIsTheDistanceBelowThreePerNote) {
  struct Case {
    int32_t notes, ex, want;
  };
  // The maximum is three per note: 500 notes give 1500, and 1500 - 1234 = 266. The last case would
  // be three times the largest int32_t, so the result must stop at 2147483647 and not wrap around.
  for (Case c : {Case{0, 0, 0}, Case{500, 1500, 0}, Case{500, 1234, 266}, Case{812, 0, 2436},
                 Case{2147483647, 0, 2147483647}}) {
    LevelContentLoad l;
    l.note_count = c.notes;
    l.ex_score = c.ex;
    EXPECT_EQ(l.MaxMinus(), c.want) << c.notes << " " << c.ex;
  }
}

TEST(ContentLoad, TutorialLevelHasNoSongAndNoRecord) {
  LevelContentLoad t = LevelContentLoad::Tutorial();
  EXPECT_EQ(t.parent, nullptr);
  EXPECT_EQ(t.dif, 6);
  EXPECT_EQ(t.diff_label, "TUTORIAL");
  EXPECT_EQ(t.s_level, "0");
  EXPECT_EQ(t.p_level, 0);
  EXPECT_EQ(t.music_title_displayed, "Step Forward");
  EXPECT_EQ(t.music_title_append, "");
  EXPECT_EQ(t.bpm, "120");
  EXPECT_EQ(t.genre, "Tutorial");
  EXPECT_EQ(t.music_file_path, "music/_tutorial/_tutorial");
  EXPECT_EQ(t.music_p_file_path, "music/_tutorial/_tutorial");
  EXPECT_EQ(t.cover_path, "CoverImage/_Tutorial/cover");
  EXPECT_EQ(t.chart_path, "music/_tutorial/_tutorial1");
  EXPECT_FALSE(t.is_valid);
  EXPECT_FALSE(t.is_unlocked);
  EXPECT_EQ(t.note_count, 0);
  EXPECT_EQ(t.note_graph, "");
  EXPECT_EQ(t.score, 0.0f);
  EXPECT_EQ(t.ex_score, 0);
  EXPECT_EQ(t.clear_state, 0);
  EXPECT_EQ(t.trial_count, 0);
  EXPECT_FALSE(t.artist.empty());
}

TEST(ContentLoad, LevelsKeepTheirSongAfterTheListIsGone) {
  LevelContentLoad kept;
  {
    std::vector<SongContentLoad> list(1);
    SongContentLoad& s = list[0];
    s.num = 12;
    s.dir_str = "glass_orbit";
    s.Level.resize(5);
    for (int i = 0; i < 5; ++i) s.Level[i].dif = i;
    s.LinkLevels();
    EXPECT_EQ(s.Level[0].parent, s.Level[4].parent);
    // The copy outlives the list, so its parent must be kept alive by the level itself and can't
    // point into the vector. The levels share one parent, and it carries the num and dir_str that
    // were set before LinkLevels.
    kept = s.Level[3];
    list.clear();
  }
  ASSERT_NE(kept.parent, nullptr);
  EXPECT_EQ(kept.parent->num, 12);
  EXPECT_EQ(kept.parent->dir_str, "glass_orbit");
  EXPECT_TRUE(kept.parent->Level.empty());  // no ownership cycle
}

}  // namespace
