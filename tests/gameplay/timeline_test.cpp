/*
 * Checks the per-bit tables that BuildTimeline derives from a chart: music time, scroll position,
 * stop flags, lane angles and alphas, guide hands, texts, auto-play and background effects. Each
 * test adds events to a PlayChartBuilder, builds the chart, and reads the tables at bits around
 * the events, where off-by-one mistakes would show. A bar is 192 bits, so a bit lasts 1.25 / bpm
 * seconds. TimelineParams carries the player's settings, which alter scroll, tilt and auto-play.
 */
#include "gameplay/timeline.h"

#include "chart/chart_cons.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lx;

// Gives a chart with just a start tempo and a length. Tests that need events edit the builder's
// chart() before calling Build().
PlayChart Chart(float bpm, int bars = 4) { return PlayChartBuilder(bpm, bars).Build(); }

TEST(Timeline, TimesAndScrollAt120Bpm) {
  Timeline t = BuildTimeline(Chart(120), {});
  EXPECT_FLOAT_EQ(t.bit_arr_music_runtime[0], 0.0f);
  // A bar lasts 240 / bpm seconds over 192 bits: 240 / 120 / 192 = 1/96 s.
  EXPECT_NEAR(t.bit_arr_music_runtime[1] - t.bit_arr_music_runtime[0], 1.0 / 96, 1e-6);
  EXPECT_NEAR(t.bit_arr_music_runtime[192], 2.0, 1e-4);
  EXPECT_NEAR(t.bit_arr_music_runtime[384], 4.0, 1e-4);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_y_disp[0], 0.0f);  // (2 x 120 x 192 / 240 - 192) x 10
  EXPECT_FLOAT_EQ(t.bit_arr_lane_y_disp[1], 10.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_y_disp[192], 1920.0f);
}

TEST(Timeline, BarZeroStartsAtTwoSecondsForAnyTempo) {
  for (float bpm : {90.0f, 150.0f, 174.0f, 60.5f}) {
    Timeline t = BuildTimeline(Chart(bpm), {});
    // Bit 192 is the fixed point and the bar before it is fitted in front. At 150 BPM that bar
    // lasts 1.6 s and so begins at 0.4 s; at 90 BPM it lasts 2.67 s and begins before zero.
    EXPECT_NEAR(t.bit_arr_music_runtime[192], 2.0, 2e-4) << bpm;
    // The scroll distance per bit is 10 x 120 / bpm: always 1920 per bar at speed 1.
    EXPECT_NEAR(t.bit_arr_lane_y_disp[192] - t.bit_arr_lane_y_disp[0], 1920.0f * 120.0f / bpm, 0.05) << bpm;
  }
}

TEST(Timeline, LongSongsDoNotDriftOffTheMusic) {
  // 130 bars is three to six minutes of music at these tempos; a float running sum
  // ends up to 40 ms away from the audio here.
  const int bars = 130;
  for (float bpm : {96.0f, 110.0f, 150.0f, 174.0f}) {
    Timeline t = BuildTimeline(Chart(bpm, bars), {});
    // The bar before bit 192 comes on top of the 130, so the last bit is 131 x 192 - 1 = 25151.
    const int last = (bars + 1) * 192 - 1;
    // Worked out in double from the bit number, with no running sum. At 96 BPM it is 2 + 24959 /
    // 76.8, about 327 s, where neighbouring floats are some 0.03 ms apart; the 1 ms tolerance
    // allows for storing a float but not for accumulated error.
    const double expected = 2.0 + (last - 192) * (240.0 / bpm / 192.0);
    EXPECT_NEAR(t.bit_arr_music_runtime[last], expected, 0.001) << bpm;
  }
}

TEST(Timeline, TempoChangeActsFromTheNextBit) {
  PlayChartBuilder b(120, 4);
  b.chart().tempo.push_back({300, 240.0f});
  Timeline t = BuildTimeline(b.Build(), {});
  // The step into bit 300 still runs at the old tempo, 10.4 ms; the step out of it is the first at
  // 240 BPM, 5.2 ms.
  float before = t.bit_arr_music_runtime[300] - t.bit_arr_music_runtime[299];
  float after = t.bit_arr_music_runtime[301] - t.bit_arr_music_runtime[300];
  EXPECT_NEAR(before, 1.25 / 120, 1e-6);
  EXPECT_NEAR(after, 1.25 / 240, 1e-6);
  // Scroll spacing does not follow the tempo.
  EXPECT_FLOAT_EQ(t.bit_arr_lane_y_disp[302] - t.bit_arr_lane_y_disp[301], 10.0f);
}

