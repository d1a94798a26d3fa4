/*
 * Checks how judged taps feed the timing display: which judgments count, where an offset lands on
 * the hit error bar, how ticks fade, and how a song's offsets become a histogram and a sync offer.
 * Offsets are note time minus touch time in seconds, so early is positive, yet the bar and the
 * bins draw early on the left. IsTimedTap and TapOffset work on single judgments, HitErrorTrack on
 * a running series, SummarizeTiming and SyncOffer on a whole list. Values that are not finite are
 * skipped throughout.
 */
#include "gameplay/timing_feedback.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay/note_rules.h"

namespace {

using namespace lx;

// Builds a judgment touched 20 ms after its note, so a case need name only what differs from a
// plain tap.
JudgmentEvent Judged(int32_t code, int32_t kind = kKindSingle, int32_t type = kTypeNormal, bool autoplay = false) {
  JudgmentEvent j;
  j.code = code;
  j.n_kind = kind;
  j.n_type = type;
  j.note_time = 10.0f;
  j.clock = 10.02f;
  j.auto_played = autoplay;
  return j;
}

TEST(TimingFeedback, OnlyTapsJudgedByTheirTouchCount) {
  struct Case {
    const char* what;
    JudgmentEvent j;
    bool counts;
  } cases[] = {
      {"best Perfect", Judged(1), true},
      {"late Great", Judged(3 + 8), true},
      {"Good", Judged(4), true},
      {"inverse tap", Judged(2, kKindSingle, kTypeInverse), true},
      {"hidden tap", Judged(2, kKindSingle, kTypeHidden), true},
      {"miss", Judged(7), false},
      {"passed by", Judged(15), false},
      {"mine", Judged(1, kKindSingle, kTypeMine), false},
      {"slide point", Judged(1, kKindJoint), false},
      {"trace", Judged(1, kKindTrace), false},
      {"auto-played", Judged(1, kKindSingle, kTypeNormal, true), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTimedTap(c.j), c.counts) << c.what;
  EXPECT_NEAR(TapOffset(Judged(1)), -0.02f, 1e-6f);  // hit after the note's time: late, negative
}

TEST(TimingFeedback, TheBarPutsEarlyLeftAndClampsAtAGood) {
  EXPECT_FLOAT_EQ(HitErrorX(0.0f), 0.0f);
  // The position is -offset / 0.15, held within -1 and 1: 75 ms early is halfway to the left edge,
  // and 400 ms stops at the edge.
  EXPECT_FLOAT_EQ(HitErrorX(0.075f), -0.5f);
  EXPECT_FLOAT_EQ(HitErrorX(-0.075f), 0.5f);
  EXPECT_FLOAT_EQ(HitErrorX(0.4f), -1.0f);
  EXPECT_FLOAT_EQ(HitErrorX(-0.4f), 1.0f);
}

TEST(TimingFeedback, TicksFadeAndTheMeanFollowsTheLatestTaps) {
  HitErrorTrack track;
  EXPECT_FALSE(track.MeanX());
  track.Add(0.03f, 2, 1.0f);
  track.Add(std::numeric_limits<float>::quiet_NaN(), 2, 1.0f);  // ignored
  track.Add(-0.06f, 3, 2.5f);
  auto ticks = track.Ticks(2.5f);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_FLOAT_EQ(ticks[0].x, -0.2f);
  // This tick is 1.5 s old and at half strength, while the one added at 2.5 s is still at full
  // alpha.
  EXPECT_NEAR(ticks[0].alpha, 0.5f, 1e-6f);
  EXPECT_EQ(ticks[0].judgment, 2);
  EXPECT_FLOAT_EQ(ticks[1].x, 0.4f);
  EXPECT_FLOAT_EQ(ticks[1].alpha, 1.0f);
  EXPECT_NEAR(*track.MeanX(), HitErrorX(-0.015f), 1e-6f);
  // The first has faded once its time is up; the second is still there.
  ticks = track.Ticks(1.0f + HitErrorTrack::kFadeSeconds);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].judgment, 3);

  // The mean is of the last kMeanOf taps only.
  for (size_t i = 0; i < HitErrorTrack::kMeanOf; ++i) track.Add(0.045f, 1, 3.0f);
  EXPECT_NEAR(*track.MeanX(), HitErrorX(0.045f), 1e-6f);
}

TEST(TimingFeedback, SummaryBinsEarlyToTheLeftWithMeanAndSpread) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> offsets = {0.0f, 0.005f, -0.149f, -0.15f, 0.5f, 0.02f, nan};
  const TimingSummary s = SummarizeTiming(offsets);
  EXPECT_EQ(s.count, 6);
  EXPECT_EQ(s.bins[15], 1);  // on time: the first late bin
  EXPECT_EQ(s.bins[14], 1);  // 5 ms early
  // Bins are 10 ms wide and count from the early end: (150 - 20) / 10 = 13. An offset of -150 ms
  // would give 30, one past the end, and is put in bin 29.
  EXPECT_EQ(s.bins[13], 1);  // 20 ms early
  EXPECT_EQ(s.bins[29], 2);  // 149 ms late and the edge itself
  EXPECT_EQ(s.bins[0], 1);   // far early lands in the end bin
  EXPECT_EQ(s.tallest, 2);
  // The 500 ms tap enters mean and spread at its full value, though its bin is clamped. The
  // variance divides by all 6 taps, not 5.
  double mean = (0.0 + 0.005 - 0.149 - 0.15 + 0.5 + 0.02) / 6, var = 0;
  // The bound stops one short to leave out the trailing NaN.
  for (size_t i = 0; i + 1 < offsets.size(); ++i) var += std::pow(offsets[i] - mean, 2) / 6;
  EXPECT_NEAR(s.mean_ms, mean * 1000, 0.01);
  EXPECT_NEAR(s.sd_ms, std::sqrt(var) * 1000, 0.01);

  const TimingSummary none = SummarizeTiming({});
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.tallest, 0);
  EXPECT_EQ(none.mean_ms, 0.0f);
}

TEST(TimingFeedback, TheOffsetIsOfferedAfterThirtyTapsMoreThanTenMsOff) {
  struct Case {
    size_t taps;
    float offset;
    bool offered;
  } cases[] = {
      {29, 0.020f, false}, {30, 0.020f, true}, {30, -0.020f, true}, {30, 0.008f, false}, {100, -0.0105f, true},
  };
  for (const Case& c : cases) {
    std::vector<float> offsets(c.taps, c.offset);
    const auto offer = SyncOffer(offsets, 0.005f);
    ASSERT_EQ(offer.has_value(), c.offered) << c.taps << " taps at " << c.offset;
    if (!offer) continue;
    EXPECT_NEAR(offer->average, c.offset, 1e-6f);
    EXPECT_NEAR(offer->recommended_sync, c.offset + 0.005f, 1e-6f);
  }
  // Not-finite offsets do not count toward the thirty.
  std::vector<float> short_of(29, 0.02f);
  short_of.push_back(std::numeric_limits<float>::infinity());
  // The list holds 30 entries but only 29 finite ones, so the count has to be taken after
  // filtering.
  EXPECT_FALSE(SyncOffer(short_of, 0));
}

}  // namespace
