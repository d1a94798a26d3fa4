#include "gameplay/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/chart_cons.h"

namespace lx {

namespace {

// Guide hands follow the chain their events form; the last event of a chain never
// gets a duration, which leaves the hand at 0 (hidden) after it.
class GuideHandStepper {
 public:
  GuideHandStepper(const std::vector<PlayChart::GuideHand>& evs, std::vector<float>& v,
                   float lane_or_size_map(float, int, const TimelineParams&), int hand,
                   const TimelineParams& p)
      : evs_(evs), v_(v), map_(lane_or_size_map), hand_(hand), p_(p) {}

  void Step(int k) {
    const int n = static_cast<int>(v_.size());
    bool replaced = false;
    if (i_ < evs_.size() && k == int64_t{evs_[i_].trigger_bit} + evs_[i_].duration_bits) {
      ++i_;
      replaced = true;
      if (i_ >= evs_.size()) return;
    }
    if (i_ >= evs_.size()) {
      v_[k] = v_[k - 1];
      return;
    }
    const auto& e = evs_[i_];
    if (k < e.trigger_bit) {
      if (!replaced) v_[k] = v_[k - 1];
      return;
    }
    if (k > e.trigger_bit) return;
    if (!replaced) v_[k] = v_[k - 1];
    float s = map_(e.start, hand_, p_), en = map_(e.end, hand_, p_);
    for (int m = 1; m <= e.duration_bits && k + m < n; ++m)
      v_[k + m] = s + (en - s) * static_cast<float>(m) / static_cast<float>(e.duration_bits);
  }