TEST(Timeline, StopStretchesOneStep) {
  PlayChartBuilder b(120, 4);
  b.chart().stops.push_back({300, 96});
  Timeline t = BuildTimeline(b.Build(), {});
  EXPECT_TRUE(t.bit_arr_stopping[300]);
  EXPECT_FALSE(t.bit_arr_stopping[301]);
  // The stop adds its 96 bits to the one bit the step already has: 97 x 1.25 / 120 = 1.01 s. The
  // next step is back to normal length.
  EXPECT_NEAR(t.bit_arr_music_runtime[301] - t.bit_arr_music_runtime[300], 97 * 1.25 / 120, 1e-5);
  EXPECT_NEAR(t.bit_arr_music_runtime[302] - t.bit_arr_music_runtime[301], 1.25 / 120, 1e-6);
}

TEST(Timeline, NegativeTempoScrollsBackwards) {
  PlayChartBuilder b(120, 4);
  b.chart().tempo.push_back({300, -120.0f});
  Timeline t = BuildTimeline(b.Build(), {});
  EXPECT_FLOAT_EQ(t.bit_arr_lane_y_disp[300] - t.bit_arr_lane_y_disp[299], 10.0f);
  // The sign of the tempo turns the scroll direction, while its size alone sets the duration, so
  // music time keeps rising.
  EXPECT_FLOAT_EQ(t.bit_arr_lane_y_disp[301] - t.bit_arr_lane_y_disp[300], -10.0f);
  EXPECT_GT(t.bit_arr_music_runtime[302], t.bit_arr_music_runtime[301]);
}

TEST(Timeline, AbsoluteScrollUndoesTheNoteSpeed) {
  PlayChartBuilder a(120, 4), r(120, 4);
  // The flag marks the value as absolute, so it is divided by the player's note speed: 2.0 / 5 =
  // 0.4. That equals the relative 0.4 in the other chart, and both shrink the spacing from 10 to 4
  // per bit.
  a.chart().scroll.push_back({200, true, 2.0f});
  r.chart().scroll.push_back({200, false, 0.4f});
  TimelineParams p;
  p.opt_note_speed = 5;
  Timeline ta = BuildTimeline(a.Build(), p), tr = BuildTimeline(r.Build(), p);
  EXPECT_FLOAT_EQ(ta.bit_arr_lane_y_disp[200] - ta.bit_arr_lane_y_disp[199], 10.0f);  // applies after
  EXPECT_FLOAT_EQ(ta.bit_arr_lane_y_disp[201] - ta.bit_arr_lane_y_disp[200], 4.0f);
  // Positions are compared, not steps, so a difference at any earlier bit would show here too.
  for (int k : {201, 300, 500}) EXPECT_FLOAT_EQ(ta.bit_arr_lane_y_disp[k], tr.bit_arr_lane_y_disp[k]);
}

TEST(Timeline, ConstantScrollMovesAtTheStartTempoSpeedThroughEveryChange) {
  PlayChartBuilder b(120, 6);
  b.chart().tempo.push_back({300, 240.0f});
  b.chart().stops.push_back({400, 96});
  b.chart().tempo.push_back({500, -90.0f});
  b.chart().scroll.push_back({600, false, 2.0f});
  const PlayChart chart = b.Build();
  TimelineParams constant;
  constant.constant_scroll = true;
  const Timeline c = BuildTimeline(chart, constant);
  const Timeline d = BuildTimeline(chart, {});
  // 10 per bit at 120 BPM is 960 per second; it stays so across the tempo change, the
  // stop, the negative tempo and the scroll event.
  for (int k : {100, 301, 302, 401, 402, 501, 601, 900}) {
    const double dt = c.bit_arr_music_runtime[k] - c.bit_arr_music_runtime[k - 1];
    const double dy = c.bit_arr_lane_y_disp[k] - c.bit_arr_lane_y_disp[k - 1];
    EXPECT_NEAR(dy / dt, 960.0, 0.5) << k;
    EXPECT_FALSE(c.bit_arr_stopping[k - 1]) << k;  // nothing holds the lanes still
  }
  // Times are the chart's either way; the default keeps the distance per bit.
  for (int k : {301, 401, 601, 900}) {
    EXPECT_FLOAT_EQ(c.bit_arr_music_runtime[k], d.bit_arr_music_runtime[k]) << k;
  }
  EXPECT_TRUE(d.bit_arr_stopping[400]);
  // Without constant scroll the stop step covers the usual 10 units although it lasts far longer;
  // the stopping flag is what marks it.
  EXPECT_FLOAT_EQ(d.bit_arr_lane_y_disp[401] - d.bit_arr_lane_y_disp[400], 10.0f);
  // Scroll 2.0 doubles the 10 units and the tempo of -90 turns them round, giving -20.
  EXPECT_FLOAT_EQ(d.bit_arr_lane_y_disp[602] - d.bit_arr_lane_y_disp[601], -20.0f);
}

