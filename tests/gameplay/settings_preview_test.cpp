#include "gameplay/settings_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "chart/chart_system.h"
#include "gameplay/sync_calibration.h"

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

TEST(PreviewLoopClock, GoesBackEightSecondsEachTimeItPassesTheLoop) {
  PreviewLoopClock c;
  c.Reset(0.0f);
  EXPECT_FLOAT_EQ(PreviewLoopClock::kLoopEnd, 10.0f);
  struct Row {
    double elapsed;
    float clock;
    int32_t round;
  };
  const Row rows[] = {{0.0, 1.833f, 0}, {0.167, 2.0f, 0}, {8.167, 10.0f, 0}, {8.2, 2.033f, 1},
                      {16.167, 10.0f, 1}, {16.2, 2.033f, 2}, {40.0, 9.833f, 4}};
  for (const Row& r : rows) {
    const auto at = c.At(r.elapsed);
    EXPECT_NEAR(at.clock, r.clock, 1e-4f) << r.elapsed;
    EXPECT_EQ(at.round, r.round) << r.elapsed;
  }
  // An offset of 30 ms starts the clock 30 ms further on, and the section's notes come sooner.
  c.Reset(0.03f);
  EXPECT_NEAR(c.At(0.0).clock, 1.863f, 1e-5f);
  EXPECT_NEAR(c.At(8.2).clock, 2.063f, 1e-4f);
}

// ---- the preview's play: the sample chart on the play core ----

PlayChart SampleChart() {
  std::ifstream in(std::string(LX_SOURCE_DIR) + "/assets/music/_settings_preview/_settings_preview.txt",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ChartReadContext ctx;
  ctx.seed = 0;
  const Lx_ChartSystem chart(text.str(), std::move(ctx));
  EXPECT_TRUE(chart.ok());
  return PlayChartFromChart(chart);
}

struct PreviewRig {
  std::unique_ptr<PreviewPlay> play;
  std::vector<JudgmentEvent> judged;
  std::vector<float> samples;
  double elapsed = 0;
  int32_t next_id = 1;

  explicit PreviewRig(PlayChart chart, PlaySettings s = {}) {
    auto made = PreviewPlay::Create(std::move(chart), s);
    EXPECT_TRUE(made.ok()) << made.message();
    play = made.take();
  }
  float LaneX(int lane) const {
    const auto& e = play->core().edge_x_pos();
    return (e[size_t(lane)] + e[size_t(lane) + 1]) / 2;
  }
  // Frames of 1/120 s up to `until`; each tap is a touch in its lane at its time, lifted 40 ms on.
  void Run(double until, std::vector<std::pair<double, int>> taps = {}) {
    std::vector<TouchEvent> changes;
    for (const auto& [t, lane] : taps) {
      const float x = LaneX(lane), y = play->core().settings().screen.h / 4.0f;
      changes.push_back({float(t), next_id, x, y, TouchPhase::Began});
      changes.push_back({float(t + 0.04), next_id++, x, y, TouchPhase::Ended});
    }
    std::sort(changes.begin(), changes.end(), [](auto& a, auto& b) { return a.clock < b.clock; });
    size_t k = 0;
    while (elapsed < until) {
      const double now = std::min(until, elapsed + 1.0 / 120);
      std::vector<TouchEvent> frame;
      while (k < changes.size() && changes[k].clock <= now) frame.push_back(changes[k++]);
      const PreviewPlay::Frame& f = play->Step(now, now, frame);
      judged.insert(judged.end(), f.judgments.begin(), f.judgments.end());
      const auto s = play->CalibrationSamples(f);
      samples.insert(samples.end(), s.begin(), s.end());
      elapsed = now;
    }
  }
};

TEST(PreviewPlay, CalibrationTapsAtAKnownOffsetGiveItBack) {
  // Taps 30 ms before each calibration note as the preview places it, with a jitter that
  // sums to nothing over eight taps and one wild tap 120 ms early that the rule must cut.
  constexpr float kEarly = 0.030f;
  const float jitter[8] = {0.008f, -0.008f, 0.005f, -0.005f, 0.002f, -0.002f, 0.007f, -0.007f};
  for (const float note_sync : {0.0f, 0.05f, -0.04f}) {
    PlaySettings s;
    s.note_sync = note_sync;
    PreviewRig rig(SampleChart(), s);
    ASSERT_TRUE(rig.play);
    const double start = 1.833 + double(note_sync);
    std::vector<std::pair<double, int>> taps;
    int i = 0;
    for (int round = 0; round < 3; ++round) {
      for (int beat = 0; beat < 16; ++beat, ++i) {
        const double note = 2.0 + 0.5 * beat;  // the middle lane on every beat of the loop
        const double off = (round == 1 && beat == 8) ? 0.12 : kEarly - jitter[i % 8];
        taps.push_back({note - start + 8.0 * round - off, 2});
      }
    }
    rig.Run(24.5, taps);
    SCOPED_TRACE(note_sync);
    // Every tap hit, each judged at its own time, not the frame's, in all three rounds.
    ASSERT_EQ(rig.samples.size(), 48u);
    for (size_t k = 0; k < rig.samples.size(); ++k) {
      const float want = k == 24 ? 0.12f : kEarly - jitter[k % 8];
      EXPECT_NEAR(rig.samples[k], want, 2e-4f) << k;
    }
    const auto r = GetRecommendedSync(rig.samples, note_sync);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kept, 47);
    EXPECT_NEAR(r->recommended_sync, kEarly + note_sync, 0.001f);
    // Only the combo is kept: no score, no gauge.
    EXPECT_EQ(rig.play->core().score().combo_cur, 48);
    EXPECT_EQ(rig.play->core().score().score, 0.0f);
  }
}

