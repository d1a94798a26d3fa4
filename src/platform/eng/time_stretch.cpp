#include "platform/eng/time_stretch.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace lx {
namespace {

// Short sequences and a narrow seek window: a beat may move by the window at most, and a
// rhythm game hears that before it hears the rougher sound of short sequences.
void Configure(soundtouch::SoundTouch& st, int rate, double speed) {
  st.setSampleRate(static_cast<unsigned>(rate));
  st.setChannels(2);
  st.setTempo(speed);
  st.setPitch(1.0);
  st.setSetting(SETTING_SEQUENCE_MS, 20);
  st.setSetting(SETTING_SEEKWINDOW_MS, 8);
  st.setSetting(SETTING_OVERLAP_MS, 5);
  st.setSetting(SETTING_USE_QUICKSEEK, 0);
}

// Stereo float frames in, all of the stretch's output out (fed `extra` silent frames after,
// so that nothing stays in its buffers).
std::vector<float> Run(const std::vector<float>& in, int rate, double speed, int64_t extra) {
  soundtouch::SoundTouch st;
  Configure(st, rate, speed);
  std::vector<float> out, got(2 * 4096);
  out.reserve(size_t(double(in.size()) / speed) + 8192);
  auto drain = [&] {
    for (;;) {
      const unsigned n = st.receiveSamples(got.data(), 4096);
      if (n == 0) break;
      out.insert(out.end(), got.begin(), got.begin() + 2 * n);
    }
  };
  const int64_t frames = int64_t(in.size() / 2);
  for (int64_t done = 0; done < frames; done += 4096) {
    st.putSamples(in.data() + 2 * done, static_cast<unsigned>(std::min<int64_t>(4096, frames - done)));
    drain();
  }
  const std::vector<float> quiet(2 * 4096, 0.0f);
  for (int64_t done = 0; done < extra; done += 4096) {
    st.putSamples(quiet.data(), static_cast<unsigned>(std::min<int64_t>(4096, extra - done)));
    drain();
  }
  st.flush();
  drain();
  return out;
}

// How many output frames late the stretch places what it is given, on the average of a click
// train (it depends on the speed and the settings, not on the music): cut off the front.
double LagFrames(int rate, double speed) {
  static std::mutex mu;
  static std::map<std::pair<int, double>, double> known;
  std::lock_guard lock(mu);
  if (auto it = known.find({rate, speed}); it != known.end()) return it->second;
  const int step = rate / 4, clicks = 24;
  std::vector<float> in(size_t(2 * step * (clicks + 1)), 0.0f);
  for (int k = 0; k < clicks; ++k)
    for (int i = 0; i < rate / 200; ++i)  // 5 ms of 1 kHz
      in[size_t(2 * (step * k + step / 2 + i))] = in[size_t(2 * (step * k + step / 2 + i) + 1)] =
          0.5f * float(std::sin(2 * 3.14159265358979 * 1000.0 * i / rate));
  const std::vector<float> out = Run(in, rate, speed, rate);
  double sum = 0;
  int n = 0;
  int64_t last = -int64_t(rate);
  for (int64_t f = 0; f < int64_t(out.size() / 2) && n < clicks; ++f)
    if (std::abs(out[size_t(2 * f)]) > 0.1f) {
      if (f - last > int64_t(double(step) / speed / 2)) {
        sum += double(f) - double(step * n + step / 2) / speed;
        ++n;
      }
      last = f;
    }
  const double lag = n > 0 ? sum / n : 0.0;
  known[{rate, speed}] = lag;
  return lag;
}

}  // namespace

ClipRef StretchSection(const AudioClip& source, double from, double to, double speed) {
  auto out = std::make_shared<AudioClip>();
  out->name = source.name + " (practice)";
  out->rate = source.rate;
  if (!(to > from) || !(speed > 0)) return out;
  const int64_t first = static_cast<int64_t>(std::floor(from * source.rate));
  const int64_t count = static_cast<int64_t>(std::ceil((to - from) * source.rate));
  const auto want = static_cast<int64_t>(std::nearbyint(double(count) / speed));
  const auto lag = static_cast<int64_t>(std::nearbyint(LagFrames(source.rate, speed)));

  // A little of the music before the section too, so that a lag below zero has something to show.
  const int64_t pre = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(double(-lag) * speed)) + 1);
  // Read from the clip (a streamed song is not in memory), zeros outside it.
  std::vector<int16_t> section(size_t(2 * (count + pre)));
  source.Read(first - pre, count + pre, section.data());
  std::vector<float> in(section.size());
  for (size_t i = 0; i < section.size(); ++i) in[i] = section[i] / 32768.0f;
  section = {};
  const std::vector<float> all = Run(in, source.rate, speed, source.rate / 2);
  // Output frame f of the section is stretched frame f + pre / speed + lag.
  const auto skip = static_cast<int64_t>(std::nearbyint(double(pre) / speed)) + lag;
  out->samples.assign(size_t(want) * 2, 0);
  const int64_t got = int64_t(all.size() / 2);
  for (int64_t f = 0; f < want; ++f) {
    const int64_t g = f + skip;
    if (g < 0 || g >= got) continue;
    for (int c = 0; c < 2; ++c) {
      const float v = std::clamp(all[size_t(2 * g + c)], -1.0f, 1.0f);
      out->samples[size_t(2 * f + c)] = static_cast<int16_t>(std::lrint(v * 32767.0f));
    }
  }
  return out;
}

}  // namespace lx
