// The play clock against the music the player hears. The music is a position code (each
// sample says which frame of the clip it is), so what the null sound card plays tells the
// clip position heard at any moment without asking the mixer.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "options/gameplay_options.h"
#include "options/system_options.h"
#include "test_support.h"

namespace lx {
namespace {

using test::PlayHarness;

constexpr int kRate = 48000;

// A clip whose frame p carries p + 1 in 28 bits (14 a channel), 0 being silence.
void WritePositionFlac(const std::filesystem::path& file, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(file.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const int64_t frames = static_cast<int64_t>(seconds * kRate);
  std::vector<short> block;
  for (int64_t p = 0; p < frames;) {
    block.clear();
    for (int i = 0; i < 65536 && p < frames; ++i, ++p) {
      const int64_t v = p + 1;
      block.push_back(static_cast<short>(v & 0x3FFF));
      block.push_back(static_cast<short>((v >> 14) & 0x3FFF));
    }
    sf_writef_short(f, block.data(), static_cast<sf_count_t>(block.size() / 2));
  }
  sf_close(f);
}

// What the null card played, as clip positions per output frame (-1: not the music).
struct HeardMusic {
  std::vector<int32_t> pos;
  void Add(const float* f, int n) {
    for (int i = 0; i < n; ++i) {
      const int l = static_cast<int>(std::lround(f[2 * i] * 32768.0f));
      const int r = static_cast<int>(std::lround(f[2 * i + 1] * 32768.0f));
      const int64_t v = (int64_t(r) << 14) | l;
      pos.push_back(v > 0 ? static_cast<int32_t>(v - 1) : -1);
    }
  }
  // The clip position heard at monotonic time t (seconds), or below 0 when the music is not
  // heard then, or stands (a pause) around it.
  double At(const PacedAudioDevice& d, double t) const {
    const double f = (t - d.StartTime()) * d.DeviceRate() - d.BufferFrames();
    const int64_t i = static_cast<int64_t>(std::floor(f));
    if (i < 1 || i + 1 >= static_cast<int64_t>(pos.size())) return -1;
    const int32_t a = pos[i], b = pos[i + 1], before = pos[i - 1];
    if (a < 0 || b != a + 1 || before != a - 1) return -1;
    return (a + (f - double(i))) / kRate;
  }
};

class PlayClock : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseFreshDataDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = test::TempDir("clock");
    // Key sounds would add to the position code.
    GamePlayOptions o;
    o.keysound_vol = 0;
    ASSERT_TRUE(o.SaveLocalGamePlayOptions());
  }
  void TearDown() override { Lx_PlayOp::autoplay_override.reset(); }
  std::vector<std::filesystem::path> Roots() const { return {dir_, test::Charts()}; }