TEST(PreviewPlay, NotesNobodyPlaysLeaveAndMinesMissFromBeforeTheirTime) {
  // 3 s: a tap left alone; 4 s: a tap played; 5 s: a mine in lane 1.
  struct Row {
    double mine_touch;  // seconds after the mine's time (negative: before)
    bool missed;
  };
  const Row rows[] = {{-0.169, true}, {0.0, true}, {0.19, true}, {-0.18, false}, {0.25, false}};
  for (const Row& row : rows) {
    PlayChartBuilder b(120, 12);
    b.Note(288, 1, 11).Note(384, 1, 12).Note(480, 1, 52);
    PreviewRig rig(b.Build());
    ASSERT_TRUE(rig.play);
    const double start = 1.833;
    rig.Run(5.0 - start + row.mine_touch - 0.3, {{4.0 - start, 1}});
    ASSERT_EQ(rig.judged.size(), 1u) << "the unplayed note leaves without a judgment";
    EXPECT_EQ(rig.play->core().score().combo_cur, 1);
    rig.Run(7.0 - start, {{5.0 - start + row.mine_touch, 1}});
    EXPECT_EQ(rig.judged.size(), row.missed ? 2u : 1u) << row.mine_touch;
    EXPECT_EQ(rig.play->core().score().combo_cur, row.missed ? 0 : 1) << row.mine_touch;
    if (row.missed) {
      EXPECT_EQ(JudgmentOf(rig.judged[1].code), 7);
    }
  }
}

TEST(PreviewPlay, AnOptionChangeReplacesTheNotesWhereTheyStand) {
  PlaySettings s;
  s.optimized_accel = false;  // heights then follow the speed in proportion
  PreviewRig rig(SampleChart(), s);
  ASSERT_TRUE(rig.play);
  rig.Run(2.5, {{2.0 - 1.833, 2}});
  std::map<int32_t, float> before;
  for (const ActiveNoteView& v : rig.play->Step(rig.elapsed, rig.elapsed, {}).out->notes) before[v.note] = v.height;
  ASSERT_GT(before.size(), 3u);
  const float clock = rig.play->loop_clock();

  PlaySettings faster = rig.play->settings();
  faster.opt_note_speed *= 2;
  const Done rebuilt = rig.play->Rebuild(faster);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.message();
  EXPECT_FLOAT_EQ(rig.play->loop_clock(), clock);
  EXPECT_EQ(rig.play->core().score().combo_cur, 1) << "the combo goes on";
  const PreviewPlay::Frame& f = rig.play->Step(rig.elapsed, rig.elapsed, {});
  size_t moved = 0;
  for (const ActiveNoteView& v : f.out->notes) {
    auto it = before.find(v.note);
    if (it == before.end() || it->second < 10.0f) continue;
    EXPECT_NEAR(v.height, it->second * 2, std::abs(it->second) * 1e-3f) << v.note;
    ++moved;
  }
  EXPECT_GT(moved, 2u);
}

TEST(PreviewPlay, AnotherSectionBringsItsNotesWithTheClockGoingOn) {
  PreviewRig rig(SampleChart());
  ASSERT_TRUE(rig.play);
  rig.Run(3.0);
  const float clock = rig.play->loop_clock();
  for (int section = 1; section < kPreviewSections; ++section) {
    rig.play->SetSection(section);
    EXPECT_FLOAT_EQ(rig.play->loop_clock(), clock);
    const PreviewPlay::Frame& f = rig.play->Step(rig.elapsed, rig.elapsed, {});
    ASSERT_FALSE(f.out->notes.empty()) << section;
    for (const ActiveNoteView& v : f.out->notes) {
      const int32_t bit = rig.play->core().notes().n_all[size_t(v.note)].bit;
      EXPECT_GE(bit, PreviewSectionStartBit(section));
      EXPECT_LT(bit, PreviewSectionEndBit(section));
    }
  }
}

}  // namespace
