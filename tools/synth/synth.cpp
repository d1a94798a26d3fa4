/*
 * Turns a parsed song into stereo audio and writes it to disk. Rendering is one pass over the
 * events: each note becomes a Voice, PlayNote picks its levels and instrument, and the instrument
 * adds samples through Out into shared buses. The left and right buses are the output buffers
 * themselves, while mono sends collect what the echo and the reverb read once the notes are in.
 * The ducking curve has to exist before the first note, because Out reads it for each ducked
 * sample. Mastering comes last and works on the finished mix. Randomness comes from seeds, so a
 * score renders with the same noise again.
 */
#include "synth/synth.h"

#include <sndfile.h>

#include "chart/chart_cons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lx::synth {

using score::NoteEvent;
using score::Song;
using score::Track;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A xorshift generator. Zero would map to itself for ever, so a zero seed is swapped for a fixed
// non-zero constant.
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 0x9e3779b9u) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Reads the 32 bits as a signed number and divides by 2^31, which gives white noise from -1 to
  // 1.
  float Noise() { return static_cast<float>(static_cast<int32_t>(Next())) * (1.0f / 2147483648.0f); }
};

// Mixes the song seed with a note's number, so neighbouring notes get unrelated noise and start
// phases. The result is never 0, the one state Rng cannot leave.
uint32_t Hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x85ebca6bu ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h ? h : 1;
}

// Equal temperament around note 69 at 440 Hz. Twelve steps double the frequency, so note 57 gives
// 220 Hz and note 81 gives 880 Hz.
double MidiFreq(int p) { return 440.0 * std::pow(2.0, (p - 69) / 12.0); }

// Zero-delay-feedback state-variable filter; stable under fast cutoff sweeps.
struct Svf {
  float ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
  // Computes the coefficients and leaves the two integrator states alone, so it can be called in
  // the middle of a note without a jump. It must run before the first Run, since the default
  // coefficients are zero and pass no signal to the low-pass.
  void Set(double fc, double q, double rate) {
    // The tangent below grows without bound towards half the sample rate, so the cutoff stops at
    // 0.45 of the rate. At 44100 Hz that is 19845 Hz.
    fc = std::clamp(fc, 20.0, rate * 0.45);
    double g = std::tan(kPi * fc / rate);
    k = static_cast<float>(1.0 / q);
    a1 = static_cast<float>(1.0 / (1.0 + g * (g + k)));
    a2 = static_cast<float>(g * a1);
    a3 = static_cast<float>(g * a2);
  }
  // Returns low-pass; band and high through the out-parameters.
  float Run(float v0, float* band = nullptr, float* high = nullptr) {
    float v3 = v0 - ic2;
    float v1 = a1 * ic1 + a2 * v3;
    float v2 = ic2 + a2 * ic1 + a3 * v3;
    // The trapezoidal state update. Both states have to change after v1 and v2 are computed from
    // the old ones.
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    if (band) *band = v1;
    if (high) *high = v0 - k * v1 - v2;
    return v2;
  }
};

// Sine by table with linear interpolation; `phase` in turns, any sign.
class SineTable {
 public:
  static constexpr int kSize = 4096;
  SineTable() {
    // Fills kSize + 1 entries. The extra one closes the turn, so the last interval can interpolate
    // from entry 4095 to entry 4096.
    for (int i = 0; i <= kSize; ++i) t_[i] = static_cast<float>(std::sin(2 * kPi * i / kSize));
  }
  float operator()(double phase) const {
    // Truncation instead of floor: floor is a library call without SSE4.1.
    double w = phase - static_cast<double>(static_cast<int64_t>(phase));
    // Truncation rounds towards zero and leaves a negative phase negative: -0.25 stays -0.25 and
    // becomes 0.75 here.
    if (w < 0) w += 1.0;
    double p = w * kSize;
    int i = static_cast<int>(p);
    float f = static_cast<float>(p - i);
    return t_[i] + (t_[i + 1] - t_[i]) * f;
  }
 private:
  float t_[kSize + 1];
};
const SineTable kSin;