TEST(Timeline, LaneAnglesMapOntoThePlayersTilt) {
  PlayChartBuilder b(120, 4);
  // The fields are start bit, length in bits, change in degrees and curve exponent. Bit 248 is 48
  // of 96 bits in, so the lane has turned 15 degrees, and after bit 296 it keeps the full 30. The
  // change is applied to the chart's angle first and the player's tilt is mapped on afterwards.
  b.chart().lane_angle[0][1].push_back({200, 96, 30.0f, 1.0f});  // lane 1 tilts from 0 to 30
  TimelineParams p;
  p.lane_angle = 43;
  Timeline t = BuildTimeline(b.Build(), p);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][5][0], 48.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][5][700], 48.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][0][300], 0.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[1][5][300], 0.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][1][200], 0.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][1][248], Cons::OptimizedLaneAngle(15.0f, 43));
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][1][296], Cons::OptimizedLaneAngle(30.0f, 43));
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][1][600], Cons::OptimizedLaneAngle(30.0f, 43));
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(45, 43), 48.0f);
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(0, 43), 0.0f);
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(22.5f, 43), 24.0f);
  // Up to 45 degrees the angle is scaled by 48 / 45. The remaining 315 degrees are squeezed into
  // 312 so that a full turn stays 360: 202.5 gives 48 + 156 = 204.
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(202.5f, 43), 48 + 157.5f * 312 / 315);
}

TEST(Timeline, LaneAlphaCurvesAndChains) {
  PlayChartBuilder b(120, 4);
  auto& ev = b.chart().lane_alpha[0][5];
  ev.push_back({200, 100, -200.0f, 2.0f});   // 255 -> 55 along m^2
  ev.push_back({300, 50, 100.0f, 1.0f});     // back to back: 55 -> 155
  ev.push_back({400, -1, 45.0f, 1.0f});      // no duration: a jump at its bit
  ev.push_back({450, 40, -100.0f, 1.0f});    // overlaps the next one
  ev.push_back({460, 20, 50.0f, 1.0f});      // starts when the previous one ends
  Timeline t = BuildTimeline(b.Build(), {});
  const auto& a = t.bit_arr_lane_alpha[0][5];
  EXPECT_FLOAT_EQ(a[200], 255.0f);
  // Halfway through, m is 0.5 and m^2 is 0.25, so only a quarter of the 200 has gone: 205.
  EXPECT_FLOAT_EQ(a[250], 255.0f - 200.0f * 0.25f);
  EXPECT_FLOAT_EQ(a[300], 55.0f);
  EXPECT_FLOAT_EQ(a[325], 105.0f);
  EXPECT_FLOAT_EQ(a[350], 155.0f);
  EXPECT_FLOAT_EQ(a[399], 155.0f);
  EXPECT_FLOAT_EQ(a[400], 200.0f);
  // The fade begun at 450 takes 200 down to 100 by bit 490, undisturbed by the event placed at
  // 460. That one then runs its 20 bits from 490 to 510, passing 125 at bit 500, so both changes
  // count in full: 200 - 100 + 50 = 150.
  EXPECT_FLOAT_EQ(a[490], 100.0f);
  EXPECT_FLOAT_EQ(a[500], 125.0f);
  EXPECT_FLOAT_EQ(a[510], 150.0f);
  EXPECT_FLOAT_EQ(a[700], 150.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_lane_alpha[1][2][700], 255.0f);
}

