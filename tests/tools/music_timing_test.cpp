// The notes of every pack chart against the music as the player hears it: onsets found
// in the rendered song files, not the score's own clock.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

#include "chart/chart_system.h"
#include "chartgen/chartgen.h"
#include "gameplay/note_rules.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "onsets/onsets.h"
#include "score/score.h"

namespace {

std::string ReadChartText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A pad starting at 0.1 s under short decaying hits at known times, some close together:
// the pad's own start and every hit, to a fraction of a millisecond.
TEST(Onsets, FindsHitsUnderASustainedSoundToAFractionOfAMillisecond) {
  const int rate = 44100;
  std::vector<float> x(static_cast<size_t>(rate * 3), 0.0f);
  for (size_t i = static_cast<size_t>(0.1 * rate); i < x.size(); ++i)
    x[i] = 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 110.0 * i / rate));
  const std::vector<double> hits = {0.25, 0.5, 0.61, 1.0, 1.3333, 2.0, 2.07};
  for (double t : hits) {
    const auto at = static_cast<size_t>(std::llround(t * rate));
    for (size_t i = 0; i < 3000 && at + i < x.size(); ++i)
      x[at + i] += 0.5f * static_cast<float>(std::exp(-static_cast<double>(i) / 400.0) *
                                             std::sin(2 * std::numbers::pi * 1800.0 * i / rate + 0.3));
  }
  std::vector<double> starts = {0.1};
  starts.insert(starts.end(), hits.begin(), hits.end());
  const auto found = lx::onsets::FindOnsets(x, rate);
  ASSERT_EQ(found.size(), starts.size()) << testing::PrintToString(found);
  const auto m = lx::onsets::Match(starts, found, 0.0005);
  EXPECT_EQ(m.matched, starts.size());
  // A quiet stretch finds nothing, and a time far from any onset does not match.
  EXPECT_TRUE(lx::onsets::FindOnsets(std::vector<float>(rate, 0.0f), rate).empty());
  const std::vector<double> off = {1.6};
  EXPECT_EQ(lx::onsets::Match(off, found, 0.002).matched, 0u);
}

TEST(Onsets, AFileThatDoesNotDecodeIsAnError) {
  const std::string path = testing::TempDir() + "/not_audio.ogg";
  std::ofstream(path) << "OggS but nothing after it";
  std::string error;
  EXPECT_FALSE(lx::onsets::LoadAudio(path, &error));
  EXPECT_FALSE(error.empty());
}

// The settings preview's loop is one round of eight seconds whose beats fall where the
// preview's clock puts the calibration notes (bit b at b / 96 - 1.833 s of the file, the
// clock's start), and the quick sync count hits at 3, 5, 7 and 9 seconds.
TEST(SettingsPreviewMusic, LoopLengthAndBeatsMatchTheSampleChart) {
  std::string error;
  const std::string dir = std::string(LX_MUSIC_DIR) + "/../Audio/SettingsPreview/";
  const auto loop = lx::onsets::LoadAudio(dir + "PreviewLoop.ogg", &error);
  ASSERT_TRUE(loop) << error;
  EXPECT_EQ(loop->mono.size(), static_cast<size_t>(8 * loop->rate));
  lx::ChartReadContext ctx;
  ctx.seed = 0;
  lx::Lx_ChartSystem chart(ReadChartText(std::string(LX_ASSETS) + "/music/_settings_preview/_settings_preview.txt"), ctx);
  ASSERT_TRUE(chart.ok());
  std::vector<double> expected;
  for (int b = 192; b < 192 + 768; ++b)
    if (chart.Notes[size_t(b)].curIndex > 0) expected.push_back(b / 96.0 - 1.833);
  ASSERT_EQ(expected.size(), 16u);  // a tap on every beat of the four bars
  // The finder reads a kick under the bell a little late (up to 2.5 ms here); a loop cut a
  // frame off, or a lead-in missing, misses by far more.
  const auto m = lx::onsets::Match(expected, lx::onsets::FindOnsets(loop->mono, loop->rate), 0.003);
  EXPECT_EQ(m.matched, m.expected);
  EXPECT_LE(std::fabs(m.median_offset), 0.002) << m.median_offset * 1000 << " ms";

  const auto quick = lx::onsets::LoadAudio(dir + "QuickSync.ogg", &error);
  ASSERT_TRUE(quick) << error;
  const std::vector<double> refs = {3, 5, 7, 9};
  EXPECT_EQ(lx::onsets::Match(refs, lx::onsets::FindOnsets(quick->mono, quick->rate), 0.002).matched, 4u);
}