// Cheap saturation, close to tanh for |x| < 3.
inline float SoftClip(float x) {
  // The clamp belongs to the formula: at x = 3 it gives 3 * 36 / 108 = 1, so the curve meets the
  // limit of 1 without a step.
  x = std::clamp(x, -3.0f, 3.0f);
  return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

// Correction that rounds off a jump of a waveform over one sample on either side, which reduces
// aliasing. t is the phase since the jump in turns and dt the phase step per sample. It runs from
// -1 just after the jump back to 0, and is 0 away from it.
inline double PolyBlep(double t, double dt) {
  if (t < dt) { t /= dt; return t + t - t * t - 1.0; }
  if (t > 1.0 - dt) { t = (t - 1.0) / dt; return t * t + t + t + 1.0; }
  return 0.0;
}

// The same correction in single precision, for Saw.
inline float PolyBlepF(float t, float dt) {
  if (t < dt) { t /= dt; return t + t - t * t - 1.0f; }
  if (t > 1.0f - dt) { t = (t - 1.0f) / dt; return t * t + t + t + 1.0f; }
  return 0.0f;
}

// Single precision is plenty for a phase in [0, 1) and keeps the inner loops cheap.
struct Saw {
  float phase = 0;
  float Next(double dt_d) {
    float dt = static_cast<float>(dt_d);
    // The plain ramp falls from 1 to -1 at the wrap. With the correction both sides of the wrap
    // come out near 0, so the jump is spread over two samples.
    float v = 2.0f * phase - 1.0f - PolyBlepF(phase, dt);
    phase += dt;
    // One subtraction is enough as long as dt is below 1, that is, while the frequency is below
    // the sample rate.
    if (phase >= 1.0f) phase -= 1.0f;
    return v;
  }
};

struct Pulse {
  double phase = 0;
  float Next(double dt, double width) {
    // The wave rises at phase 0 and falls at `width`, so it needs two corrections: this one added
    // for the rise, and one subtracted below for the fall.
    double v = (phase < width ? 1.0 : -1.0) + PolyBlep(phase, dt);
    // Phase measured from the falling edge, wrapped into one turn. With width 0.35 a phase of 0.10
    // becomes 0.75.
    double t2 = phase - width;
    if (t2 < 0) t2 += 1.0;
    v -= PolyBlep(t2, dt);
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    return static_cast<float>(v);
  }
};

// Attack, decay to sustain, release after the gate closes. Times in seconds.
struct Adsr {
  // a is the full length of the linear attack, while d and r are time constants: after that long,
  // about 37% of the distance is still left. s is a level from 0 to 1.
  double a, d, s, r;
  double Tail() const { return r * 6.0; }  // about -52 dB below the release start
};

// Runs an Adsr sample by sample with multiplies only: linear attack, exponential
// decay and release.
class Env {
 public:
  // Turns the times into sample counts and per-sample factors. The attack is at least one sample
  // and the decay and release at least 0.1 ms, so none of the divisions meets a zero.
  Env(const Adsr& p, double gate, double rate)
      : a_n_(std::max(1.0, p.a * rate)),
        gate_n_(static_cast<size_t>(gate * rate)),
        kd_(static_cast<float>(std::exp(-1.0 / (std::max(p.d, 1e-4) * rate)))),
        kr_(static_cast<float>(std::exp(-1.0 / (std::max(p.r, 1e-4) * rate)))),
        s_(static_cast<float>(p.s)) {}
  float Next() {
    if (i_ < gate_n_) {
      // dec_ is still 1 during the attack, so the ramp climbs to 1 whatever the sustain level is.
      if (i_ < a_n_) last_ = static_cast<float>((i_ + 1) / a_n_) * (s_ + (1 - s_) * dec_);
      else { dec_ *= kd_; last_ = s_ + (1 - s_) * dec_; }
    } else {
      // The release shrinks the last level reached instead of starting from the sustain level. A
      // gate that closes during the attack therefore fades from where it was, without a click.
      last_ *= kr_;
    }
    ++i_;
    return last_;
  }
  // Past the attack and faded below -80 dB: the voice can stop.
  bool Done() const { return i_ > a_n_ && last_ < 3e-4f && (i_ >= gate_n_ || s_ < 1e-4f); }
 private:
  double a_n_;
  size_t gate_n_;
  float kd_, kr_, s_;
  float dec_ = 1, last_ = 0;
  size_t i_ = 0;
};

// A plain exponential fall from 1, one multiply per sample.
struct Decay {
  float v = 1, k;
  Decay(double seconds, double rate) : k(static_cast<float>(std::exp(-1.0 / (seconds * rate)))) {}
  // Returns the value before shrinking it, so the first sample is exactly 1.
  float Next() { float o = v; v *= k; return o; }
};

// What all voices of one render write into. l and r refer to the output vectors, which must not be
// resized while this lives. rev and dly are mono sends of the same n frames.
struct Buses {
  int rate;
  std::vector<float>& l;
  std::vector<float>& r;
  std::vector<float> rev;
  std::vector<float> dly;
  std::vector<float> duck;  // one gain per 64 frames, from the kick pattern
  size_t n;
  // Interpolates between the block gains so that ducking has no audible steps. Frame 96 lies in
  // block 1 at 32/64 and gets the mean of duck[1] and duck[2]. The last block has no successor and
  // holds its value; without a curve the gain is 1.
  float DuckAt(size_t i) const {
    size_t b = i >> 6;
    if (b + 1 >= duck.size()) return duck.empty() ? 1.0f : duck.back();
    float f = (i & 63) / 64.0f;
    return duck[b] + (duck[b + 1] - duck[b]) * f;
  }
};

// Everything an instrument needs to know about one note. RenderSong fills in time, pitch and seed,
// PlayNote the levels, sends and pan.
struct Voice {
  size_t start = 0;     // first frame
  double gate = 0;      // seconds the note is held
  double freq = 440;
  float amp = 1;
  float pan = 0;        // -1 left .. 1 right
  float rev = 0, dly = 0;
  bool ducked = false;
  uint32_t seed = 1;
};

// Writes one mono sample stream of a voice into the buses.
class Out {
 public:
  // Equal-power panning: the centre gives both sides 0.707, and -1 gives all to the left. The
  // gains are taken here, so v.amp and v.pan have to be final before an instrument creates its
  // Out. The voice is held by reference and must outlive it.
  Out(Buses& b, const Voice& v) : b_(b), v_(v) {
    double p = (v.pan + 1.0) * kPi / 4.0;
    gl_ = static_cast<float>(std::cos(p)) * v.amp;
    gr_ = static_cast<float>(std::sin(p)) * v.amp;
  }
  // Cuts a length in seconds to what still fits before the end of the buses, or to 0 when the
  // voice starts beyond it. Put and PutStereo do not check bounds, so the loops rely on this
  // count.
  size_t Frames(double seconds) const {
    size_t want = static_cast<size_t>(seconds * b_.rate);
    return v_.start >= b_.n ? 0 : std::min(want, b_.n - v_.start);
  }
  void Put(size_t i, float x) {
    size_t at = v_.start + i;
    // Ducking comes before the sends, so the echo and reverb of a ducked voice dip with it.
    if (v_.ducked) x *= b_.DuckAt(at);
    b_.l[at] += x * gl_;
    b_.r[at] += x * gr_;
    if (v_.rev > 0) b_.rev[at] += x * v_.rev * v_.amp;
    if (v_.dly > 0) b_.dly[at] += x * v_.dly * v_.amp;
  }
  // For voices that build their own stereo image. Pan is not applied; 0.71 matches the level Put
  // gives a centred voice, and the sends get the mean of both sides.
  void PutStereo(size_t i, float xl, float xr) {
    size_t at = v_.start + i;
    if (v_.ducked) { float d = b_.DuckAt(at); xl *= d; xr *= d; }
    b_.l[at] += xl * v_.amp * 0.71f;
    b_.r[at] += xr * v_.amp * 0.71f;
    float m = (xl + xr) * 0.5f;
    if (v_.rev > 0) b_.rev[at] += m * v_.rev * v_.amp;
    if (v_.dly > 0) b_.dly[at] += m * v_.dly * v_.amp;
  }

 private:
  Buses& b_;
  const Voice& v_;
  float gl_, gr_;
};

// --- Melodic instruments ------------------------------------------------------------

// Slow per-block modulation (vibrato, filter sweeps) is computed every 16 samples.
constexpr size_t kBlock = 16;

double Vibrato(double t, double onset, double depth_semitones, double hz) {
  if (t <= onset) return 1.0;
  double fade = std::min(1.0, (t - onset) * 3.0);
  return std::exp2(depth_semitones * fade * std::sin(2 * kPi * hz * t) / 12.0);
}

// Detuned saws spread over two filtered channels, with a cutoff that starts 3200 Hz above
// cutoff_base and falls back. `saws` must be from 1 to 5, the size of the tables.
void SuperSaw(Buses& b, const Voice& v, double cutoff_base, int saws, double release = 0.16) {
  const Adsr p{0.006, 0.35, 0.65, release};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  static const double detune[] = {-0.16, 0.16, -0.06, 0.06, 0.0};
  double ratio[5];
  Saw osc[5];
  Rng rng(v.seed);
  for (int k = 0; k < saws; ++k) {
    // Random start phases keep the saws from lining up into one loud spike at the start of the
    // note.
    osc[k].phase = (rng.Next() & 0xffff) / 65536.0f;
    // Takes the last `saws` entries of the table, so the undetuned one is always included. Two
    // saws use entries 3 and 4: +0.06 and 0 semitones.
    ratio[k] = std::exp2(detune[5 - saws + k] / 12.0);
  }
  Svf fl, fr;
  const double rate = b.rate;
  // Holds Hz only until the loop starts; the block at i = 0 replaces it with turns per sample,
  // which is what Saw::Next expects.
  double f = v.freq;
  const float norm = 2.0f / saws;
  for (size_t i = 0; i < n; ++i) {
    if ((i % kBlock) == 0) {
      double t = i / rate;
      double c = cutoff_base + 3200.0 * std::exp(-t / 0.22);
      fl.Set(c, 0.9, rate);
      fr.Set(c * 1.03, 0.9, rate);
      f = v.freq * Vibrato(t, 0.28, 0.11, 5.2) / rate;
    }
    float sl = 0, sr = 0;
    for (int k = 0; k < saws; ++k) {
      float s = osc[k].Next(f * ratio[k]);
      // Even saws lean left and odd ones right at 80 to 20, so the detuning is heard as width
      // while both sides keep some of each saw.
      if (k % 2 == 0) sl += s * 0.8f, sr += s * 0.2f;
      else sr += s * 0.8f, sl += s * 0.2f;
    }
    float e = env.Next() * norm;
    out.PutStereo(i, fl.Run(sl) * e, fr.Run(sr) * e);
  }
}

// A pulse wave through a falling low-pass. The pulse width drifts between 0.22 and 0.42 at 0.7 Hz,
// which keeps long notes moving.
void SquareLead(Buses& b, const Voice& v, double release = 0.1) {
  const Adsr p{0.004, 0.25, 0.6, release};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  Pulse osc;
  Svf f;
  const double rate = b.rate;
  double df = v.freq / rate, width = 0.35;
  for (size_t i = 0; i < n; ++i) {
    if ((i % kBlock) == 0) {
      double t = i / rate;
      f.Set(1800 + 2500 * std::exp(-t / 0.15), 0.8, rate);
      df = v.freq * Vibrato(t, 0.3, 0.1, 5.5) / rate;
      width = 0.32 + 0.1 * std::sin(2 * kPi * 0.7 * t);
    }
    out.Put(i, f.Run(osc.Next(df, width)) * env.Next() * 0.8f);
  }
}

// Soft breathy lead: sine with a touch of its octave and filtered breath.
void Flute(Buses& b, const Voice& v) {
  const Adsr p{0.05, 0.4, 0.8, 0.18};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  Rng rng(v.seed);
  Svf breath;
  // The breath noise is taken from a band around the octave above the note, so it follows the
  // pitch.
  breath.Set(v.freq * 2.0, 2.0, b.rate);
  double ph = 0;
  const double rate = b.rate;
  double df = v.freq / rate;
  for (size_t i = 0; i < n; ++i) {
    if ((i % kBlock) == 0) df = v.freq * Vibrato(i / rate, 0.25, 0.14, 4.8) / rate;
    ph += df;
    if (ph >= 1) ph -= 1;
    float band;
    breath.Run(rng.Noise(), &band);
    float s = kSin(ph) + 0.18f * kSin(2 * ph) + band * 0.25f;
    out.Put(i, s * env.Next() * 0.9f);
  }
}

// Two-operator FM; ratio and index shape bells and electric pianos.
void Fm(Buses& b, const Voice& v, double ratio, double index, double index_decay, double amp_decay,
        double sustain) {
  // The release follows the decay up to 0.25 s: a decay of 0.35 s gives 0.14 s, one of 1.2 s
  // reaches the cap.
  const Adsr p{0.002, amp_decay, sustain, std::min(0.25, amp_decay * 0.4)};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  Decay idx(index_decay, b.rate);
  double pc = 0, pm = 0;
  const double rate = b.rate;
  const double dc = v.freq / rate, dm = v.freq * ratio / rate;
  for (size_t i = 0; i < n; ++i) {
    pm += dm; if (pm >= 1) pm -= 1;
    pc += dc; if (pc >= 1) pc -= 1;
    // The index falls with its own decay, so the tone starts bright and mellows. The 0.15 keeps a
    // trace of modulation after that.
    double m = kSin(pm) * (index * idx.Next() + 0.15);
    // The modulation is in radians and the table takes turns, hence the division by 2 pi. The sum
    // may be negative, which the table wraps.
    float s = kSin(pc + m / (2 * kPi));
    out.Put(i, s * env.Next() * 0.8f);
    // With a sustain of 0 the sound is gone long before a long gate closes, so the voice stops
    // early. Checking every 256 samples keeps the test cheap.
    if ((i & 255) == 0 && env.Done()) break;
  }
}

// Plucked string (Karplus-Strong) with a seeded excitation.
void Pluck(Buses& b, const Voice& v, float brightness) {
  Out out(b, v);
  // Allows half a second after the gate for the release, but at most 2.5 s in total however long
  // the note is held.
  size_t n = out.Frames(std::min(v.gate + 0.5, 2.5));
  double period = b.rate / v.freq;
  // The line holds about one period in whole samples: 440 Hz at 44100 Hz gives 100. At least two
  // cells are kept so that a neighbour exists to read.
  size_t len = std::max<size_t>(2, static_cast<size_t>(period));
  float frac = static_cast<float>(period - len);
  std::vector<float> line(len);
  Rng rng(v.seed);
  Svf ex;
  ex.Set(1200 + 6000 * brightness, 0.7, b.rate);
  // The string starts as filtered noise; a higher brightness lets more treble into it.
  for (size_t i = 0; i < line.size(); ++i) line[i] = ex.Run(rng.Noise());
  size_t pos = 0;
  float last = 0;
  const float decay = 0.996f;
  const size_t gate_n = static_cast<size_t>(v.gate * b.rate);
  Decay rel(0.08, b.rate);
  for (size_t i = 0; i < n; ++i) {
    size_t j = pos + 1 == len ? 0 : pos + 1;
    float cur = line[pos] * (1.0f - frac) + line[j] * frac;
    // Averaging with the previous sample takes treble away on each trip round the line, and the
    // factor 0.996 takes some of the rest. That is why the tone darkens as it fades.
    line[pos] = (cur + last) * 0.5f * decay;
    last = cur;
    pos = j;
    // The string keeps running after the gate closes; only its output gain falls.
    float g = i < gate_n ? 1.0f : rel.Next();
    out.Put(i, cur * g * 1.4f);
  }
}

void Pad(Buses& b, const Voice& v, double cutoff, double attack) {
  // Short pad stabs get a short release so their tails do not pile up.
  const Adsr p{std::min(attack, v.gate * 0.5), 1.0, 0.85, std::min(0.6, 0.08 + v.gate * 0.5)};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  Saw s1, s2;
  Rng rng(v.seed);
  s1.phase = (rng.Next() & 0xffff) / 65536.0f;
  s2.phase = (rng.Next() & 0xffff) / 65536.0f;
  Svf fl;
  const double rate = b.rate;
  const double d1 = v.freq * std::exp2(-0.11 / 12) / rate;
  const double d2 = v.freq * std::exp2(0.11 / 12) / rate;
  for (size_t i = 0; i < n; ++i) {
    if ((i % 32) == 0) {
      // The sweep runs on song time rather than note time, so the notes of a chord move their
      // filters together even if they start apart.
      double c = cutoff * (1.0 + 0.25 * std::sin(2 * kPi * 0.23 * ((v.start + i) / rate)));
      fl.Set(c, 0.7, rate);
    }
    float x = s1.Next(d1) + s2.Next(d2);
    out.Put(i, fl.Run(x) * env.Next() * 0.9f);
  }
}

// A sine at the note's own pitch carries the weight and a filtered saw adds the body. "reese"
// beats two saws against each other under a slow sweep from 340 to 700 Hz. Other kinds get a quick
// fall from 1660 to 260 Hz, and "sub" only turns the body down.
void Bass(Buses& b, const Voice& v, const std::string& kind) {
  const bool reese = kind == "reese";
  const Adsr p{0.003, reese ? 1.0 : 0.3, reese ? 0.9 : 0.55, 0.05};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  Saw s1, s2;
  Svf f;
  double sub = 0;
  const double rate = b.rate;
  const float body_gain = kind == "sub" ? 0.45f : 0.8f;
  for (size_t i = 0; i < n; ++i) {
    if ((i % kBlock) == 0) {
      double t = i / rate;
      double c = reese ? 520 + 180 * std::sin(2 * kPi * 0.5 * t) : 260 + 1400 * std::exp(-t / 0.07);
      f.Set(c, reese ? 1.1 : 1.3, rate);
    }
    sub += v.freq / rate;
    if (sub >= 1) sub -= 1;
    float s = s1.Next(v.freq * (reese ? 0.996 : 1.0) / rate);
    if (reese) s = 0.5f * (s + s2.Next(v.freq * 1.004 / rate));
    float x = kSin(sub) * 0.75f + f.Run(s) * body_gain;
    // The saturation sits before the envelope, so the drive and with it the colour stay the same
    // while the note fades.
    out.Put(i, SoftClip(1.3f * x) * env.Next());
  }
}

// Two saws 0.6% apart, with a cutoff that drops from 4400 towards 900 Hz within a fraction of a
// second.
void Stab(Buses& b, const Voice& v) {
  const Adsr p{0.002, 0.12, 0.2, 0.08};
  Env env(p, v.gate, b.rate);
  Out out(b, v);
  size_t n = out.Frames(v.gate + p.Tail());
  Saw s1, s2;
  Svf f;
  const double rate = b.rate;
  for (size_t i = 0; i < n; ++i) {
    if ((i % kBlock) == 0) f.Set(900 + 3500 * std::exp(-(i / rate) / 0.06), 1.0, rate);
    float s = s1.Next(v.freq / rate) + s2.Next(v.freq * 1.006 / rate);
    out.Put(i, f.Run(s) * env.Next() * 0.5f);
  }
}

// --- Drums ----------------------------------------------------------------------

void Kick(Buses& b, const Voice& v) {
  Out out(b, v);
  size_t n = out.Frames(0.55);
  Rng rng(v.seed);
  double ph = 0;
  const double rate = b.rate;
  Decay sweep(0.032, rate), body(0.22, rate), click(0.0025, rate);
  for (size_t i = 0; i < n; ++i) {
    // The pitch falls from 166 Hz towards 46 Hz with a time constant of 32 ms, which makes the
    // thump.
    ph += (46 + 120 * sweep.Next()) / rate;
    float atk = static_cast<float>(std::min(1.0, i / (0.0015 * rate)));
    // The short ramp in `atk` applies to the body only; the noise click keeps its hard start.
    float x = kSin(ph) * body.Next() * atk + rng.Noise() * click.Next() * 0.35f;
    out.Put(i, SoftClip(1.6f * x));
  }
}

// A short falling tone for the drum skin plus longer band-passed noise for the wires. The
// high-pass reads the band output, so it brightens the same noise instead of adding a second
// source.
void Snare(Buses& b, const Voice& v) {
  Out out(b, v);
  size_t n = out.Frames(0.4);
  Rng rng(v.seed);
  Svf bp, hp;
  bp.Set(1900, 0.7, b.rate);
  hp.Set(700, 0.7, b.rate);
  double ph = 0;
  const double rate = b.rate;
  Decay sweep(0.02, rate), tone_env(0.07, rate), noise_env(0.13, rate);
  for (size_t i = 0; i < n; ++i) {
    ph += (175 + 40 * sweep.Next()) / rate;
    float tone = kSin(ph) * tone_env.Next() * 0.55f;
    float band, high;
    bp.Run(rng.Noise(), &band);
    hp.Run(band, nullptr, &high);
    float noise = (band * 0.6f + high * 0.8f) * noise_env.Next();
    out.Put(i, SoftClip(1.4f * (tone + noise * 1.2f)));
  }
}

void Clap(Buses& b, const Voice& v) {
  Out out(b, v);
  size_t n = out.Frames(0.35);
  Rng rng(v.seed);
  Svf bp;
  bp.Set(1150, 1.4, b.rate);
  const double rate = b.rate;
  for (size_t i = 0; i < n; ++i) {
    double t = i / rate;
    double e = 0;
    // Three quick bursts imitate several hands. At 10 ms the first has fallen to about 0.14 as the
    // second starts at 1. Taking the maximum instead of the sum keeps the envelope from exceeding
    // 1.
    for (double o : {0.0, 0.010, 0.021})
      if (t >= o && t < o + 0.04) e = std::max(e, std::exp(-(t - o) / 0.005));
    // The tail starts at 28 ms with 0.7 and fades much more slowly than the bursts.
    if (t >= 0.028) e = std::max(e, 0.7 * std::exp(-(t - 0.028) / 0.11));
    float band;
    bp.Run(rng.Noise(), &band);
    out.Put(i, band * static_cast<float>(e) * 2.2f);
  }
}

// Six detuned squares through a high-pass: the metallic core of hats and cymbals.
void Metal(Buses& b, const Voice& v, double decay, double hp_freq, double length, float noise_mix) {
  Out out(b, v);
  size_t n = out.Frames(length);
  static const double ratios[] = {1.0, 1.342, 1.2312, 1.6532, 1.9523, 2.1523};
  // Staggered start phases keep the six squares from all switching on the same sample at the
  // start.
  double ph[6] = {0, 0.1, 0.2, 0.3, 0.4, 0.5};
  double dph[6];
  const double rate = b.rate;
  for (int k = 0; k < 6; ++k) dph[k] = 540.0 * ratios[k] / rate;
  Rng rng(v.seed);
  Svf hp, hp2;
  hp.Set(hp_freq, 0.8, b.rate);
  hp2.Set(hp_freq, 0.8, b.rate);
  Decay env(decay, rate);
  // The attack is about 0.8 ms, or 36 samples at 44100 Hz. The added 1 keeps the division by `atk`
  // valid at any rate.
  const size_t atk = static_cast<size_t>(0.0008 * rate) + 1;
  for (size_t i = 0; i < n; ++i) {
    float s = 0;
    for (int k = 0; k < 6; ++k) {
      ph[k] += dph[k];
      if (ph[k] >= 1) ph[k] -= 1;
      s += ph[k] < 0.5 ? 1.0f : -1.0f;
    }
    s = s / 6.0f * (1.0f - noise_mix) + rng.Noise() * noise_mix;
    float h1, h2;
    hp.Run(s, nullptr, &h1);
    // The second high-pass doubles the slope of the first, which clears the low partials of the
    // squares out of the hats.
    hp2.Run(h1, nullptr, &h2);
    float a = i < atk ? static_cast<float>(i) / atk : 1.0f;
    out.Put(i, h2 * env.Next() * a);
  }
}

// A sine gliding from f0 to f1 in Hz while it fades.
void Tom(Buses& b, const Voice& v, double f0, double f1) {
  Out out(b, v);
  size_t n = out.Frames(0.5);
  double ph = 0;
  const double rate = b.rate;
  Decay sweep(0.06, rate), env(0.22, rate);
  for (size_t i = 0; i < n; ++i) {
    ph += (f1 + (f0 - f1) * sweep.Next()) / rate;
    out.Put(i, kSin(ph) * env.Next());
  }
}

void Rim(Buses& b, const Voice& v) {
  Out out(b, v);
  size_t n = out.Frames(0.08);
  double p1 = 0, p2 = 0;
  const double rate = b.rate;
  Decay env(0.014, rate);
  for (size_t i = 0; i < n; ++i) {
    // The phases are not wrapped, as the table accepts any number of turns and the sound lasts
    // only 0.08 s.
    p1 += 1700 / rate;
    p2 += 520 / rate;
    float s = kSin(p1) * 0.6f + kSin(p2) * 0.4f;
    out.Put(i, s * env.Next());
  }
}

// --- Effects --------------------------------------------------------------------

class Comb {
 public:
  explicit Comb(size_t n) : buf_(n, 0.0f) {}
  // Returns what went in one buffer length ago and feeds it back through a low-pass, so later
  // repeats get darker. fb must stay below 1 for the sound to die away.
  float Run(float in, float fb, float damp) {
    float y = buf_[i_];
    store_ = y * (1 - damp) + store_ * damp;
    buf_[i_] = in + store_ * fb;
    if (++i_ >= buf_.size()) i_ = 0;
    return y;
  }
 private:
  std::vector<float> buf_;
  size_t i_ = 0;
  float store_ = 0;
};

class Allpass {
 public:
  explicit Allpass(size_t n) : buf_(n, 0.0f) {}
  // Smears the combs' echoes in time so they merge into a dense tail instead of separate repeats.
  float Run(float in) {
    float b = buf_[i_];
    float y = -in + b;
    buf_[i_] = in + b * 0.5f;
    if (++i_ >= buf_.size()) i_ = 0;
    return y;
  }
 private:
  std::vector<float> buf_;
  size_t i_ = 0;
};

// Eight parallel combs per side, then four all-passes in a row. The delay lengths are given for
// 44100 Hz and scaled with the rate, so the room keeps its size. The right side's lines are 23
// samples longer, which makes the two tails differ and gives the mono send its width.
void Reverb(Buses& b, float wet) {
  const double scale = b.rate / 44100.0;
  static const int combs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int aps[] = {556, 441, 341, 225};
  std::vector<Comb> cl, cr;
  std::vector<Allpass> al, ar;
  for (int c : combs) {
    cl.emplace_back(static_cast<size_t>(c * scale));
    cr.emplace_back(static_cast<size_t>((c + 23) * scale));
  }
  for (int a : aps) {
    al.emplace_back(static_cast<size_t>(a * scale));
    ar.emplace_back(static_cast<size_t>((a + 23) * scale));
  }
  Svf hp;
  hp.Set(180, 0.7, b.rate);
  const float fb = 0.84f, damp = 0.3f;
  for (size_t i = 0; i < b.n; ++i) {
    float in;
    // Low frequencies stay out of the tail, where kick and bass would build up into mud.
    hp.Run(b.rev[i], nullptr, &in);
    in *= 0.015f;
    float yl = 0, yr = 0;
    for (size_t k = 0; k < cl.size(); ++k) {
      yl += cl[k].Run(in, fb, damp);
      yr += cr[k].Run(in, fb, damp);
    }
    for (size_t k = 0; k < al.size(); ++k) {
      yl = al[k].Run(yl);
      yr = ar[k].Run(yr);
    }
    b.l[i] += yl * wet;
    b.r[i] += yr * wet;
  }
}

// The input enters the left line only, the left output feeds the right line, and the right returns
// to the left through the low-pass. One hit is heard left after d frames, right after 2d, and left
// again after 3d at 0.38 of its level.
void PingPong(Buses& b, double seconds, float feedback) {
  size_t d = std::max<size_t>(1, static_cast<size_t>(seconds * b.rate));
  std::vector<float> bl(d, 0.0f), br(d, 0.0f);
  Svf lp;
  lp.Set(3500, 0.7, b.rate);
  size_t p = 0;
  for (size_t i = 0; i < b.n; ++i) {
    // Both outputs are read before the lines are overwritten; the cells at p hold the sound of d
    // frames ago until then.
    float outl = bl[p], outr = br[p];
    float in = b.dly[i];
    bl[p] = lp.Run(in + outr * feedback);
    br[p] = outl;
    if (++p >= d) p = 0;
    b.l[i] += outl;
    b.r[i] += outr;
  }
}

// Makes one gain per 64 frames from the kick times. The two extra entries leave DuckAt a next
// value near the end. A kick's velocity does not matter, only its time.
std::vector<float> DuckCurve(const Song& song, int rate, size_t n, float depth, double lead_in) {
  std::vector<float> g(n / 64 + 2, 1.0f);
  if (depth <= 0) return g;
  std::vector<double> kicks;
  for (const auto& e : song.events)
    if (e.track == Track::Kick) kicks.push_back(lead_in + song.SecondsAt(e.beat));
  // One index moves through the kicks as the blocks advance, which works because the events are
  // sorted by beat.
  size_t k = 0;
  // Far enough in the past that the dip before the first kick comes out as 0 and the gain as 1.
  double last = -1e9;
  for (size_t blk = 0; blk < g.size(); ++blk) {
    double t = blk * 64.0 / rate;
    while (k < kicks.size() && kicks[k] <= t) last = kicks[k++];
    double since = t - last;
    // A short dip with a smooth recovery: the pump of a sidechained compressor.
    double dip = since < 0.012 ? since / 0.012 : std::exp(-(since - 0.012) / 0.11);
    // With depth 0.5 the gain reaches 0.5 at 12 ms after a kick and is back to about 0.82 at 122
    // ms.
    g[blk] = static_cast<float>(1.0 - depth * dip);
  }
  return g;
}

// The fallback applies only when the song names no sound for the track. A name PlayNote does not
// know passes through and lands in the last branch there.
std::string SoundFor(const Song& s, Track t, const char* fallback) {
  auto it = s.sounds.find(t);
  return it == s.sounds.end() ? fallback : it->second;
}

}  // namespace

