// Key sounds, overlay jingles and menu sounds, synthesised sample by sample.
#include "artgen/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "synth/synth.h"

namespace lx::art {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

struct Noise {
  uint32_t s;
  float Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f;
  }
};

// One-pole filters are enough for clicks.
struct OnePole {
  float a, z = 0;
  OnePole(double hz) : a(static_cast<float>(1.0 - std::exp(-2 * kPi * hz / kRate))) {}
  float Low(float x) { return z += a * (x - z); }
  float High(float x) { return x - Low(x); }
};

synth::Audio Make(double seconds) {
  synth::Audio a;
  a.rate = kRate;
  size_t n = static_cast<size_t>(seconds * kRate);
  a.left.assign(n, 0.0f);
  a.right.assign(n, 0.0f);
  return a;
}

// Scales to the wanted peak so every key sound sits at the same level.
void Normalise(synth::Audio& a, float peak) {
  float m = 0;
  for (size_t i = 0; i < a.Frames(); ++i) m = std::max({m, std::fabs(a.left[i]), std::fabs(a.right[i])});
  if (m <= 0) return;
  float g = peak / m;
  for (size_t i = 0; i < a.Frames(); ++i) a.left[i] *= g, a.right[i] *= g;
  // A short fade at the very end avoids a click when the sample stops.
  size_t fade = std::min<size_t>(a.Frames(), 64);
  for (size_t i = 0; i < fade; ++i) {
    float f = static_cast<float>(i) / fade;
    a.left[a.Frames() - 1 - i] *= f;
    a.right[a.Frames() - 1 - i] *= f;
  }
}

void Mono(synth::Audio& a, size_t i, float x) { a.left[i] += x, a.right[i] += x; }

synth::Audio Click(double tone_hz, double tone_decay, double noise_hz, double noise_decay, float noise_mix,
                   double length, uint32_t seed, double sweep = 0) {
  auto a = Make(length);
  Noise nz{seed};
  OnePole band_lo(noise_hz * 1.6), band_hi(noise_hz * 0.6);
  double ph = 0;
  for (size_t i = 0; i < a.Frames(); ++i) {
    double t = static_cast<double>(i) / kRate;
    ph += (tone_hz * (1.0 + sweep * std::exp(-t / 0.01))) / kRate;
    float tone = static_cast<float>(std::sin(2 * kPi * ph) * std::exp(-t / tone_decay));
    float n = band_hi.High(band_lo.Low(nz.Next())) * static_cast<float>(std::exp(-t / noise_decay));
    float atk = static_cast<float>(std::min(1.0, t / 0.0007));
    Mono(a, i, atk * (tone * (1 - noise_mix) + n * noise_mix * 3.0f));
  }
  return a;
}

synth::Audio Chime(const std::vector<double>& freqs, double step, double decay, double length, double fm_index) {
  auto a = Make(length);
  for (size_t k = 0; k < freqs.size(); ++k) {
    size_t start = static_cast<size_t>(k * step * kRate);
    double pc = 0, pm = 0;
    float pan = (k % 2 ? 0.3f : -0.3f);
    for (size_t i = start; i < a.Frames(); ++i) {
      double t = static_cast<double>(i - start) / kRate;
      pm += freqs[k] * 3.0 / kRate;
      double m = std::sin(2 * kPi * pm) * fm_index * std::exp(-t / 0.15);
      pc += freqs[k] / kRate;
      float s = static_cast<float>(std::sin(2 * kPi * pc + m) * std::exp(-t / decay) * std::min(1.0, t / 0.002));
      a.left[i] += s * (1 - pan) * 0.5f;
      a.right[i] += s * (1 + pan) * 0.5f;
    }
  }
  return a;
}

double Midi(int p) { return 440.0 * std::pow(2.0, (p - 69) / 12.0); }

// A dull, reedy pulse train for a refused action: low and short, never alarming.
synth::Audio Buzz(double hz, int pulses, double pulse, double gap) {
  auto a = Make(pulses * (pulse + gap));
  OnePole soft(2400);
  for (int p = 0; p < pulses; ++p) {
    const size_t start = static_cast<size_t>(p * (pulse + gap) * kRate);
    const double f = hz * (p == 0 ? 1.0 : 0.94);  // the second pulse sags a little
    double ph = 0;
    for (size_t i = start; i < start + static_cast<size_t>(pulse * kRate) && i < a.Frames(); ++i) {
      const double t = static_cast<double>(i - start) / kRate;
      ph += f / kRate;
      double x = 0;
      for (int h = 1; h <= 7; h += 2) x += std::sin(2 * kPi * ph * h) / h;  // odd partials: hollow
      const double env = std::min(1.0, t / 0.003) * std::min(1.0, (pulse - t) / 0.012);
      // The envelope after the filter, so each pulse ends at silence without a click.
      Mono(a, i, soft.Low(static_cast<float>(x)) * static_cast<float>(env));
    }
  }
  return a;
}