// A chart may give a lane change or a text the longest length a number can hold: the
// span runs to the end of the chart instead of wrapping past it.
TEST(Timeline, SpansOfTheLongestLengthRunToTheEnd) {
  constexpr int32_t kLongest = 2147483647;
  PlayChartBuilder b(120, 4);
  // Start plus length does not fit in int32_t for these events, so a plain 32-bit end bit would
  // come out negative and the span would vanish.
  b.chart().lane_angle[0][0] = {{200, kLongest, 30.0f, 1.0f}};
  // The second event waits for the first to end, which lies far beyond the chart, so its +50 is
  // not reached.
  b.chart().lane_alpha[1][5] = {{300, kLongest, -100.0f, 2.0f}, {600, 10, 50.0f, 1.0f}};
  b.chart().texts = {{400, kLongest, 7}};
  b.chart().partial_auto = {{500, kLongest, 0}};
  const PlayChart c = b.Build();
  Timeline t = BuildTimeline(c, {});
  const size_t last = static_cast<size_t>(c.total_bits - 1);
  EXPECT_NEAR(t.bit_arr_lane_alpha[1][5][last], 255.0f, 1e-3f);
  // The lane has turned by a tiny but real part of its 30 degrees, about 30 x 759 / 2147483647.
  // Zero would mean the span was dropped, and a large angle that its length was cut to fit the
  // chart.
  EXPECT_GT(t.bit_arr_lane_angle[0][0][last], 0.0f);
  EXPECT_LT(t.bit_arr_lane_angle[0][0][last], 0.01f);
  EXPECT_EQ(t.bit_arr_text_event_index[last], 7);
  EXPECT_EQ(t.bit_arr_text_event_index[399], 0);
  EXPECT_TRUE(t.bit_arr_partial_auto[last]);
}

// Only what a chart moves gets a value per bit; the rest reads one value everywhere.
TEST(Timeline, OnlyWhatMovesHasAValuePerBit) {
  PlayChartBuilder plain(120, 4);
  Timeline t = BuildTimeline(plain.Build(), {});
  for (int j = 0; j < 2; ++j) {
    EXPECT_FALSE(t.bit_arr_guidehand_pos[j].varies());
    EXPECT_FALSE(t.bit_arr_guidehand_size[j].varies());
    for (int l = 0; l < 6; ++l) {
      EXPECT_FALSE(t.bit_arr_lane_angle[j][l].varies());
      EXPECT_FALSE(t.bit_arr_lane_alpha[j][l].varies());
    }
  }
  EXPECT_FALSE(t.bit_arr_text_event_index.varies());
  EXPECT_FALSE(t.bit_arr_partial_auto.varies());
  EXPECT_TRUE(t.bge_offset.empty());
  // The offset table is empty here, so the lookup must answer with an empty list without indexing
  // into it.
  EXPECT_TRUE(t.BackgroundEffectsAt(300).empty());
  // The default parameters have to give the same tilt as a lane angle setting of 43.
  EXPECT_FLOAT_EQ(t.bit_arr_lane_angle[0][5][700], Cons::OptimizedLaneAngle(45.0f, 43));
  EXPECT_FLOAT_EQ(t.bit_arr_lane_alpha[1][3][700], 255.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_guidehand_pos[0][700], -1400.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_guidehand_pos[1][700], 1400.0f);

  PlayChartBuilder one(120, 4);
  one.chart().lane_alpha[1][2] = {{200, 48, -100.0f, 1.0f}};
  // Size and position of one guide hand are stored apart: an event on the size must not make the
  // position vary.
  one.chart().guide_hand_size[1] = {{200, 40, 1.0f, 0.7f}};
  Timeline u = BuildTimeline(one.Build(), {});
  EXPECT_TRUE(u.bit_arr_lane_alpha[1][2].varies());
  EXPECT_FLOAT_EQ(u.bit_arr_lane_alpha[1][2][248], 155.0f);
  EXPECT_FALSE(u.bit_arr_lane_alpha[0][2].varies());
  EXPECT_TRUE(u.bit_arr_guidehand_size[1].varies());
  EXPECT_FALSE(u.bit_arr_guidehand_pos[1].varies());
  // Full auto-play marks every bit without an array.
  TimelineParams full;
  full.full_auto = true;
  Timeline a = BuildTimeline(plain.Build(), full);
  EXPECT_FALSE(a.bit_arr_partial_auto.varies());
  EXPECT_TRUE(a.bit_arr_partial_auto[500]);
}