// Taken from the chart constants, so the rendered files follow when those change.
double PlayLeadInSeconds() {
  return static_cast<double>(Cons::MUSICSTANDBY) - static_cast<double>(Cons::NOTESTANDBY);
}

namespace {

// The sound each melodic track is played with.
struct TrackSounds {
  std::string lead, arp, pad, bass, keys;
};

// One note on its track's instrument: level, sends, place in the stereo field, then the voice.
void PlayNote(Buses& b, Voice& v, const NoteEvent& e, const TrackSounds& ts, int& arp_turn) {
  const std::string& lead = ts.lead;
  const std::string& arp = ts.arp;
  const std::string& pad = ts.pad;
  const std::string& bass = ts.bass;
  const std::string& keys = ts.keys;
  // Even velocity 0 keeps 0.35 of the level, so quiet notes stay audible. A ghost note of 0.35
  // comes out near 0.58.
  const float vel = 0.35f + 0.65f * e.velocity;
  // Each case has to finish the voice before it calls the instrument, which reads the levels at
  // once. Lead and drums are not ducked, so the kick does not push itself down.
  switch (e.track) {
    case Track::Lead:
      v.amp = 0.85f * vel; v.rev = 0.25f; v.dly = 0.2f; v.pan = 0.0f;
      if (lead == "square") SquareLead(b, v);
      else if (lead == "flute") { v.amp *= 1.1f; Flute(b, v); }
      else if (lead == "bell") { v.amp *= 1.2f; Fm(b, v, 3.5, 2.5, 0.5, 1.2, 0.0); }
      else if (lead == "epiano") { v.amp *= 1.2f; Fm(b, v, 1.0, 2.2, 0.25, 0.9, 0.2); }
      else if (lead == "pluck") { v.amp *= 1.1f; Pluck(b, v, 0.9f); }
      else SuperSaw(b, v, 1400, 5);
      break;
    case Track::Arp:
      v.amp = 0.42f * vel; v.rev = 0.3f; v.dly = 0.18f; v.ducked = true;
      // Arp notes alternate between left and right. The counter lives in RenderSong, so it runs on
      // across the whole song.
      v.pan = (arp_turn++ % 2) ? 0.35f : -0.35f;
      if (arp == "bell") Fm(b, v, 3.5, 2.0, 0.3, 0.35, 0.0);
      else if (arp == "square") { v.amp *= 0.6f; SquareLead(b, v, 0.05); }
      else if (arp == "saw") { v.amp *= 0.7f; SuperSaw(b, v, 900, 2, 0.06); }
      else Pluck(b, v, 0.6f);
      break;
    case Track::Pad:
      v.amp = 0.14f * vel; v.rev = 0.4f; v.ducked = true;
      // Spreads chord notes by pitch over five places from -0.36 to 0.36. The same pitch keeps its
      // place: note 60 gives 0 - 2, the far left.
      v.pan = static_cast<float>(((e.pitch * 7) % 5) - 2) * 0.18f;
      if (pad == "airy") Pad(b, v, 2600, 0.6);
      else if (pad == "dark") Pad(b, v, 800, 0.35);
      else Pad(b, v, 1500, 0.25);
      break;
    case Track::Bass:
      v.amp = 0.55f * vel; v.ducked = true;
      if (bass == "fm") Fm(b, v, 1.0, 1.8, 0.08, 0.4, 0.5);
      else Bass(b, v, bass);
      break;
    case Track::Keys:
      v.amp = 0.3f * vel; v.rev = 0.28f; v.dly = 0.05f; v.ducked = true;
      // The same idea with three places: -0.25, 0 and 0.25.
      v.pan = static_cast<float>(((e.pitch * 5) % 3) - 1) * 0.25f;
      if (keys == "epiano") { v.amp *= 1.4f; Fm(b, v, 1.0, 2.0, 0.2, 0.6, 0.15); }
      else if (keys == "bell") Fm(b, v, 3.5, 1.8, 0.3, 0.5, 0.0);
      else Stab(b, v);
      break;
    case Track::Kick: v.amp = 0.62f * vel; Kick(b, v); break;
    case Track::Snare: v.amp = 1.0f * vel; v.rev = 0.22f; Snare(b, v); break;
    case Track::Clap: v.amp = 1.1f * vel; v.rev = 0.28f; v.pan = 0.05f; Clap(b, v); break;
    case Track::HatClosed: v.amp = 1.3f * vel; v.pan = 0.22f; Metal(b, v, 0.03, 7500, 0.15, 0.4f); break;
    case Track::HatOpen: v.amp = 0.9f * vel; v.pan = 0.25f; v.rev = 0.1f; Metal(b, v, 0.22, 7000, 0.6, 0.35f); break;
    case Track::Ride: v.amp = 0.7f * vel; v.pan = -0.3f; v.rev = 0.1f; Metal(b, v, 0.5, 5200, 1.1, 0.2f); break;
    case Track::Crash: v.amp = 0.8f * vel; v.pan = -0.2f; v.rev = 0.25f; Metal(b, v, 0.8, 3800, 2.0, 0.6f); break;
    case Track::TomHigh: v.amp = 0.6f * vel; v.pan = 0.3f; v.rev = 0.15f; Tom(b, v, 260, 170); break;
    case Track::TomLow: v.amp = 0.6f * vel; v.pan = -0.3f; v.rev = 0.15f; Tom(b, v, 170, 100); break;
    case Track::Rim: v.amp = 0.6f * vel; v.pan = -0.15f; v.rev = 0.2f; Rim(b, v); break;
    default: break;
  }
}

// Master: remove DC, set the loudness, soften the peaks, then leave 1 dB of headroom.
void Master(Audio& out, const Song& song) {
  const int rate = out.rate;
  const size_t n = out.left.size();
  Svf dcl, dcr;
  dcl.Set(22, 0.7, rate);
  dcr.Set(22, 0.7, rate);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    float hl, hr;
    dcl.Run(out.left[i], nullptr, &hl);
    dcr.Run(out.right[i], nullptr, &hr);
    out.left[i] = hl;
    out.right[i] = hr;
    sum += static_cast<double>(hl) * hl + static_cast<double>(hr) * hr;
  }
  // Measured after the DC filter, so an offset does not count as loudness. It covers both channels
  // and the whole file, including the ring-out.
  double rms = std::sqrt(sum / (2.0 * n));
  const double target = std::pow(10.0, -15.0 / 20.0);
  // A silent render would divide by almost nothing, so it keeps a gain of 1.
  float gain = rms > 1e-9 ? static_cast<float>(target / rms) : 1.0f;
  float peak = 0;
  for (size_t i = 0; i < n; ++i) {
    for (float* s : {&out.left[i], &out.right[i]}) {
      float x = *s * gain;
      // Gentle knee above 0.6, hard ceiling below 1.
      float ax = std::fabs(x);
      // Levels up to 0.6 pass unchanged, and anything above is bent towards 1: a sample at 1.0
      // becomes about 0.90. The peak is taken after this.
      if (ax > 0.6f) ax = 0.6f + 0.4f * std::tanh((ax - 0.6f) / 0.4f);
      *s = std::copysign(ax, x);
      peak = std::max(peak, ax);
    }
  }
  // -2 dBFS: Vorbis adds up to about 1 dB of overshoot when the file is decoded.
  const float ceiling = 0.79f;
  // Only ever turns the mix down. A dense song can therefore end quieter than the loudness target.
  if (peak > ceiling) {
    float g = ceiling / peak;
    for (size_t i = 0; i < n; ++i) out.left[i] *= g, out.right[i] *= g;
  }
  // Fade the ring-out so the file ends in silence.
  size_t fade = std::min<size_t>(n, static_cast<size_t>(song.tail_seconds * rate));
  for (size_t i = 0; i < fade; ++i) {
    float f = static_cast<float>(i) / fade;
    out.left[n - 1 - i] *= f;
    out.right[n - 1 - i] *= f;
  }
}

}  // namespace