class SongTiming : public testing::TestWithParam<const char*> {};

// Every note the auto-play hits on a drum hit of the score, at the music time the play
// judges it (its clock minus the clock's start), against the onsets found in the song
// file. A dense mix hides some hits from the finder (a snare under a crash cymbal), so
// this asks for nearly all of them within 2 ms, and that the matched ones are neither
// late nor early on the whole. A file shifted by the lead-in matches almost none.
TEST_P(SongTiming, NotesLandOnOnsetsInTheSongFile) {
  const std::string dir = GetParam();
  std::string error;
  const auto audio = lx::onsets::LoadAudio(std::string(LX_MUSIC_DIR) + "/" + dir + "/" + dir + ".ogg", &error);
  ASSERT_TRUE(audio) << error;
  const auto onsets = lx::onsets::FindOnsets(audio->mono, audio->rate);
  const auto score = lx::score::ParseScore(ReadChartText(std::string(LX_ASSETS) + "/scores/" + dir + ".score"));
  ASSERT_TRUE(score.song) << score.error;
  std::set<long> drum_hits;  // in 48ths of a beat
  for (const auto& e : score.song->events)
    if (lx::score::IsDrum(e.track) && e.track != lx::score::Track::Ride && e.track != lx::score::Track::Crash)
      drum_hits.insert(std::lround(e.beat * 48));
  for (const auto& req : lx::chartgen::PackPlan(dir)) {
    const std::string file = dir + std::to_string(req.level + 1) + ".txt";
    SCOPED_TRACE(file);
    lx::ChartReadContext ctx;
    ctx.seed = 0;
    lx::Lx_ChartSystem chart(ReadChartText(std::string(LX_ASSETS) + "/music/" + dir + "/" + file), ctx);
    ASSERT_TRUE(chart.ok());
    lx::PlaySettings settings;
    settings.autoplay = true;
    auto created = lx::PlayCore::Create(lx::PlayChartFromChart(chart), settings);
    ASSERT_TRUE(created.ok()) << created.message();
    const auto& core = *created.value();
    const double clock_start = core.cur_music_runtime();
    std::vector<double> expected;
    for (const auto& n : core.notes().n_all) {
      const bool hit = n.n_kind == lx::kKindSingle || n.n_kind == lx::kKindTrace;
      // Bar 000 starts at bit 192, and a beat is 48 bits in every pack chart.
      if (!n.counted || !hit || n.n_type == lx::kTypeMine || !drum_hits.count(n.bit - 192)) continue;
      const double t = core.timeline().bit_arr_music_runtime[n.bit] - clock_start;
      if (expected.empty() || t > expected.back() + 1e-4) expected.push_back(t);
    }
    ASSERT_GT(expected.size(), 20u);
    const auto m = lx::onsets::Match(expected, onsets, 0.002);
    EXPECT_GE(static_cast<double>(m.matched), 0.85 * static_cast<double>(m.expected))
        << m.matched << " of " << m.expected << " notes have an onset within 2 ms";
    // The finder looks in steps of a quarter millisecond: on the whole, within two of them.
    const double step = lx::onsets::OnsetOptions{}.step_seconds;
    EXPECT_LE(std::lround(std::fabs(m.median_offset) / step), 2) << "median offset " << m.median_offset * 1000 << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Pack, SongTiming,
                         testing::Values("lumen_drift", "neon_tide", "paper_comet", "glass_orbit",
                                         "velvet_static", "long_way_home", "ember_circuit", "tidal_lattice",
                                         "old_signal", "_tutorial"),
                         [](const auto& info) {
                           std::string s = info.param;
                           return s[0] == '_' ? s.substr(1) : s;
                         });

}  // namespace
