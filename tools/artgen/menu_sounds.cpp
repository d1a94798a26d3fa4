// The menus' sounds, synthesised note by note. The loop's notes ring over its end into its
// start, so played back to back it has no seam.
#include "artgen/menu_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "synth/synth.h"

namespace lx::art {

namespace {

constexpr int kSynthRate = 48000;  // the mixer's: the game loads them as they are
constexpr double kPi = 3.14159265358979323846;

// Equal temperament with note 69 at 440 Hz, so note 57 gives 220 Hz. The argument is a double
// because MakeSweep glides through fractions of a note.
double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Adds one note into a stereo buffer; with `wrap` the tail continues at the start, so a
// loop made this way has no seam.
void AddNote(std::vector<float>& buf, double start_s, double len_s, double note, float gain, double attack,
             double release, int kind, bool wrap, float pan = 0.f) {
  const int64_t frames = int64_t(buf.size() / 2);
  const double f = Midi(note);
  // The release comes on top of the held length: a loop pad of 2.5 s with a 0.8 s release sounds
  // for 3.3 s.
  const int64_t n = int64_t((len_s + release) * kSynthRate);
  const int64_t s0 = int64_t(start_s * kSynthRate);
  // Works out to gain * (1 - pan / 2) on the left and gain * (1 + pan / 2) on the right: a pan of
  // 0.4 gives 0.8 and 1.2 times the gain.
  const float gl = gain * (1.f - pan) * 0.5f + gain * 0.5f, gr = gain * (1.f + pan) * 0.5f + gain * 0.5f;
  for (int64_t i = 0; i < n; ++i) {
    int64_t at = s0 + i;
    if (at >= frames) {
      if (!wrap) break;
      // The last bar's pad starts at 7.5 s and rings to 10.8 s, so in the 10 s loop its final 0.8
      // s land on the opening. Phase follows i, not at, so the wave runs on unbroken.
      at %= frames;
    }
    const double t = double(i) / kSynthRate;
    double env = t < attack ? t / attack : 1.0;
    // Falls with a time constant of a quarter of the release, reaching e^-4, about 2%, where the
    // note is cut. The 0.01 floor keeps a zero release from dividing by zero.
    if (t > len_s) env *= std::exp(-(t - len_s) / std::max(0.01, release / 4));
    double v = 0;
    const double ph = 2 * kPi * f * t;
    switch (kind) {
      case 0:  // pad: two detuned soft voices
        // The second voice is 0.3% sharp, so the two drift in and out of phase: at 220 Hz they
        // beat about every 1.5 s.
        v = 0.5 * std::sin(ph) + 0.25 * std::sin(ph * 1.003 + 0.3) + 0.12 * std::sin(ph * 2.001) +
            0.06 * std::sin(ph * 3.0);
        break;
      case 1:  // pluck
        v = (std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.15 * std::sin(3 * ph)) * std::exp(-t * 7.0);
        break;
      case 2:  // bass
        v = (std::sin(ph) + 0.2 * std::sin(2 * ph)) * std::exp(-t * 2.2);
        break;
    }
    buf[size_t(at) * 2] += float(v * env) * gl;
    buf[size_t(at) * 2 + 1] += float(v * env) * gr;
  }
}

void AddKick(std::vector<float>& buf, double start_s, float gain) {
  const int64_t frames = int64_t(buf.size() / 2);
  const int64_t s0 = int64_t(start_s * kSynthRate);
  double ph = 0;
  for (int64_t i = 0; i < int64_t(0.25 * kSynthRate); ++i) {
    const int64_t at = (s0 + i) % frames;
    const double t = double(i) / kSynthRate;
    // The pitch drops from 135 Hz towards 45 Hz, so the phase is summed step by step to follow the
    // moving frequency.
    ph += 2 * kPi * (45 + 90 * std::exp(-t * 30)) / kSynthRate;
    const float v = float(std::sin(ph) * std::exp(-t * 14)) * gain;
    buf[size_t(at) * 2] += v;
    buf[size_t(at) * 2 + 1] += v;
  }
}

// One gain for both channels keeps the stereo balance. A silent buffer is left alone, which avoids
// a division by zero.
void Normalize(std::vector<float>& buf, float peak) {
  float m = 0;
  for (float v : buf) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (float& v : buf) v *= peak / m;
}

// A calm progression at 96 BPM: Am - F - C - G, pads, a bass and an arpeggio.
constexpr double kBeat = 60.0 / 96.0;
constexpr double kBar = 4 * kBeat;
// MIDI notes, one row a bar, with the chord's root first: MakeLoop takes its bass from column 0.
const int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};

// Two bars, 5 s: the first chord swells over 2 s, then the last one leads back to the first, where
// the loop begins. Nothing wraps here, so tails stop at the end of the buffer.
std::vector<float> MakeIntro() {
  const double len = 2 * kBar;
  std::vector<float> buf(size_t(len * kSynthRate) * 2, 0.f);
  for (int bar = 0; bar < 2; ++bar)
    for (int k = 0; k < 3; ++k)
      AddNote(buf, bar * kBar, kBar, kChords[bar == 0 ? 0 : 3][k], 0.16f, bar == 0 ? 2.0 : 0.3, 0.6, 0, false,
              (k - 1) * 0.4f);
  // A rising arpeggio into the loop.
  for (int i = 0; i < 8; ++i) AddNote(buf, kBar + i * kBeat / 2, 0.2, 67 + (i % 4) * 2 + (i / 4) * 5, 0.1f, 0.005, 0.2, 1, false);
  Normalize(buf, 0.32f);
  return buf;
}

std::vector<float> MakeLoop() {
  const double len = 4 * kBar;
  std::vector<float> buf(size_t(len * kSynthRate) * 2, 0.f);
  const int arp[8] = {0, 1, 2, 1, 0, 2, 1, 2};
  for (int bar = 0; bar < 4; ++bar) {
    const double t0 = bar * kBar;
    for (int k = 0; k < 3; ++k) AddNote(buf, t0, kBar, kChords[bar][k], 0.14f, 0.4, 0.8, 0, true, (k - 1) * 0.4f);
    AddNote(buf, t0, kBar * 0.9, kChords[bar][0] - 12, 0.22f, 0.01, 0.3, 2, true);
    for (int i = 0; i < 8; ++i)
      AddNote(buf, t0 + i * kBeat / 2, 0.18, kChords[bar][arp[i]] + 12, 0.09f, 0.004, 0.25, 1, true,
              (i % 2 ? 0.5f : -0.5f));
    for (int b = 0; b < 4; ++b) AddKick(buf, t0 + b * kBeat, 0.18f);
  }
  // Done once all wrapped tails are in, with the same peak as MakeIntro, so one gain covers both
  // sides of the seam.
  Normalize(buf, 0.32f);
  return buf;
}

std::vector<float> MakeSweep(bool closing) {
  const double len = closing ? 0.7 : 0.5;
  std::vector<float> buf(size_t(len * kSynthRate) * 2, 0.f);
  std::mt19937 rng(closing ? 7 : 11);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  float lp = 0;
  for (size_t i = 0; i < buf.size() / 2; ++i) {
    const double t = double(i) / kSynthRate, k = t / len;
    // Filtered noise whose brightness falls (closing) or rises (opening).
    const float cut = float(closing ? 0.35 * (1 - k) + 0.02 : 0.04 + 0.3 * k);
    // cut is the share of the gap to the new noise sample that lp closes: smaller means smoother
    // and duller. Closing goes from 0.37 to 0.02, opening from 0.04 to 0.34.
    lp += cut * (u(rng) - lp);
    // A half sine over the whole length, zero at both ends, so the noise neither starts nor stops
    // with a click.
    double v = lp * std::sin(kPi * k) * 0.9;
    if (closing && t > 0.42) v += std::sin(2 * kPi * 70 * t) * std::exp(-(t - 0.42) * 16) * 0.8;
    if (!closing) v += 0.25 * std::sin(2 * kPi * Midi(76 + 7 * k) * t) * std::exp(-t * 5);
    buf[i * 2] = buf[i * 2 + 1] = float(v);
  }
  Normalize(buf, 0.5f);
  return buf;
}

std::vector<float> MakeTick() {
  std::vector<float> buf(size_t(0.05 * kSynthRate) * 2, 0.f);
  for (size_t i = 0; i < buf.size() / 2; ++i) {
    const double t = double(i) / kSynthRate;
    buf[i * 2] = buf[i * 2 + 1] = float(std::sin(2 * kPi * 1800 * t) * std::exp(-t * 120) * 0.4);
  }
  return buf;
}

// Written as it is: no fade at the end, which would put a dip in the loop's seam.
bool SaveInterleaved(const std::string& root, const std::string& name, const std::vector<float>& buf,
                     std::vector<SoundInfo>* info) {
  synth::Audio a;
  a.rate = kSynthRate;
  for (size_t i = 0; i + 1 < buf.size(); i += 2) a.left.push_back(buf[i]), a.right.push_back(buf[i + 1]);
  const std::string path = root + "/" + name + ".wav";
  std::error_code ec;
  // With ec a failure here does not throw; whether the save worked is judged by the error string
  // from WriteWav.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (std::string err = synth::WriteWav(path, a); !err.empty()) {
    std::fprintf(stderr, "[ArtGen] Write %s - Failed: %s\n", path.c_str(), err.c_str());
    return false;
  }
  if (info) info->push_back({name, a.Frames() / static_cast<double>(kSynthRate), synth::Measure(a).peak});
  return true;
}

}  // namespace

// &= does not short-circuit, so after a failed file the rest are still made and written, and the
// result is false. Only saved files are added to info.
bool WriteMenuSounds(const std::string& root, std::vector<SoundInfo>* info) {
  bool ok = true;
  ok &= SaveInterleaved(root, "Audio/Menu/menu_intro", MakeIntro(), info);
  ok &= SaveInterleaved(root, "Audio/Menu/menu_loop", MakeLoop(), info);
  ok &= SaveInterleaved(root, "Audio/Effects/Shutter_Close", MakeSweep(true), info);
  ok &= SaveInterleaved(root, "Audio/Effects/Shutter_Open", MakeSweep(false), info);
  ok &= SaveInterleaved(root, "Audio/Effects/Menu_Tick", MakeTick(), info);
  return ok;
}

}  // namespace lx::art