Audio RenderSong(const Song& song, int rate, bool master, double lead_in) {
  Audio out;
  out.rate = rate;
  // A negative lead-in would move the first notes before frame 0, and the frame numbers are
  // unsigned.
  lead_in = std::max(0.0, lead_in);
  const size_t n = static_cast<size_t>((lead_in + song.TotalSeconds()) * rate) + 1;
  out.left.assign(n, 0.0f);
  out.right.assign(n, 0.0f);
  Buses b{rate, out.left, out.right, std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f), {}, n};
  // Needs the same lead-in as the notes, or the dips would miss the kicks.
  b.duck = DuckCurve(song, rate, n, song.sidechain, lead_in);

  const TrackSounds sounds{SoundFor(song, Track::Lead, "supersaw"), SoundFor(song, Track::Arp, "pluck"),
                           SoundFor(song, Track::Pad, "warm"), SoundFor(song, Track::Bass, "saw"),
                           SoundFor(song, Track::Keys, "stab")};

  uint32_t idx = 0;
  int arp_turn = 0;
  for (const NoteEvent& e : song.events) {
    // Counts every event, so two equal notes still get different noise. Inserting a note changes
    // the seeds of all notes after it.
    ++idx;
    Voice v;
    double t0 = lead_in + song.SecondsAt(e.beat);
    v.start = static_cast<size_t>(std::llround(t0 * rate));
    // The difference of two song times, so a stop or tempo change inside the note stretches it as
    // well. Half a beat at 120 bpm gives 0.25 s, and very short notes get at least 10 ms.
    v.gate = std::max(0.01, lead_in + song.SecondsAt(e.beat + e.length) - t0);
    v.freq = MidiFreq(e.pitch);
    v.seed = Hash(song.seed, idx);
    PlayNote(b, v, e, sounds, arp_turn);
  }

  // The echo time is three quarters of a beat at the song's opening tempo: 0.375 s at 120 bpm. It
  // does not follow later tempo changes.
  PingPong(b, 0.75 * 60.0 / song.bpm, 0.38f);
  // The echo went straight to the output, not to the reverb send, so echoes get no reverb of their
  // own.
  Reverb(b, song.reverb * 3.0f);

  if (master) Master(out, song);
  return out;
}

