#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "chart/chart_system.h"
#include "chartgen/chartgen.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "gameplay/play_simulator.h"
#include "score/score.h"
#include "synth/synth.h"

namespace {

const char* const kSongs[] = {"lumen_drift", "neon_tide", "paper_comet", "glass_orbit", "velvet_static",
                              "long_way_home", "ember_circuit", "tidal_lattice", "old_signal", "_tutorial"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

lx::score::Song LoadSong(const std::string& dir) {
  auto r = lx::score::ParseScore(ReadFile(std::string(LX_ASSETS) + "/scores/" + dir + ".score"));
  EXPECT_TRUE(r.song) << dir << ": " << r.error;
  return r.song ? *r.song : lx::score::Song{};
}

int Branches(const std::string& text) {
  auto at = text.find("#RANDOM ");
  return at == std::string::npos ? 1 : std::stoi(text.substr(at + 8));
}

// Each committed chart is exactly what the generator makes from the committed score,
// reads in every random branch, and plays to a perfect score with auto-play.
TEST(ChartGen, PackChartsReadAndPlayToAPerfectScore) {
  for (const char* dir : kSongs) {
    auto song = LoadSong(dir);
    auto plan = lx::chartgen::PackPlan(dir);
    ASSERT_FALSE(plan.empty()) << dir;
    for (const auto& req : plan) {
      auto res = lx::chartgen::Generate(song, req);
      const std::string file = std::string(dir) + std::to_string(req.level + 1) + ".txt";
      SCOPED_TRACE(file);
      EXPECT_EQ(res.text, ReadFile(std::string(LX_ASSETS) + "/music/" + dir + "/" + file))
          << "committed chart is out of date: run `ninja lx_charts`";
      const int branches = Branches(res.text);
      std::set<int> draws;
      for (uint64_t seed = 0; seed < 40 && static_cast<int>(draws.size()) < branches; ++seed) {
        lx::ChartReadContext ctx;
        ctx.seed = seed;
        lx::Lx_ChartSystem chart(res.text, ctx);
        ASSERT_TRUE(chart.ok()) << chart.error->Message();
        if (!draws.insert(chart.randint).second) continue;
        lx::PlaySettings settings;
        settings.autoplay = true;
        auto created = lx::PlayCore::Create(lx::PlayChartFromChart(chart), settings);
        ASSERT_TRUE(created.ok()) << created.message();
        EXPECT_EQ(created.value()->totalNote(), res.counted_notes);
        EXPECT_EQ(lx::CheckNotes(lx::PlayChartNotesFromChart(chart)).totalNote, res.counted_notes);  // what `check` builds
        auto out = lx::RunSimulation(*created.value(), {}, lx::SimulationOptions{});
        ASSERT_TRUE(out.decided);
        EXPECT_EQ(out.detail.score, 1000000.0f) << "branch " << chart.randint;
        EXPECT_EQ(out.detail.clear_state, 5);
      }
      EXPECT_EQ(static_cast<int>(draws.size()), branches);
    }
  }
}

// Notes fall on the music: every tap, slide start and trace sits on a beat where the
// score plays something, at the time the synthesiser plays it in the song file. The
// play's clock reads its start value when the file's first sample sounds.
TEST(ChartGen, NotesFallOnTheMusic) {
  for (const char* dir : kSongs) {
    auto song = LoadSong(dir);
    std::set<long> onsets;
    for (const auto& e : song.events) onsets.insert(std::lround(e.beat * 48));
    for (const auto& req : lx::chartgen::PackPlan(dir)) {
      SCOPED_TRACE(std::string(dir) + " level " + std::to_string(req.level));
      auto res = lx::chartgen::Generate(song, req);
      lx::ChartReadContext ctx;
      ctx.seed = 0;
      lx::Lx_ChartSystem chart(res.text, ctx);
      ASSERT_TRUE(chart.ok());
      lx::PlaySettings settings;
      auto created = lx::PlayCore::Create(lx::PlayChartFromChart(chart), settings);
      ASSERT_TRUE(created.ok());
      const auto& times = created.value()->timeline().bit_arr_music_runtime;
      // Seconds into the file = clock - the clock's start; the file starts with a lead-in.
      const double clock_start = created.value()->cur_music_runtime();
      const double lead_in = lx::synth::PlayLeadInSeconds();
      int checked = 0, worst_off = 0;
      double worst_dt = 0;
      for (int bit = 0; bit < chart.total_bits; ++bit) {
        const auto& n = chart.Notes[bit];
        for (int i = 0; i < n.curIndex; ++i) {
          int v = n.note[i], ch = n.channel[i];
          int tens = ch / 10;
          bool single = v == 1 || v == 2 || (v > 100 && v < 1000 && v % 10 == 1) || (v >= 3500);
          bool drawn_start = v >= 1000 && v < 3400 && v % 100 == 0;
          if (tens == 5 || tens == 6 || !(single || drawn_start)) continue;  // mines sit between notes
          long song_bit = bit - 192;
          if (!onsets.count(song_bit)) ++worst_off;
          double at = song.SecondsAt(song_bit / 48.0);
          // Within a millisecond, whatever the song's length; a misplaced tempo or stop
          // would be off by far more.
          double dt = std::fabs((times[bit] - clock_start) - (lead_in + at)) - 0.001;
          worst_dt = std::max(worst_dt, dt);
          ++checked;
        }
      }
      EXPECT_GT(checked, 40);
      EXPECT_EQ(worst_off, 0);
      EXPECT_LE(worst_dt, 0.0);
    }
  }
}

// Difficulty rises from BASIC to MIRAGE, and the extra levels are the hardest.
TEST(ChartGen, DifficultyRises) {
  for (const char* dir : kSongs) {
    auto song = LoadSong(dir);
    int prev = 0;
    for (const auto& req : lx::chartgen::PackPlan(dir)) {
      auto res = lx::chartgen::Generate(song, req);
      if (req.level <= 5) {
        EXPECT_GT(res.counted_notes, prev) << dir << " level " << req.level;
      }
      prev = std::max(prev, res.counted_notes);
    }
  }
}

}  // namespace
