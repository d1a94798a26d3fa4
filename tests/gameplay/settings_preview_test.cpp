#include "gameplay/settings_preview.h"

#include <gtest/gtest.h>

namespace {

using namespace lx;

TEST(PreviewMusicLoop, TwoPlayersTakeTurnsEveryEightSeconds) {
  PreviewMusicLoop m;
  EXPECT_FALSE(m.Poll(0.0));
  const auto a = m.Begin(10.0, 0.5);
  EXPECT_TRUE(a.player_a);
  EXPECT_EQ(a.at, 10.5);
  EXPECT_FALSE(m.Started(10.4));
  EXPECT_FALSE(m.Poll(10.4)) << "nothing before the first start";
  EXPECT_TRUE(m.Started(10.5));
  auto b = m.Poll(10.5);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->player_a);
  EXPECT_EQ(b->at, 18.5);
  EXPECT_FALSE(m.Poll(18.0));
  auto c = m.Poll(18.6);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->player_a);
  EXPECT_EQ(c->at, 26.5);
  // An offset change starts again with player A at once.
  const auto again = m.Begin(20.0, 0.0);
  EXPECT_TRUE(again.player_a);
  EXPECT_EQ(m.Poll(20.0)->at, 28.0);
}

TEST(PreviewLoopClock, LoopsOverTheSectionsFirst768Bits) {
  PreviewLoopClock c;
  c.SetSection(2);
  c.Reset(0.0f);
  EXPECT_FLOAT_EQ(c.clock(), 1.833f);
  EXPECT_FALSE(c.Advance(0.167f));  // clock 2.0: the section's first note is due now
  EXPECT_NEAR(c.Delta(192 + 1920 * 2), 0.0f, 1e-5f);
  EXPECT_EQ(c.cur_bit(), c.cur_bit_in_loop() + 192 + 3840);
  int wraps = 0;
  float last = c.clock();
  for (int frame = 0; frame < 20 * 120; ++frame) {
    const bool w = c.Advance(1.0f / 120.0f);
    wraps += w;
    EXPECT_LT(c.cur_bit_in_loop(), 768 + 2);
    if (w) {
      EXPECT_NEAR(c.clock(), last + 1.0f / 120.0f - 8.0f, 1e-4f);
    }
    last = c.clock();
  }
  // 20 seconds of frames from clock 2.0: the loop went round twice, near 10 and 18.
  EXPECT_EQ(wraps, 2);
  EXPECT_GT(c.clock(), 2.0f);
  EXPECT_LT(c.clock(), 10.02f);
  // An offset of 30 ms moves the clock's start, and the section's notes with it.
  c.Reset(0.03f);
  c.Advance(0.0f);
  EXPECT_NEAR(c.Delta(192 + 3840), 2.0f - 1.863f, 1e-5f);
}

}  // namespace
