#include "onsets/onsets.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lx::onsets {

std::optional<MonoAudio> LoadAudio(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    if (error) *error = sf_strerror(nullptr);
    return std::nullopt;
  }
  MonoAudio out;
  out.rate = info.samplerate;
  const int ch = std::max(1, info.channels);
  std::vector<float> block(static_cast<size_t>(4096 * ch));
  for (;;) {
    const sf_count_t got = sf_readf_float(f, block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < ch; ++c) sum += block[static_cast<size_t>(i * ch + c)];
      out.mono.push_back(sum / static_cast<float>(ch));
    }
  }
  const int err = sf_error(f);
  sf_close(f);
  if (err != SF_ERR_NO_ERROR || out.rate <= 0) {
    if (error) *error = err != SF_ERR_NO_ERROR ? sf_error_number(err) : "no sample rate";
    return std::nullopt;
  }
  return out;
}

namespace {

// RBJ biquad, run in double over the whole signal.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  static Biquad Make(bool high, double freq, int rate) {
    const double w = 2 * 3.14159265358979323846 * freq / rate, cw = std::cos(w), al = std::sin(w) / (2 * 0.7071);
    const double a0 = 1 + al;
    Biquad q;
    q.b1 = (high ? -(1 + cw) : (1 - cw)) / a0;
    q.b0 = q.b2 = (high ? (1 + cw) : (1 - cw)) / 2 / a0;
    q.a1 = -2 * cw / a0;
    q.a2 = (1 - al) / a0;
    return q;
  }
  void Run(std::vector<double>& x) const {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = v, y2 = y1, y1 = y;
      v = y;
    }
  }
};

// One band's energy: prefix sums, so any window costs two reads.
struct Band {
  std::vector<double> sum;
  double floor_e = 0;
};

}  // namespace

std::vector<double> FindOnsets(std::span<const float> x, int rate, const OnsetOptions& o) {
  std::vector<double> found;
  if (rate <= 0 || x.size() < 4) return found;
  const size_t n = x.size();
  const auto wa = static_cast<size_t>(std::max(1.0, o.after_seconds * rate));
  const auto wb = static_cast<size_t>(std::max(1.0, o.before_seconds * rate));
  const auto step = static_cast<size_t>(std::max(1.0, o.step_seconds * rate));

  // Three views of the signal: its first difference (every sharp attack), the middle
  // (snare, claps, the kick's click, plucks) and the top (hats). A rise in one counts
  // even while another rings on, as a snare does under a crash cymbal. Low bands are
  // left out: a few milliseconds cannot place a 50 Hz wave.
  std::vector<Band> bands(3);
  for (size_t b = 0; b < bands.size(); ++b) {
    std::vector<double> y(x.begin(), x.end());
    if (b == 0) {
      for (size_t i = n - 1; i > 0; --i) y[i] -= y[i - 1];
      y[0] = 0;
    } else if (b == 1) {
      Biquad::Make(true, 300, rate).Run(y);
      Biquad::Make(false, std::min(3000.0, rate * 0.45), rate).Run(y);
    } else {
      Biquad::Make(true, std::min(5000.0, rate * 0.45), rate).Run(y);
    }
    auto& sum = bands[b].sum;
    sum.assign(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + y[i] * y[i];
  }
  auto after = [&](const Band& b, size_t i) { return (b.sum[std::min(n, i + wa)] - b.sum[i]) / static_cast<double>(wa); };
  auto before = [&](const Band& b, size_t i) {
    return (b.sum[i] - b.sum[i >= wb ? i - wb : 0]) / static_cast<double>(wb);
  };
  // Below its floor a band is not heard; the floor also keeps near-silence from turning
  // into huge ratios.
  const double level = std::pow(10.0, o.floor_db / 10.0);
  bool any = false;
  for (auto& b : bands) {
    double loudest = 0;
    for (size_t i = 0; i < n; i += step) loudest = std::max(loudest, after(b, i));
    b.floor_e = loudest * level;
    any = any || loudest > 0;
  }
  if (!any) return found;

  // A run of points that rise enough becomes one onset, at the steepest rise.
  const auto gap = static_cast<size_t>(o.min_gap_seconds * rate);
  size_t best_at = 0;
  double best = 0;
  bool open = false;
  for (size_t i = 0; i < n; i += step) {
    double ratio = 0;
    for (const Band& b : bands) {
      const double a = after(b, i);
      if (a >= b.floor_e && b.floor_e > 0) ratio = std::max(ratio, a / (before(b, i) + b.floor_e));
    }
    if (ratio < o.min_rise) continue;
    if (open && i - best_at < gap) {
      if (ratio > best) best_at = i, best = ratio;
      continue;
    }
    if (open) found.push_back(static_cast<double>(best_at) / rate);
    open = true;
    best_at = i;
    best = ratio;
  }
  if (open) found.push_back(static_cast<double>(best_at) / rate);
  return found;
}

MatchResult Match(std::span<const double> expected, std::span<const double> onsets, double tolerance) {
  MatchResult m;
  m.expected = expected.size();
  std::vector<double> hits;
  for (double t : expected) {
    auto it = std::lower_bound(onsets.begin(), onsets.end(), t);
    double best = std::numeric_limits<double>::quiet_NaN();
    if (it != onsets.end()) best = *it - t;
    if (it != onsets.begin() && (std::isnan(best) || t - *(it - 1) < std::fabs(best))) best = *(it - 1) - t;
    m.offsets.push_back(best);
    if (!std::isnan(best) && std::fabs(best) <= tolerance) {
      ++m.matched;
      hits.push_back(best);
      m.worst_offset = std::max(m.worst_offset, std::fabs(best));
    }
  }
  if (!hits.empty()) {
    std::nth_element(hits.begin(), hits.begin() + hits.size() / 2, hits.end());
    m.median_offset = hits[hits.size() / 2];
  }
  return m;
}

}  // namespace lx::onsets