TEST(Timeline, GuideHandsFollowTheirChain) {
  PlayChartBuilder b(120, 4);
  // Each entry holds start bit, length, and the values at its start and end. An entry of length -1
  // closes the chain, and after its bit both position and size drop to 0.
  b.chart().guide_hand_pos[0] = {{200, 40, 1, 3}, {240, -1, 3, 3}};
  b.chart().guide_hand_size[0] = {{200, 40, 1.0f, 0.7f}, {240, -1, 0.7f, 0.7f}};
  b.chart().guide_hand_pos[1] = {{300, -1, 5, 5}};  // a chain of one never shows
  Timeline t = BuildTimeline(b.Build(), {});
  const auto& lp = t.bit_arr_guidehand_pos[0];
  const auto& ls = t.bit_arr_guidehand_size[0];
  EXPECT_FLOAT_EQ(lp[199], -1400.0f);
  // Bit 200 still holds the resting place, not the first lane's -716; the move shows only after
  // the chain's first bit.
  EXPECT_FLOAT_EQ(lp[200], -1400.0f);
  EXPECT_FLOAT_EQ(lp[220], (-716.0f + -36.0f) / 2);  // halfway from lane 0 - 36 to lane 2 - 36
  EXPECT_FLOAT_EQ(lp[240], -36.0f);
  EXPECT_FLOAT_EQ(lp[241], 0.0f);
  // A quarter of the way, 10 of 40 bits: 1.0 - 0.3 x 0.25 = 0.925.
  EXPECT_FLOAT_EQ(ls[210], 1.0f + (0.7f - 1.0f) * 0.25f);
  EXPECT_FLOAT_EQ(ls[240], 0.7f);
  EXPECT_FLOAT_EQ(ls[241], 0.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_guidehand_pos[1][298], 1400.0f);
  // The lone closing entry at 300 takes effect one bit early: 298 is the last bit at rest and 299
  // is already 0.
  EXPECT_FLOAT_EQ(t.bit_arr_guidehand_pos[1][299], 0.0f);
  EXPECT_FLOAT_EQ(t.bit_arr_guidehand_pos[1][500], 0.0f);
}

TEST(Timeline, TextsAutoAndEffects) {
  PlayChartBuilder b(120, 4);
  // A text of length -1 does not show at all. The other covers bits 300 to 395, its end at 300 +
  // 96 = 396 being excluded; auto-play spans follow the same two rules.
  b.chart().texts = {{200, -1, 3}, {300, 96, 4}};
  b.chart().partial_auto = {{400, 10, 0}, {500, -1, 0}};
  // Six effects on one bit and an index past the packing radix.
  b.chart().background_effects = {{250, 1}, {250, 11}, {250, 12}, {250, 13}, {250, 14}, {250, 15}, {260, 75}};
  Timeline t = BuildTimeline(b.Build(), {});
  EXPECT_EQ(t.bit_arr_text_event_index[250], 0);
  EXPECT_EQ(t.bit_arr_text_event_index[300], 4);
  EXPECT_EQ(t.bit_arr_text_event_index[395], 4);
  EXPECT_EQ(t.bit_arr_text_event_index[396], 0);
  EXPECT_FALSE(t.bit_arr_partial_auto[399]);
  EXPECT_TRUE(t.bit_arr_partial_auto[400]);
  EXPECT_TRUE(t.bit_arr_partial_auto[409]);
  EXPECT_FALSE(t.bit_arr_partial_auto[410]);
  EXPECT_FALSE(t.bit_arr_partial_auto[600]);
  auto six = t.BackgroundEffectsAt(250);
  ASSERT_EQ(six.size(), 6u);
  // Effects sharing a bit come back in chart order, none dropped or merged, and index 75 comes
  // back whole.
  EXPECT_EQ(six[0], 1);
  EXPECT_EQ(six[5], 15);
  ASSERT_EQ(t.BackgroundEffectsAt(260).size(), 1u);
  EXPECT_EQ(t.BackgroundEffectsAt(260)[0], 75);
  EXPECT_TRUE(t.BackgroundEffectsAt(251).empty());

  TimelineParams autop;
  autop.full_auto = true;
  Timeline all = BuildTimeline(b.Build(), autop);
  // Full auto-play overrides the chart's own spans, so bits outside 400 to 409 are marked as well.
  for (int k : {0, 1, 399, 700}) EXPECT_TRUE(all.bit_arr_partial_auto[k]);
}

}  // namespace