 private:
  const std::vector<PlayChart::GuideHand>& evs_;
  std::vector<float>& v_;
  float (*map_)(float, int, const TimelineParams&);
  int hand_;
  const TimelineParams& p_;
  size_t i_ = 0;
};

float HandPosition(float pos, int hand, const TimelineParams& p) {
  int lane = static_cast<int>(pos);
  if (lane >= 1 && lane <= 5) return p.lane_x_pos[lane - 1] + (hand == 0 ? -36.0f : 36.0f);
  return hand == 0 ? -1400.0f : 1400.0f;
}

float HandSize(float size, int, const TimelineParams&) { return size; }

// Lane angles and alphas: value at the trigger plus delta x (m / d)^curve. Every bit
// is written once: an event that would start inside the previous one starts when
// that one ends, and an event without a positive duration is a jump at its bit.
// Values hold between events. One pass per array, holds filled in bulk.
// Spans are summed in 64 bits: a chart may give a length of 2^31 - 1 bits.
void FillLane(const std::vector<PlayChart::LaneChange>& evs, std::vector<float>& v) {
  const int64_t n = static_cast<int64_t>(v.size());
  int64_t written = 0;  // last bit whose value is final
  int64_t earliest = 1; // where the next event may start
  for (const auto& e : evs) {
    const int64_t s = std::max<int64_t>(e.trigger_bit, earliest);
    if (s >= n) break;
    if (s > written) {
      std::fill(v.begin() + written + 1, v.begin() + s + 1, v[written]);
      written = s;
    }
    if (e.duration_bits <= 0) {
      v[s] += e.delta;
      earliest = s;
      continue;
    }
    const float base = v[s];
    const float d = static_cast<float>(e.duration_bits);
    const int64_t last = std::min(s + e.duration_bits, n - 1);
    for (int64_t k = s + 1; k <= last; ++k) {
      float f = static_cast<float>(k - s) / d;
      v[k] = base + e.delta * (e.curve == 1.0f ? f : std::pow(f, e.curve));
    }
    written = last;
    earliest = s + e.duration_bits;
  }
  if (written + 1 < n) std::fill(v.begin() + written + 1, v.end(), v[written]);
}

void FillSpans(const std::vector<PlayChart::Span>& spans, int n, auto&& write) {
  for (const auto& s : spans) {
    if (s.duration_bits <= 0 || s.trigger_bit < 0) continue;  // never ended or empty: no effect
    const int end = static_cast<int>(std::min<int64_t>(n, int64_t{s.trigger_bit} + s.duration_bits));
    for (int b = s.trigger_bit; b < end; ++b) write(b, s);
  }
}

// Guide hands start off screen (left -1400, right 1400) and hidden; a hand without
// events stays so, and only the others need a value per bit and the chain walk.
std::vector<GuideHandStepper> SeedGuideHands(const PlayChart& c, const TimelineParams& p, int n, Timeline& t) {
  std::vector<GuideHandStepper> hands;
  hands.reserve(4);
  for (int j = 0; j < 2; ++j) {
    auto& pos = t.bit_arr_guidehand_pos[j];
    auto& size = t.bit_arr_guidehand_size[j];
    const float off_screen = j == 0 ? -1400.0f : 1400.0f;
    pos.constant() = off_screen;
    size.constant() = 0.0f;
    if (!c.guide_hand_pos[j].empty()) {
      std::vector<float>& v = pos.Vary(n, 0.0f);
      v[0] = off_screen;
      hands.emplace_back(c.guide_hand_pos[j], v, &HandPosition, j, p);
    }
    if (!c.guide_hand_size[j].empty()) hands.emplace_back(c.guide_hand_size[j], size.Vary(n, 0.0f), &HandSize, j, p);
  }
  return hands;
}

// Lanes stand upright (the plain group at 45 before mapping) and opaque until an event.
void SeedLanes(const PlayChart& c, int n, Timeline& t) {
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 6; ++l) {
      const float angle0 = j == 0 && l == 5 ? 45.0f : 0.0f;
      auto& angle = t.bit_arr_lane_angle[j][l];
      angle.constant() = angle0;
      if (!c.lane_angle[j][l].empty()) {
        std::vector<float>& v = angle.Vary(n, 0.0f);
        v[0] = angle0;
        FillLane(c.lane_angle[j][l], v);
      }
      auto& alpha = t.bit_arr_lane_alpha[j][l];
      alpha.constant() = 255.0f;
      if (!c.lane_alpha[j][l].empty()) FillLane(c.lane_alpha[j][l], alpha.Vary(n, 255.0f));
    }
}

// Clock, scroll distance and stops bit by bit, following tempo, scroll and stop events;
// the guide hands step along.
void WalkBits(const PlayChart& c, const TimelineParams& p, std::vector<GuideHandStepper>& hands, Timeline& t) {
  const float bpm0 = c.bpm_on_start;
  float a = bpm0, s = 10.0f;
  int st = 0;
  const float y_step = 120.0f / std::abs(bpm0);
  size_t it = 0, is = 0, ip = 0;
  // Summed in double and stored as float: a float running sum drifts by tens of
  // milliseconds over a four-minute song, enough to move notes off the music.
  double runtime = t.bit_arr_music_runtime[0];
  // Constant scroll: the distance follows time at the speed of the start tempo, so tempo
  // changes, stops and scroll events no longer speed notes up or hold them.
  constexpr double kConstantSpeed = 10.0 * 120.0 / 1.25;  // per second
  for (int k = 1; k < c.total_bits; ++k) {
    const double before = runtime;
    if (!p.constant_scroll) t.bit_arr_lane_y_disp[k] = t.bit_arr_lane_y_disp[k - 1] + (a >= 0 ? s : -s) * y_step;
    // Events that somehow sit before the bit they are reached at still apply here,
    // so one stray event cannot hold back the rest of its list.
    for (; is < c.scroll.size() && c.scroll[is].trigger_bit <= k; ++is) {
      float v = c.scroll[is].scroll_speed;
      if (c.scroll[is].is_absolute) v /= p.opt_note_speed;
      s = v * 10.0f;
    }
    runtime += 1.25 / std::abs(static_cast<double>(a)) * static_cast<double>(st + 1);
    t.bit_arr_music_runtime[k] = static_cast<float>(runtime);
    if (p.constant_scroll)
      t.bit_arr_lane_y_disp[k] = static_cast<float>(t.bit_arr_lane_y_disp[k - 1] + (runtime - before) * kConstantSpeed);
    for (; it < c.tempo.size() && c.tempo[it].trigger_bit <= k; ++it) a = c.tempo[it].bpm;
    st = 0;
    for (; ip < c.stops.size() && c.stops[ip].trigger_bit <= k; ++ip) {
      st = c.stops[ip].bit;
      if (!p.constant_scroll) t.bit_arr_stopping[k] = 1;
    }
    for (auto& h : hands) h.Step(k);
  }
}

void FillTextsAndAuto(const PlayChart& c, const TimelineParams& p, int n, Timeline& t) {
  auto has_span = [](const std::vector<PlayChart::Span>& spans) {
    return std::any_of(spans.begin(), spans.end(), [](const auto& s) { return s.duration_bits > 0; });
  };
  if (has_span(c.texts)) {
    std::vector<int32_t>& v = t.bit_arr_text_event_index.Vary(n, 0);
    FillSpans(c.texts, c.total_bits, [&](int b, const PlayChart::Span& s) { v[b] = s.key; });
  }
  if (p.full_auto) {
    t.bit_arr_partial_auto.constant() = 1;
  } else if (has_span(c.partial_auto)) {
    std::vector<uint8_t>& v = t.bit_arr_partial_auto.Vary(n, 0);
    FillSpans(c.partial_auto, c.total_bits, [&](int b, const PlayChart::Span&) { v[b] = 1; });
  }
}

void IndexBackgroundEffects(const PlayChart& c, int n, Timeline& t) {
  if (c.background_effects.empty()) return;
  t.bge_offset.assign(static_cast<size_t>(n) + 1, 0);
  t.bge_index.reserve(c.background_effects.size());
  size_t e = 0;
  for (int b = 0; b < c.total_bits; ++b) {
    t.bge_offset[b] = static_cast<int32_t>(t.bge_index.size());
    // Frames fire effects from bit 1 on, so anything earlier goes with bit 1.
    if (b == 0) continue;
    for (; e < c.background_effects.size() && c.background_effects[e].trigger_bit <= b; ++e)
      t.bge_index.push_back(c.background_effects[e].index);
  }
  t.bge_offset[c.total_bits > 0 ? c.total_bits : 0] = static_cast<int32_t>(t.bge_index.size());
  if (c.total_bits <= 0) t.bge_offset[1] = t.bge_offset[0];
}

// Angles hold for long stretches: map each run of equal values once.
void MapLaneAngles(const TimelineParams& p, Timeline& t) {
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 6; ++l) {
      auto& angle = t.bit_arr_lane_angle[j][l];
      angle.constant() = Cons::OptimizedLaneAngle(angle.constant(), p.lane_angle);
      float last_in = std::numeric_limits<float>::quiet_NaN(), last_out = 0;
      for (float& v : angle.values()) {
        if (v != last_in) {
          last_in = v;
          last_out = Cons::OptimizedLaneAngle(v, p.lane_angle);
        }
        v = last_out;
      }
    }
}

}  // namespace

Timeline BuildTimeline(const PlayChart& c, const TimelineParams& p) {
  Timeline t;
  const int n = std::max(c.total_bits, 1);
  t.total_bits = c.total_bits;
  t.bit_arr_music_runtime.assign(n, 0.0f);
  t.bit_arr_stopping.assign(n, 0);
  t.bit_arr_lane_y_disp.assign(n, 0.0f);
  const float bpm0 = c.bpm_on_start;
  t.bit_arr_music_runtime[0] = Cons::MUSICSTANDBY - 240.0f / bpm0;
  t.bit_arr_lane_y_disp[0] = (Cons::MUSICSTANDBY * bpm0 * 192.0f / 240.0f - 192.0f) * 10.0f;

  std::vector<GuideHandStepper> hands = SeedGuideHands(c, p, n, t);
  SeedLanes(c, n, t);
  WalkBits(c, p, hands, t);
  FillTextsAndAuto(c, p, n, t);
  IndexBackgroundEffects(c, n, t);
  MapLaneAngles(p, t);
  return t;
}

}  // namespace lx
