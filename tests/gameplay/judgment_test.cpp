/*
 * Table-driven checks of the functions that turn a signed time difference into a judgment code,
 * and of the two that take such a code apart again. Negative differences give the late codes.
 */
#include "gameplay/judgment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lx::PotentialAccInTimingRange;
using lx::PotentialAccInTimingRangeSlides;

struct Case {
  float delta;
  int code;
};

// nextafter gives the neighbouring float, which pins the side that owns an edge: -0.15 still gives
// 12 while the float below it gives 15, and 0.17 already gives 0 while the float below it gives 7.
TEST(TimingCode, TapWindowsAtEveryBoundary) {
  const lx::TimingRanges r;
  const Case cases[] = {
      {-1.0f, 15},   {std::nextafter(-0.15f, -1.0f), 15}, {-0.15f, 12}, {-0.12f, 12},
      {-0.1f, 11},   {-0.07f, 11}, {-0.055f, 10}, {-0.04f, 10}, {-0.033f, 9}, {-0.02f, 9},
      {std::nextafter(0.0f, -1.0f), 9}, {0.0f, 1}, {0.02f, 1}, {0.033f, 2}, {0.05f, 2},
      {0.055f, 3},   {0.09f, 3},   {0.1f, 4},     {0.14f, 4},   {0.15f, 7},   {0.16f, 7},
      {std::nextafter(0.17f, 0.0f), 7}, {0.17f, 0}, {0.18f, 0},  {5.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PotentialAccInTimingRange(c.delta, r), c.code) << c.delta;
}

TEST(TimingCode, SlideWindowIsPerfectOrMiss) {
  const Case cases[] = {
      {-0.2f, 15}, {std::nextafter(-0.083f, -1.0f), 15}, {-0.083f, 9}, {-0.001f, 9},
      {0.0f, 1},   {0.08f, 1},   {0.083f, 0},  {0.3f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PotentialAccInTimingRangeSlides(c.delta, 0.083f), c.code) << c.delta;
}

TEST(TimingCode, LowBitsAreTheJudgmentAndEightMarksLate) {
  EXPECT_EQ(lx::JudgmentOf(9), 1);
  EXPECT_TRUE(lx::IsLateCode(9));
  EXPECT_EQ(lx::JudgmentOf(15), 7);
  EXPECT_TRUE(lx::IsLateCode(15));
  EXPECT_EQ(lx::JudgmentOf(8), 0);
  EXPECT_FALSE(lx::IsLateCode(4));
}

}  // namespace
