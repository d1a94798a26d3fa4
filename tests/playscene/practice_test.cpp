// Practice loops on the null sound card: every note's key sound is heard at its scaled time in
// every loop, the clock follows the stretched music, and the play hands nothing back (no record).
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

// A tap every beat at 120 BPM in chart bars 1 to 4 (bar 0 is empty); each case practises some
// bars at a speed for some loops: the key sounds (auto-play) must fall on the scaled beats and
// the clock must follow the stretched music, and no outcome is ever handed back.
TEST(Practice, LoopsKeepEveryNoteOnItsScaledTimeAndWriteNoRecord) {
  struct Case {
    PracticeRange range;
    int loops;
    int notes;
    double first_note;  // music seconds from the range's first bar to its first note
  };
  const Case cases[] = {
      {{2, 3, 0.75f}, 10, 8, 0.0},
      // The lead-in reaches back before the music starts: it begins with silence.
      {{0, 1, 1.5f}, 3, 4, 2.0},
      {{4, 4, 0.5f}, 2, 4, 0.0},
  };
  test::UseFreshDataDir("practice");
  const auto dir = test::TempDir("practice");
  std::string chart = "#TITLE Practice\n#BPM 120\n#PLAYER 1\n";
  for (int bar = 1; bar <= 4; ++bar) chart += "#00" + std::to_string(bar) + "1" + std::to_string(1 + bar % 5) + ":01010101\n";
  std::ofstream(dir / "practice.txt") << chart;
  test::WriteSilentWav(dir / "practice.wav", 14.0);  // only the key sounds are heard

  for (const Case& c : cases) {
    const double speed = c.range.speed;
    SCOPED_TRACE(::testing::Message() << "bars " << c.range.first_bar << "-" << c.range.last_bar << " at " << speed);
    std::vector<float> heard;
    PlayHarness h(HeadlessOptions{.width = 48, .height = 27, .frame_jitter = 0.004, .seed = 23});
    h.host.SetAudioSink([&](const float* f, int n) {
      for (int i = 0; i < n; ++i) heard.push_back(f[2 * i]);
    });
    h.Start({dir, test::Charts()}, "practice", "practice", true);
    // The request the play reads, with the practice range.
    const auto read = Lx_PlayOp::hand_off.read;
    Lx_PlayOp::hand_off.read = [read, c] {
      PlayRequest r = read();
      r.practice = c.range;
      return r;
    };
    int recordings = 0;
    Lx_PlayOp::hand_off.write_recording = [&](std::shared_ptr<const PlayRecording>) { ++recordings; };
    h.app.scenes().Load(Lx_PlayOp::kSceneName);
    h.host.Step(h.app);
    h.RunUntilStage(Lx_PlayOp::Stage::Playing);
    Lx_PlayOp* op = h.Op();
    ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
    ASSERT_TRUE(op->practicing());
    ASSERT_TRUE(op->keysounds_loaded());
    ASSERT_EQ(int(op->core()->notes().n_all.size()), c.notes) << "the notes of the range only";

    // The play clock against the music heard: the loop's clip at the speed from the lead-in
    // before the range's first bar.
    const double first_bar =
        op->core()->timeline().bit_arr_music_runtime[size_t(op->core()->notes().n_all[0].bit)] - c.first_note;
    const double loop_start_clock = first_bar - PracticeRange::kLeadIn * speed;
    const double clip_length = (op->practice_section().to_clock - loop_start_clock) / speed;
    const PacedAudioDevice& card = *h.host.Audio();
    std::map<int, double> loop_start;  // where each loop's music began on the card
    double clock_gap = 0;
    int frames = 0;
    while (h.Op() == op && op->practice_loop() < c.loops) {
      loop_start.emplace(op->practice_loop(), op->track_start_time());
      h.host.Step(h.app);
      const double t = h.app.FrameInputTime();
      const double frame = (t - card.StartTime()) * card.DeviceRate() - card.BufferFrames();
      const double clip = (frame - std::nearbyint(op->track_start_time() * kPracticeCardRate)) / kPracticeCardRate;
      const double want = loop_start_clock + speed * clip;
      // Before the music's own start the clock stands at its start.
      if (clip < 0.1 || clip > clip_length - 0.1 || want < op->clock_start() + 0.05) continue;
      if (op->stage() != Lx_PlayOp::Stage::Playing) continue;
      clock_gap = std::max(clock_gap, std::abs(op->cur_music_runtime() - want));
      ++frames;
    }
    ASSERT_EQ(op->practice_loop(), c.loops);
    EXPECT_GT(frames, 60 * c.loops * 2);
    EXPECT_LE(clock_gap, 0.001) << "the clock " << clock_gap * 1000 << " ms from the music heard";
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

    // Note i (a beat apart) of loop k is due at the loop's first frame, the lead-in, and then
    // its music time from the first bar at the speed.
    double worst = 0;
    int found = 0;
    for (int k = 0; k < c.loops; ++k) {
      const double f0 = std::nearbyint(loop_start.at(k) * kPracticeCardRate);
      for (int i = 0; i < c.notes; ++i) {
        const double clip_seconds = PracticeRange::kLeadIn + (c.first_note + 0.5 * i) / speed;
        const double want = f0 + clip_seconds * kPracticeCardRate + double(key_rise[0]);
        int64_t best = -1;
        for (int64_t r : rises)
          if (std::abs(double(r) - want) < 0.05 * kPracticeCardRate) best = r;
        ASSERT_GE(best, 0) << "loop " << k << ": no key sound near note " << i;
        worst = std::max(worst, std::abs(double(best) - want) / kPracticeCardRate);
        ++found;
      }
    }
    EXPECT_EQ(found, c.loops * c.notes);
    EXPECT_LE(worst, 0.001) << "a note's key sound " << worst * 1000 << " ms off its scaled time";
    std::printf("practice at %.0f %%: %d notes over %d loops, at most %.3f ms off their scaled time; the clock at"
                " most %.3f ms from the music over %d frames\n",
                speed * 100, found, c.loops, worst * 1000, clock_gap * 1000, frames);

    // Every note of every loop was judged, and leaving hands nothing back either.
    EXPECT_EQ(int(op->judged().size()), c.loops * c.notes);
    op->SkipOrQuitGame();
    h.host.RunFrames(h.app, 5);
    EXPECT_EQ(h.app.scenes().ActiveName(), "Quit");
    EXPECT_FALSE(h.outcome);
    EXPECT_EQ(recordings, 0) << "a practice hands back no replay";
  }
}

}  // namespace
}  // namespace lx