// Copies a piece out of the finished mix, cut to what the source holds. A start beyond the end
// gives an empty clip, and the fades then have nothing to do.
Audio MakePreview(const Audio& full, double start_s, double length_s, double fade_in_s, double fade_out_s) {
  Audio p;
  p.rate = full.rate;
  size_t n = full.Frames();
  size_t a = std::min(n, static_cast<size_t>(std::max(0.0, start_s) * full.rate));
  size_t len = std::min(n - a, static_cast<size_t>(length_s * full.rate));
  p.left.assign(full.left.begin() + a, full.left.begin() + a + len);
  p.right.assign(full.right.begin() + a, full.right.begin() + a + len);
  size_t fi = std::min(len, static_cast<size_t>(fade_in_s * full.rate));
  size_t fo = std::min(len, static_cast<size_t>(fade_out_s * full.rate));
  for (size_t i = 0; i < fi; ++i) {
    float g = static_cast<float>(i) / fi;
    // Squaring the ramp makes the fade gentle at the quiet end: halfway through, the gain is 0.25.
    p.left[i] *= g * g;
    p.right[i] *= g * g;
  }
  for (size_t i = 0; i < fo; ++i) {
    float g = static_cast<float>(i) / fo;
    p.left[len - 1 - i] *= g * g;
    p.right[len - 1 - i] *= g * g;
  }
  return p;
}

