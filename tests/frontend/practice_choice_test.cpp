// Picking a practice range on music selection's graph.
#include "frontend/practice_choice.h"

#include <gtest/gtest.h>

namespace lx::frontend {
namespace {

TEST(PracticeChoice, TapsSetTheStartThenTheEndAndStepsKeepTheRangeInOrder) {
  PracticeChoice c;
  c.Reset({4, 0, 8, 2, 6});
  EXPECT_EQ(c.peak(), 8);
  EXPECT_EQ(c.range().first_bar, 0);
  EXPECT_EQ(c.range().last_bar, 4);
  EXPECT_EQ(c.notes(), 20);

  struct Step {
    char what;  // t: tap, f: first, l: last
    int bar;
    int first, last;
    bool end_next;
  };
  const Step steps[] = {
      {'t', 2, 2, 2, true},    // the start
      {'t', 3, 2, 3, false},   // the end
      {'t', 4, 4, 4, true},    // a new start
      {'t', 1, 1, 4, false},   // tapped before the start: that is the start, the old one the end
      {'f', 3, 3, 4, false},   // the start moved past nothing
      {'l', 2, 2, 2, false},   // the end before the start takes the start along
      {'t', 9, 4, 4, true},    // past the chart: its last bar
      {'l', -5, 0, 0, false},
  };
  for (const Step& s : steps) {
    if (s.what == 't') c.TapBar(s.bar);
    if (s.what == 'f') c.SetFirst(s.bar);
    if (s.what == 'l') c.SetLast(s.bar);
    EXPECT_EQ(c.range().first_bar, s.first) << s.what << s.bar;
    EXPECT_EQ(c.range().last_bar, s.last) << s.what << s.bar;
    EXPECT_EQ(c.next_tap_is_end(), s.end_next) << s.what << s.bar;
  }
  EXPECT_EQ(c.notes(), 4);
}

TEST(PracticeChoice, SpeedInStepsOfFiveWithinHalfToOneAndAHalf) {
  PracticeChoice c;
  c.Reset({1});
  const std::pair<float, int> cases[] = {{75, 75}, {77.4f, 75}, {78, 80}, {10, 50}, {300, 150}, {NAN, 150}};
  for (auto [in, want] : cases) {
    c.SetSpeedPercent(in);
    EXPECT_EQ(c.speed_percent(), want) << in;
  }
  c.SetSpeedPercent(75);
  EXPECT_FLOAT_EQ(c.range().speed, 0.75f);
  // An empty chart has nothing to pick.
  c.Reset({});
  c.TapBar(0);
  EXPECT_EQ(c.notes(), 0);
}

}  // namespace
}  // namespace lx::frontend
