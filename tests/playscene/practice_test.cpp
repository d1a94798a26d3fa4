// A practice loop on the null sound card: every note's key sound is heard at its scaled time
// in every loop, and the play hands nothing back (no record).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "options/gameplay_options.h"
#include "test_support.h"

namespace lx {
namespace {

using test::PlayHarness;

constexpr int kPracticeCardRate = 48000;

// Frames where the sound rises above `thr` after 0.1 s below it.
std::vector<int64_t> RisesAfterQuiet(const std::vector<float>& x, float thr) {
  std::vector<int64_t> out;
  int64_t last = -kPracticeCardRate;
  for (int64_t i = 0; i < int64_t(x.size()); ++i)
    if (std::abs(x[size_t(i)]) > thr) {
      if (i - last > kPracticeCardRate / 10) out.push_back(i);
      last = i;
    }
  return out;
}

TEST(Practice, ALoopAtThreeQuartersSpeedKeepsEveryNoteOnItsScaledTimeAndWritesNoRecord) {
  test::UseFreshDataDir("practice");
  const auto dir = test::TempDir("practice");
  // A tap every beat at 120 BPM in bars 1 to 4; the practice takes bars 2 and 3.
  std::string chart = "#TITLE Practice\n#BPM 120\n#PLAYER 1\n";
  for (int bar = 1; bar <= 4; ++bar) chart += "#00" + std::to_string(bar) + "1" + std::to_string(1 + bar % 5) + ":01010101\n";
  std::ofstream(dir / "practice.txt") << chart;
  test::WriteSilentWav(dir / "practice.wav", 14.0);  // only the key sounds are heard

  std::vector<float> heard;
  PlayHarness h(HeadlessOptions{.width = 48, .height = 27, .frame_jitter = 0.004, .seed = 23});
  h.host.SetAudioSink([&](const float* f, int n) {
    for (int i = 0; i < n; ++i) heard.push_back(f[2 * i]);
  });
  h.Start({dir, test::Charts()}, "practice", "practice", true);
  // The request the play reads, with the practice range.
  const auto read = Lx_PlayOp::hand_off.read;
  Lx_PlayOp::hand_off.read = [read] {
    PlayRequest r = read();
    r.practice = PracticeRange{2, 3, 0.75f};
    return r;
  };
  h.app.scenes().Load(Lx_PlayOp::kSceneName);
  h.host.Step(h.app);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  ASSERT_TRUE(op->practicing());
  ASSERT_TRUE(op->keysounds_loaded());
  ASSERT_EQ(op->core()->notes().n_all.size(), 8u) << "the notes of bars 2 and 3 only";

  // Where each loop's music began on the card.
  // And the play clock against the music heard: the loop's clip at three quarters speed from
  // the lead-in before bar 2 (its first note).
  const double first_bar = op->core()->timeline().bit_arr_music_runtime[size_t(op->core()->notes().n_all[0].bit)];
  const double clip_length = (op->practice_section().to_clock - (first_bar - 1.5)) / 0.75;
  const PacedAudioDevice& card = *h.host.Audio();
  std::map<int, double> loop_start;
  double clock_gap = 0;
  int frames = 0;
  while (h.Op() == op && op->practice_loop() < 10) {
    loop_start.emplace(op->practice_loop(), op->track_start_time());
    h.host.Step(h.app);
    const double t = h.app.FrameInputTime();
    const double heard = (t - card.StartTime()) * card.DeviceRate() - card.BufferFrames();
    const double clip = (heard - std::nearbyint(op->track_start_time() * kPracticeCardRate)) / kPracticeCardRate;
    if (clip < 0.1 || clip > clip_length - 0.1 || op->stage() != Lx_PlayOp::Stage::Playing) continue;
    clock_gap = std::max(clock_gap, std::abs(op->cur_music_runtime() - (first_bar - 1.5 + 0.75 * clip)));
    ++frames;
  }
  EXPECT_GT(frames, 60 * 50);
  EXPECT_LE(clock_gap, 0.001) << "the clock " << clock_gap * 1000 << " ms from the music heard";
  ASSERT_EQ(op->practice_loop(), 10) << "ten loops played";
  EXPECT_FALSE(h.outcome) << "a practice hands back no outcome";
  EXPECT_EQ(h.app.scenes().ActiveName(), Lx_PlayOp::kSceneName);

  // The key sound's own rise from its first frame.
  GamePlayOptions o;
  const ClipRef key = h.app.resources().Clip(KeySoundResourcePath(o.keysound_type));
  ASSERT_TRUE(key);
  std::vector<float> key_left;
  float key_peak = 0;
  for (int64_t f = 0; f < key->Frames(); ++f) {
    key_left.push_back(key->samples[size_t(2 * f)] / 32768.0f);
    key_peak = std::max(key_peak, std::abs(key_left.back()));
  }
  const std::vector<int64_t> key_rise = RisesAfterQuiet(key_left, 0.2f * key_peak);
  ASSERT_FALSE(key_rise.empty());
  float peak = 0;
  for (float v : heard) peak = std::max(peak, std::abs(v));
  const std::vector<int64_t> rises = RisesAfterQuiet(heard, 0.2f * peak);

  // Note i (a beat apart, from bar 2's first) of loop k is due at the loop's first frame, the
  // lead-in and then i beats of music at three quarters speed.
  double worst = 0;
  int found = 0;
  for (int k = 0; k < 10; ++k) {
    const double f0 = std::nearbyint(loop_start.at(k) * kPracticeCardRate);
    for (int i = 0; i < 8; ++i) {
      const double clip_seconds = PracticeRange::kLeadIn + 0.5 * i / 0.75;
      const double want = f0 + clip_seconds * kPracticeCardRate + double(key_rise[0]);
      int64_t best = -1;
      for (int64_t r : rises)
        if (std::abs(double(r) - want) < 0.05 * kPracticeCardRate) best = r;
      ASSERT_GE(best, 0) << "loop " << k << ": no key sound near note " << i;
      worst = std::max(worst, std::abs(double(best) - want) / kPracticeCardRate);
      ++found;
    }
  }
  EXPECT_EQ(found, 80);
  EXPECT_LE(worst, 0.001) << "a note's key sound " << worst * 1000 << " ms off its scaled time";
  std::printf("practice at 75 %%: 80 notes over ten loops, at most %.3f ms off their scaled time; the clock at most"
              " %.3f ms from the music over %d frames\n", worst * 1000, clock_gap * 1000, frames);

  // Every note of every loop was judged, and leaving hands nothing back either.
  EXPECT_EQ(op->judged().size(), 80u);
  op->SkipOrQuitGame();
  h.host.RunFrames(h.app, 5);
  EXPECT_EQ(h.app.scenes().ActiveName(), "Quit");
  EXPECT_FALSE(h.outcome);
}

}  // namespace
}  // namespace lx