  // A tap a bar at 120 BPM for `bars` bars, and position music a little longer.
  void WriteLong(const std::string& name, int bars) {
    std::string chart = "#TITLE Long\n#BPM 120\n#PLAYER 1\n";
    char line[32];
    for (int bar = 1; bar <= bars; ++bar) {
      std::snprintf(line, sizeof line, "#%03d1%d:0100\n", bar, 1 + bar % 5);
      chart += line;
    }
    std::ofstream(dir_ / (name + ".txt")) << chart;
    WritePositionFlac(dir_ / (name + ".flac"), 2.0 * bars + 6.0);
  }
  std::filesystem::path dir_;
};

// Largest |play clock - music heard| over the frames the music was heard moving, in seconds.
struct Gap {
  double worst = 0;
  int frames = 0;
  void Measure(PlayHarness& h, const HeardMusic& heard) {
    Lx_PlayOp* op = h.Op();
    if (!op || !op->audio_started() || op->stage() != Lx_PlayOp::Stage::Playing) return;
    // The clock starts at the frame after the lead-in ends.
    if (op->cur_music_runtime() == op->clock_start()) return;
    const double pos = heard.At(*h.host.Audio(), h.app.FrameInputTime());
    if (pos < 0) return;
    worst = std::max(worst, std::abs((op->cur_music_runtime() - op->clock_start()) - pos));
    ++frames;
  }
};

TEST_F(PlayClock, FollowsTheMusicHeardOnACardRunningOffRate) {
  WriteLong("long", 120);  // four minutes
  for (double ppm : {10000.0, -10000.0}) {
    HeardMusic heard;
    PlayHarness h(HeadlessOptions{.width = 48, .height = 27, .audio_ppm = ppm, .frame_jitter = 0.004, .seed = 3});
    h.host.SetAudioSink([&](const float* f, int n) { heard.Add(f, n); });
    h.Start(Roots(), "long", "long", true);
    Gap gap;
    for (int f = 0; f < 60 * 260 && h.app.scenes().ActiveName() != "Done"; ++f) {
      h.host.Step(h.app);
      gap.Measure(h, heard);
    }
    EXPECT_GT(gap.frames, 60 * 230) << ppm << " ppm";
    EXPECT_LE(gap.worst, 0.001) << ppm << " ppm: clock and music parted by " << gap.worst * 1000 << " ms";
    ASSERT_TRUE(h.outcome) << ppm << " ppm: the play did not end";
    EXPECT_EQ(h.outcome->clear_state, static_cast<int>(ClearState::Perfect)) << ppm << " ppm";
    std::printf("card %+.0f ppm off: clock and music at most %.3f ms apart over %d frames\n", ppm, gap.worst * 1000,
                gap.frames);
  }
}

TEST_F(PlayClock, TenPausesLeaveNoSlip) {
  WriteLong("paused", 40);
  HeardMusic heard;
  // A card buffer longer than a frame: the music comes back some frames after the resume.
  PlayHarness h(HeadlessOptions{.width = 48, .height = 27, .audio_buffer = 1024, .frame_jitter = 0.003, .seed = 5});
  h.host.SetAudioSink([&](const float* f, int n) { heard.Add(f, n); });
  h.Start(Roots(), "paused", "paused", true);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  Gap gap;
  auto run = [&](double seconds) {
    const double end = h.host.Now() + seconds;
    while (h.host.Now() < end && h.app.scenes().ActiveName() != "Done") {
      h.host.Step(h.app);
      gap.Measure(h, heard);
    }
  };
  run(1.3);
  for (int i = 0; i < 10; ++i) {
    op->OnClickPause();
    run(0.6 + 0.05 * i);  // pauses of different lengths land anywhere in a buffer
    op->OnClickResume();
    run(3.0 + 1.2);  // the countdown, then play
  }
  EXPECT_GT(gap.frames, 60 * 10);
  EXPECT_LE(gap.worst, 0.001) << "after ten pauses, clock and music parted by " << gap.worst * 1000 << " ms";
  std::printf("ten pauses: clock and music at most %.3f ms apart\n", gap.worst * 1000);
}

// The sound reaching the player late (the system's audio offset, and a song's own offset)
// moves the clock back by that much; the display's lag moves only where notes are drawn.
TEST_F(PlayClock, OffsetsMoveTheClockAndThePictureEachItsOwnWay) {
  WriteLong("offsets", 8);
  SystemOptions sys;
  sys.LoadFromPlayerPrefs();
  sys.audio_offset_ms = 20;
  sys.visual_offset_ms = 30;
  ASSERT_TRUE(sys.SaveToPlayerPrefs());
  HeardMusic heard;
  PlayHarness h(HeadlessOptions{.width = 48, .height = 27});
  h.host.SetAudioSink([&](const float* f, int n) { heard.Add(f, n); });
  h.Start(Roots(), "offsets", "offsets", true, GaugeType::DefaultGauge, false, 15);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  h.host.RunFrames(h.app, 120);
  const double pos = heard.At(*h.host.Audio(), h.app.FrameInputTime());
  ASSERT_GT(pos, 1.0);
  const double clock = op->cur_music_runtime() - op->clock_start();
  EXPECT_NEAR(clock - pos, -0.035, 0.001) << "20 ms of the device and 15 ms of the song";
  EXPECT_NEAR(op->core()->show_clock() - op->cur_music_runtime(), 0.030, 0.001) << "drawn for the display's lag";
}

// Keys pressed at known offsets from the notes as heard, at frame rates where a frame is
// longer than the whole best-Perfect window, with uneven frames: every press gets the
// judgment of its own offset.
TEST_F(PlayClock, PressesAreJudgedAtTheirOwnTimeAtAnyFrameRate) {
  struct Press {
    double offset;  // seconds after the note as heard
    int code;       // the judgment code it must get (0: best Perfect either way)
  };
  const Press presses[] = {{0.0, 0}, {0.010, 9}, {-0.010, 1}, {0.030, 9}, {-0.030, 1}, {0.040, 10}, {-0.040, 2}};
  const int n = static_cast<int>(std::size(presses));
  std::string chart = "#BPM 120\n#PLAYER 1\n";
  for (int i = 0; i < n; ++i) chart += "#" + std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1) + "13:01\n";
  std::ofstream(dir_ / "offsets.txt") << chart;
  test::WriteSilentWav(dir_ / "offsets.wav", 2.0 * n + 6);
  for (int fps : {30, 60, 144}) {
    PlayHarness h(HeadlessOptions{.width = 48, .height = 27, .frame_time = 1.0 / fps, .frame_jitter = 0.3 / fps,
                                  .seed = static_cast<uint64_t>(fps)});
    h.Start(Roots(), "offsets", "offsets", false);
    h.RunUntilStage(Lx_PlayOp::Stage::Playing);
    Lx_PlayOp* op = h.Op();
    ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing) << fps;
    // Note i is heard when the clip reaches its time past the clock's start.
    const PacedAudioDevice& card = *h.host.Audio();
    const double f0 = std::nearbyint(op->track_start_time() * kRate);
    const auto& notes = op->core()->notes().n_all;
    ASSERT_EQ(static_cast<int>(notes.size()), n);
    for (int i = 0; i < n; ++i) {
      const double note = op->core()->timeline().bit_arr_music_runtime[notes[i].bit];
      const double heard = card.StartTime() + (f0 + (note - op->clock_start()) * kRate + card.BufferFrames()) / card.DeviceRate();
      h.host.Press(heard + presses[i].offset, Key::Space, 0.05);
    }
    h.RunWhile([&] { return h.Op() == op && !op->core()->decided(); }, 2.0 * n + 6);
    const std::vector<JudgmentEvent>& judged = op->judged();
    ASSERT_EQ(static_cast<int>(judged.size()), n) << fps << " fps";
    for (const JudgmentEvent& j : judged) {
      int i = 0;
      while (i < n && notes[i].n_index != j.note) ++i;
      ASSERT_LT(i, n);
      if (presses[i].code == 0)
        EXPECT_EQ(j.code & 7, 1) << fps << " fps, offset " << presses[i].offset << ": code " << j.code;
      else
        EXPECT_EQ(j.code, presses[i].code) << fps << " fps, offset " << presses[i].offset;
    }
  }
}

}  // namespace
}  // namespace lx
