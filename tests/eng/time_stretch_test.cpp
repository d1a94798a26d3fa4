// The practice stretch: what was at source second s is heard at (s - from) / speed, the pitch
// stays, and the length is the section's over the speed.
#include "platform/eng/time_stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace lx {
namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// Silence with a 5 ms burst of 1 kHz every half second from `first`.
AudioClip Clicks(double seconds, double first) {
  AudioClip c;
  c.rate = kRate;
  c.samples.assign(size_t(seconds * kRate) * 2, 0);
  for (double t = first; t < seconds; t += 0.5)
    for (int i = 0; i < 240; ++i) {
      const auto v = static_cast<int16_t>(16000 * std::sin(2 * kPi * 1000 * i / kRate));
      const size_t f = size_t(std::llround(t * kRate)) + size_t(i);
      if (f < c.samples.size() / 2) c.samples[2 * f] = c.samples[2 * f + 1] = v;
    }
  return c;
}

// Frames where the sound rises above a threshold after 200 ms of quiet (a stretch may repeat
// a burst within its join window).
std::vector<int64_t> Onsets(const AudioClip& c) {
  std::vector<int64_t> out;
  int64_t last = -100000;
  for (int64_t f = 0; f < c.Frames(); ++f)
    if (std::abs(c.samples[size_t(2 * f)]) > 3000) {
      if (f - last > kRate / 5) out.push_back(f);
      last = f;
    }
  return out;
}

// Zero crossings a second over one second from `from`, halved: the pitch of a steady tone.
double PitchAt(const AudioClip& c, int64_t from) {
  int crossings = 0;
  for (int64_t f = from + 1; f <= from + kRate && f < c.Frames(); ++f)
    if ((c.samples[size_t(2 * (f - 1))] < 0) != (c.samples[size_t(2 * f)] < 0)) ++crossings;
  return crossings / 2.0;
}

TEST(TimeStretch, ClicksLandAtTheirScaledTimeWithThePitchKept) {
  const AudioClip src = Clicks(12.0, 0.25);
  for (double speed : {0.5, 0.75, 1.0, 1.5}) {
    const double from = 2.0, to = 9.0;
    const ClipRef out = StretchSection(src, from, to, speed);
    EXPECT_NEAR(out->Length(), (to - from) / speed, 1.0 / kRate) << speed;
    const std::vector<int64_t> on = Onsets(*out);
    ASSERT_EQ(on.size(), 14u) << speed;  // 2.25, 2.75 ... 8.75
    double worst = 0;
    for (size_t i = 0; i < on.size(); ++i) {
      const double want = (2.25 + 0.5 * double(i) - from) / speed;
      worst = std::max(worst, std::abs(double(on[i]) / kRate - want));
    }
    // A burst may be shifted by the stretch's choice of where to join, never by more.
    EXPECT_LT(worst, 0.004) << speed << "x: a click " << worst * 1000 << " ms off its time";
    std::printf("%.2fx: clicks at most %.2f ms off\n", speed, worst * 1000);
  }
}

TEST(TimeStretch, APitchStaysWhateverTheSpeed) {
  AudioClip tone;
  tone.rate = kRate;
  for (int f = 0; f < 6 * kRate; ++f) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * kPi * 440.0 * f / kRate));
    tone.samples.push_back(v);
    tone.samples.push_back(v);
  }
  for (double speed : {0.5, 0.75, 1.5}) {
    const ClipRef out = StretchSection(tone, 1.0, 5.0, speed);
    EXPECT_NEAR(PitchAt(*out, kRate / 2), 440.0, 4.0) << speed;
  }
}

TEST(TimeStretch, ASectionBeforeTheMusicBeginsWithSilence) {
  const AudioClip src = Clicks(4.0, 0.0);
  const ClipRef out = StretchSection(src, -1.0, 2.0, 0.75);
  EXPECT_NEAR(out->Length(), 4.0, 1.0 / kRate);
  const std::vector<int64_t> on = Onsets(*out);
  ASSERT_FALSE(on.empty());
  EXPECT_NEAR(double(on[0]) / kRate, 1.0 / 0.75, 0.004);
  EXPECT_TRUE(StretchSection(src, 2.0, 1.0, 1.0)->samples.empty());
}

}  // namespace
}  // namespace lx
