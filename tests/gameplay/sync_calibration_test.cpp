/*
 * Checks how measured tap offsets turn into a recommended sync value in seconds, and how that
 * value is worded for the player. GetRecommendedSync averages the samples it keeps and adds the
 * current note sync. SyncCalibration gathers samples one at a time and gives a recommendation
 * after each. QuickSyncTest is driven by hand through Start, StartCounting, Advance and Tap, so
 * each expected offset follows from the seconds advanced so far.
 */
#include "gameplay/sync_calibration.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lx;

TEST(SyncRecommendation, KeepsSamplesWithinOneAndAHalfSigma) {
  // Three taps 10, 12 and 200 ms early: no sample of three can lie more than sqrt(2) = 1.41
  // (population) sigma from their mean, so all three are kept; the 200 ms one is at 1.41.
  const std::vector<float> three = {0.010f, 0.012f, 0.200f};
  // The recommendation is the average of the kept samples plus the note sync passed in: (10 + 12 +
  // 200) / 3 = 74 ms, then 74 + 5 = 79 ms.
  auto r = GetRecommendedSync(three, 0.005f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kept, 3);
  EXPECT_NEAR(r->average, 0.074f, 1e-6f);
  EXPECT_NEAR(r->recommended_sync, 0.079f, 1e-6f);

  // With nine steady taps the stray one is cut: mean 29 ms, sigma 57 ms, 171 ms away.
  std::vector<float> ten(9, 0.010f);
  ten.push_back(0.200f);
  r = GetRecommendedSync(ten, -0.002f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kept, 9);
  EXPECT_NEAR(r->average, 0.010f, 1e-6f);
  EXPECT_NEAR(r->recommended_sync, 0.008f, 1e-6f);
}

TEST(SyncRecommendation, DegenerateSamplesGiveThePlainMeanNeverNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> samples;
    float note_sync;
    float expected;
  };
  // One sample or equal samples have no spread, yet must still be kept. Samples that are not
  // finite are dropped before averaging, so {0.01, nan, 0.03} gives 0.02, and a NaN note sync
  // counts as zero.
  for (const Case& c : {Case{{0.03f}, 0.0f, 0.03f}, Case{{-0.02f, -0.02f, -0.02f}, 0.01f, -0.01f},
                        Case{{0.01f, nan, 0.03f}, 0.0f, 0.02f}, Case{{0.01f, inf}, 0.0f, 0.01f},
                        Case{{0.02f}, nan, 0.02f}}) {
    auto r = GetRecommendedSync(c.samples, c.note_sync);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::isfinite(r->recommended_sync));
    EXPECT_NEAR(r->recommended_sync, c.expected, 1e-6f);
  }
  // With no finite sample there is nothing to average, so the result is empty rather than zero.
  EXPECT_FALSE(GetRecommendedSync(std::vector<float>{}, 0.0f));
  EXPECT_FALSE(GetRecommendedSync(std::vector<float>{nan}, 0.0f));
}

TEST(SyncRecommendation, Texts) {
  struct Case {
    float recommended, average;
    const char* text;
  };
  // The colour follows the sign of the average, not of the recommendation: the last row recommends
  // +1 ms but is red for its -12 ms average. A value that rounds to 0 gets neither sign nor
  // colour, and 12.5 shows as 12.
  for (Case c : {Case{0.0314f, 0.0314f, "+31 ms <color=#83CEFF>(+31 ms)</color>"},
                 Case{0.0004f, 0.0004f, "0 ms (0 ms)"},
                 Case{-0.020f, -0.030f, "-20 ms <color=#FF8484>(-30 ms)</color>"},
                 Case{0.001f, -0.0125f, "+1 ms <color=#FF8484>(-12 ms)</color>"}}) {
    SyncRecommendation r;
    r.recommended_sync = c.recommended;
    r.average = c.average;
    EXPECT_EQ(RecommendedSyncText(r), c.text);
  }
  EXPECT_EQ(CalibrationTapText(0.0125f), "<color=#83CEFF>+12 ms</color>");
  EXPECT_EQ(CalibrationTapText(-0.003f), "<color=#FF8484>-3 ms</color>");
  EXPECT_EQ(CalibrationTapText(-0.0004f), "0 ms");
}

TEST(SyncCalibration, SamplesCollectUntilReset) {
  SyncCalibration c;
  c.AddSample(0.01f, 0.0f);
  // The latest note sync applies to the whole mean: (0.01 + 0.03) / 2 + 0.1 = 0.12. The 0.0 given
  // with the first sample no longer matters.
  auto r = c.AddSample(0.03f, 0.1f);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->recommended_sync, 0.12f, 1e-6f);
  c.AddSample(std::nanf(""), 0.0f);  // ignored
  EXPECT_EQ(c.samples().size(), 2u);
  c.Reset();
  EXPECT_TRUE(c.samples().empty());
  EXPECT_FALSE(c.recommendation());
}

TEST(QuickSync, TapsDeadlinesAndResult) {
  QuickSyncTest q;
  q.Start(0.25f);
  EXPECT_EQ(q.offset_texts()[0], "-");
  EXPECT_FALSE(q.Tap()) << "nothing counts before the clock starts";
  q.StartCounting();
  q.Advance(1.0f);
  // A rejected tap must not use up its reference, or the proper tap at 3.0 s would be measured
  // against the next one.
  EXPECT_FALSE(q.Tap());  // 3 - 1 + 0.2 = 2.2: outside, the reference stays
  EXPECT_EQ(q.index(), 0);
  q.Advance(2.0f);        // 3.0 s
  EXPECT_TRUE(q.Tap());   // offset 0.2
  EXPECT_EQ(q.offset_texts()[0], "0.200");
  q.Advance(3.1f);        // 6.1 s: reference 2's deadline (6 s) passed unanswered
  EXPECT_EQ(q.offset_texts()[1], "\u00D7");
  EXPECT_EQ(q.index(), 2);
  q.Advance(0.9f);        // 7.0
  // The missed reference moved the index on, so this tap is measured against the one at 7 s: 7 - 7
  // + 0.2 = 0.2.
  EXPECT_TRUE(q.Tap());   // 0.2
  q.Advance(2.3f);        // 9.3
  EXPECT_TRUE(q.Tap());   // 9 - 9.3 + 0.2 = -0.1
  ASSERT_TRUE(q.finished());
  EXPECT_FALSE(q.counting());
  // The missed reference is left out of both sum and count, so three offsets are averaged, not
  // four. The 0.25 given to Start plays no part once a tap has counted.
  EXPECT_NEAR(*q.result(), (0.2f + 0.2f - 0.1f) / 3.0f, 1e-5f);
  EXPECT_EQ(q.ResultText("Offset"), "Offset\n0.100");
  q.MusicFinished();
  EXPECT_TRUE(q.result_shown());

  // No valid tap: the stored value is the result.
  q.Start(0.25f);
  q.StartCounting();
  // One large step has to expire every remaining deadline, not just the next one.
  q.Advance(20.0f);
  ASSERT_TRUE(q.finished());
  EXPECT_EQ(*q.result(), 0.25f);
  for (const std::string& t : q.offset_texts()) EXPECT_EQ(t, "\u00D7");
}

}  // namespace