Levels Measure(const Audio& a) {
  Levels l;
  double sum = 0;
  for (size_t i = 0; i < a.Frames(); ++i) {
    l.peak = std::max({l.peak, std::fabs(a.left[i]), std::fabs(a.right[i])});
    sum += static_cast<double>(a.left[i]) * a.left[i] + static_cast<double>(a.right[i]) * a.right[i];
  }
  // Silence has no finite level in dB, so empty or silent audio keeps the initial value. A
  // full-scale sine on both sides gives about -3 dB.
  if (a.Frames() > 0 && sum > 0) l.rms_db = static_cast<float>(10.0 * std::log10(sum / (2.0 * a.Frames())));
  return l;
}

namespace {
// Returns an empty string on success and a reason otherwise. A negative quality means the format
// has no such setting. A failed write leaves the partial file in place.
std::string WriteFile(const std::string& path, const Audio& a, int format, double quality) {
  SF_INFO info{};
  info.samplerate = a.rate;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return std::string("cannot open for writing: ") + sf_strerror(nullptr);
  // Has to come before the first samples, since the encoder is set up with it.
  if (quality >= 0) sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
  // The library wants left and right interleaved, so the channels are woven together in blocks of
  // 8192 frames instead of copying the whole song.
  std::vector<float> inter(8192 * 2);
  size_t n = a.Frames();
  for (size_t i = 0; i < n; i += 8192) {
    size_t m = std::min<size_t>(8192, n - i);
    for (size_t k = 0; k < m; ++k) {
      inter[2 * k] = a.left[i + k];
      inter[2 * k + 1] = a.right[i + k];
    }
    if (sf_writef_float(f, inter.data(), static_cast<sf_count_t>(m)) != static_cast<sf_count_t>(m)) {
      // The message is copied before closing, because it is looked up through the open handle.
      std::string err = sf_strerror(f);
      sf_close(f);
      return "write failed: " + err;
    }
  }
  // Closing finishes the file and can still fail, so its result counts as part of the write.
  if (sf_close(f) != 0) return "close failed";
  return {};
}
}  // namespace

std::string WriteOgg(const std::string& path, const Audio& a, double quality) {
  return WriteFile(path, a, SF_FORMAT_OGG | SF_FORMAT_VORBIS, quality);
}

std::string WriteWav(const std::string& path, const Audio& a) {
  return WriteFile(path, a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1);
}

}  // namespace lx::synth
