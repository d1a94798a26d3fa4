// Touches that play each pack chart perfectly, judged like a player's; and what counts as
// auto-played.
#include "gameplay/perfect_fingers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart/chart_system.h"
#include "gameplay/play_chart.h"

namespace {

using namespace lx;

// Frames of 1/fps seconds (every `stall`th one `long_frame` times as long, as under load).
GameRecordDetail PlayWithFingers(PlayCore& core, float fps, int stall = 0, float long_frame = 20.0f) {
  PerfectFingers fingers;
  std::vector<TouchEvent> events;
  core.SetAudioStarted(true);
  const float end = core.timeline().bit_arr_music_runtime.back() + 5.0f;
  float clock = core.cur_music_runtime();
  for (int frame = 1; !core.decided() && clock < end; ++frame) {
    const float from = clock;
    clock += (stall > 0 && frame % stall == 0 ? long_frame : 1.0f) / fps;
    events.clear();
    fingers.Events(core, from, clock, events);
    core.Step(FrameInput{clock, clock, events});
  }
  return core.Detail();
}

TEST(PerfectFingers, PlayEveryPackChartPerfectlyThroughTheTouchInput) {
  int charts = 0;
  for (const auto& dir : std::filesystem::directory_iterator(std::string(LX_SOURCE_DIR) + "/assets/music")) {
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      if (file.path().extension() != ".txt") continue;
      std::ifstream in(file.path());
      std::stringstream ss;
      ss << in.rdbuf();
      ChartReadContext ctx;
      ctx.seed = 0;
      const Lx_ChartSystem chart(ss.str(), ctx);
      ASSERT_TRUE(chart.ok()) << file.path();
      auto created = PlayCore::Create(PlayChartFromChart(chart), PlaySettings{});
      ASSERT_TRUE(created.ok()) << file.path();
      // A third of a second lost now and then: the touches keep to the notes' times all the same.
      const GameRecordDetail d = PlayWithFingers(*created.value(), 60, 7);
      // The tutorial plays some of its parts by itself: such a play counts as auto-played.
      EXPECT_EQ(created.value()->auto_played(), !created.value()->chart().partial_auto.empty()) << file.path();
      EXPECT_EQ(d.clear_state, 5) << file.path() << " score " << d.score << " miss " << d.acc_miss << " extra "
                                  << d.acc_extra_miss << " great " << d.acc_great << " good " << d.acc_good;
      ++charts;
    }
  }
  EXPECT_GT(charts, 40);
}

TEST(PerfectFingers, AutoPlayIsToldApartFromAPlayersPlay) {
  PlayChartBuilder b(120, 2);
  b.Note(192, 1, 11).Note(240, 1, 12).Note(288, 1, 13);
  PlaySettings touch;
  auto by_touch = PlayCore::Create(b.Build(), touch);
  ASSERT_TRUE(by_touch.ok());
  EXPECT_EQ(PlayWithFingers(*by_touch.value(), 60).clear_state, 5);
  EXPECT_FALSE(by_touch.value()->auto_played());
  PlaySettings full;
  full.autoplay = true;
  auto by_auto = PlayCore::Create(b.Build(), full);
  ASSERT_TRUE(by_auto.ok());
  EXPECT_EQ(PlayWithFingers(*by_auto.value(), 60).clear_state, 5);
  EXPECT_TRUE(by_auto.value()->auto_played());
  // One note in a partial auto-play part is enough.
  b.chart().partial_auto = {{230, 20, 0}};
  auto partly = PlayCore::Create(b.Build(), touch);
  ASSERT_TRUE(partly.ok());
  PlayWithFingers(*partly.value(), 60);
  EXPECT_TRUE(partly.value()->auto_played());
}

}  // namespace