bool Save(const std::string& root, const std::string& name, synth::Audio a, float peak, std::vector<SoundInfo>* info) {
  Normalise(a, peak);
  std::string path = root + "/" + name + ".wav";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string err = synth::WriteWav(path, a);
  if (!err.empty()) {
    std::fprintf(stderr, "[ArtGen] Write %s - Failed: %s\n", path.c_str(), err.c_str());
    return false;
  }
  if (info) info->push_back({name, a.Frames() / static_cast<double>(kRate), synth::Measure(a).peak});
  return true;
}

}  // namespace

bool WriteSounds(const std::string& root, std::vector<SoundInfo>* info) {
  bool ok = true;
  const std::string ks = "Audio/KeySounds/";
  // Plain-lane taps: four characters, all short and bright so timing is easy to hear.
  ok &= Save(root, ks + "KS_Note_0", Click(2100, 0.018, 5000, 0.012, 0.45f, 0.09, 11), 0.7f, info);
  ok &= Save(root, ks + "KS_Note_1", Click(880, 0.035, 2400, 0.008, 0.25f, 0.12, 12, 0.3), 0.7f, info);
  ok &= Save(root, ks + "KS_Note_2", Click(300, 0.02, 1800, 0.05, 0.8f, 0.14, 13), 0.7f, info);
  ok &= Save(root, ks + "KS_Note_3", Chime({Midi(96)}, 0, 0.06, 0.16, 1.2), 0.6f, info);
  // Gravity lanes sound lower, so the two surfaces can be told apart by ear.
  ok &= Save(root, ks + "KS_Grav_0", Click(420, 0.03, 1500, 0.015, 0.35f, 0.12, 21, 0.6), 0.7f, info);
  ok &= Save(root, ks + "KS_Grav_1", Click(640, 0.05, 3000, 0.02, 0.3f, 0.15, 22, 0.2), 0.65f, info);
  // Slide ticks: a tiny high tick that does not tire over long holds.
  ok &= Save(root, ks + "KS_Tick_0", Click(4200, 0.006, 8000, 0.004, 0.3f, 0.04, 31), 0.45f, info);
  // Overlays: a falling phrase for a failed play, rising ones for full combo and perfect.
  const std::string fx = "Audio/Effects/";
  ok &= Save(root, fx + "Overlay_Fail", Chime({Midi(72), Midi(67), Midi(63), Midi(60)}, 0.16, 0.5, 1.6, 0.6), 0.7f, info);
  ok &= Save(root, fx + "Overlay_FullCombo",
             Chime({Midi(72), Midi(76), Midi(79), Midi(84), Midi(88)}, 0.09, 0.7, 1.8, 0.9), 0.7f, info);
  ok &= Save(root, fx + "Overlay_Perfect",
             Chime({Midi(72), Midi(76), Midi(79), Midi(84), Midi(88), Midi(91), Midi(96)}, 0.07, 0.9, 2.2, 1.2),
             0.7f, info);
  ok &= Save(root, fx + "Ready", Chime({Midi(84), Midi(91)}, 0.12, 0.3, 0.7, 0.8), 0.6f, info);
  // Menu sounds, well under the music: a soft tick for taps, a rising pair of notes to
  // confirm, a falling pair to go back, a low double buzz when something cannot be done.
  ok &= Save(root, fx + "UI_Tap", Click(2600, 0.010, 6500, 0.005, 0.35f, 0.05, 41), 0.32f, info);
  ok &= Save(root, fx + "UI_Confirm", Chime({Midi(84), Midi(91)}, 0.055, 0.07, 0.24, 0.7), 0.42f, info);
  ok &= Save(root, fx + "UI_Cancel", Chime({Midi(79), Midi(72)}, 0.05, 0.06, 0.2, 0.5), 0.38f, info);
  ok &= Save(root, fx + "UI_Error", Buzz(196, 2, 0.075, 0.04), 0.3f, info);
  return ok;
}

}  // namespace lx::art
