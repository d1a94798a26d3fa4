// Key sounds against the music as the player hears it. The auto-play of each pack song is
// played in the game with the song's music replaced by silence of its length, so what the
// null sound card plays is the key sounds alone; their onsets, in music time, are set
// against the beat onsets found in the song file itself (from the audio, not the score).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "onsets/onsets.h"
#include "options/gameplay_options.h"
#include "test_support.h"

namespace lx {
namespace {

using test::PlayHarness;

constexpr int kCardRate = 48000;

class PackKeySounds : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test::UseFreshDataDir(std::string("keysounds_") + GetParam());
    dir_ = test::TempDir(std::string("keysounds_") + GetParam());
  }
  void TearDown() override { Lx_PlayOp::autoplay_override.reset(); }
  std::filesystem::path dir_;
};

TEST_P(PackKeySounds, FallOnTheBeatsOfTheSong) {
  const std::string song = GetParam();
  std::string error;
  const auto music = onsets::LoadAudio(std::string(LX_MUSIC_DIR) + "/" + song + "/" + song + ".ogg", &error);
  ASSERT_TRUE(music) << error;
  const std::vector<double> beats = onsets::FindOnsets(music->mono, music->rate);
  test::WriteSilentWav(dir_ / "silence.wav", music->Seconds() + 1.0);

  std::vector<float> heard;  // mono, 48 kHz, from the card's first frame
  PlayHarness h(HeadlessOptions{.width = 32, .height = 18, .frame_jitter = 0.003, .seed = 11});
  h.host.SetAudioSink([&](const float* f, int n) {
    for (int i = 0; i < n; ++i) heard.push_back(0.5f * (f[2 * i] + f[2 * i + 1]));
  });
  h.Start({dir_, std::filesystem::path(LX_ASSETS) / "music" / song}, song + "1", "silence", true);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  ASSERT_TRUE(op->keysounds_loaded());
  h.RunWhile([&] { return h.Op() == op && !op->core()->decided(); }, music->Seconds() + 10);
  ASSERT_TRUE(op->core()->decided());

  // Onsets after the music's first frame, in music time.
  const double start = std::nearbyint(op->track_start_time() * kCardRate) / kCardRate;
  std::vector<double> keys;
  for (double t : onsets::FindOnsets(heard, kCardRate))
    if (t >= start) keys.push_back(t - start);
  ASSERT_GT(keys.size(), 20u);
  // Key sounds of notes on melody rather than on a hit find no beat near them.
  const auto m = onsets::Match(keys, beats, 0.010);
  ASSERT_GT(m.matched, keys.size() / 2) << m.matched << " of " << keys.size() << " key sounds near a beat";
  double sum = 0, sq = 0;
  int n = 0;
  for (double d : m.offsets)
    if (std::isfinite(d) && std::abs(d) <= 0.010) sum += d, sq += d * d, ++n;
  const double mean = sum / n, sd = std::sqrt(std::max(0.0, sq / n - mean * mean));
  // The offsets are beat minus key sound: positive when the key sound comes early.
  EXPECT_LE(std::abs(mean), 0.002) << song << ": key sounds " << -mean * 1000 << " ms from the beats on the whole";
  std::printf("%s: %d of %zu key sounds on a beat, %+.2f ms (sd %.2f ms)\n", song.c_str(), n, keys.size(), -mean * 1000,
              sd * 1000);
}

INSTANTIATE_TEST_SUITE_P(Pack, PackKeySounds,
                         ::testing::Values("lumen_drift", "neon_tide", "paper_comet", "glass_orbit", "velvet_static",
                                           "long_way_home", "ember_circuit", "tidal_lattice", "old_signal",
                                           "_tutorial"),
                         [](const auto& info) {
                           std::string s = info.param;
                           return s[0] == '_' ? s.substr(1) : s;
                         });

}  // namespace
}  // namespace lx
