#include <gtest/gtest.h>

#include <vector>

#include "frontend/menu_music.h"

namespace lx::frontend {
namespace {

TEST(MenuMusic, IntroThenAlternatingLoops) {
  AudioLoopScheduler s(8.0, 16.0);
  const auto intro = s.StartBgm(100.0);
  ASSERT_EQ(intro.size(), 1u);
  EXPECT_EQ(intro[0].source, MusicSource::A);
  EXPECT_EQ(intro[0].clip, MusicClip::Intro);
  EXPECT_EQ(intro[0].start_dsp, 100.0 + static_cast<double>(0.1f));
  EXPECT_NE(intro[0].start_dsp, 100.1);  // the widened single-precision constant

  std::optional<double> wait;
  EXPECT_TRUE(s.Poll(100.0, wait).empty());  // more than a second ahead: nothing yet
  ASSERT_TRUE(wait);
  EXPECT_NEAR(*wait, 7.1, 1e-6);

  const double intro_end = 100.0 + static_cast<double>(0.1f) + 8.0;
  auto first = s.Poll(intro_end - 1.0, wait);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (ScheduledClip{MusicSource::B, MusicClip::Loop, intro_end}));  // seamless
  auto second = s.Poll(intro_end + 15.0, wait);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], (ScheduledClip{MusicSource::A, MusicClip::Loop, intro_end + 16.0}));
}

TEST(MenuMusic, ShortLoopQueuesSeveralInOnePass) {
  AudioLoopScheduler s(0.0, 0.3);
  s.StartBgm(0.0);
  std::optional<double> wait;
  const auto clips = s.Poll(0.0, wait);
  // Starts at 0.1, 0.4, 0.7 (plus the widening error of 0.1f); the next one, just past
  // 1.0, is already more than a second ahead.
  ASSERT_EQ(clips.size(), 3u);
  const MusicSource order[] = {MusicSource::B, MusicSource::A, MusicSource::B};
  for (size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(clips[i].source, order[i]) << i;
  EXPECT_GT(s.next_start_dsp() - 0.0, 1.0);
}

TEST(MenuMusic, ZeroLengthLoopIsSkippedNotSpun) {
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    AudioLoopScheduler s(5.0, bad);
    EXPECT_FALSE(s.loop_usable());
    EXPECT_EQ(s.StartBgm(0.0).size(), 1u);  // the intro still plays
    std::optional<double> wait = 1.0;
    EXPECT_TRUE(s.Poll(10.0, wait).empty());
    EXPECT_FALSE(wait);  // nothing left to wait for
  }
  // A tiny loop is bounded per pass.
  AudioLoopScheduler tiny(0.0, 1e-9);
  tiny.StartBgm(0.0);
  std::optional<double> wait;
  EXPECT_EQ(tiny.Poll(0.0, wait).size(), static_cast<size_t>(AudioLoopScheduler::kMaxClipsPerPass));
  EXPECT_EQ(*wait, 0.0);
}

TEST(MenuMusic, FadeWithAMissingSource) {
  MusicFadeOut f(1.0f, std::nullopt);
  f.Step(0.5f);
  EXPECT_FLOAT_EQ(*f.VolumeA(), 0.75f);
  EXPECT_FALSE(f.VolumeB());
  f.Step(0.5f);
  EXPECT_FALSE(f.Stopped());
  f.Step(0.016f);
  EXPECT_TRUE(f.Stopped());
  EXPECT_FLOAT_EQ(*f.VolumeA(), 0.0f);
}

}  // namespace
}  // namespace lx::frontend
