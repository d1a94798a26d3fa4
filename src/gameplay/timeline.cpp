#include "gameplay/timeline.h"

#include <algorithm>
#include <cmath>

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
    if (i_ < evs_.size() && k == evs_[i_].trigger_bit + evs_[i_].duration_bits) {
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
class LaneStepper {
 public:
  LaneStepper(const std::vector<PlayChart::LaneChange>& evs, std::vector<float>& v) : evs_(evs), v_(v) {}

  void Step(int k) {
    const int n = static_cast<int>(v_.size());
    if (k > written_) v_[k] = v_[k - 1];
    if (active_ && k >= end_) {
      active_ = false;
      ++i_;
    }
    while (!active_ && i_ < evs_.size() && evs_[i_].trigger_bit <= k) {
      const auto& e = evs_[i_];
      if (e.duration_bits <= 0) {
        v_[k] += e.delta;
        ++i_;
        continue;
      }
      const float base = v_[k];
      const float d = static_cast<float>(e.duration_bits);
      for (int m = 1; m <= e.duration_bits && k + m < n; ++m)
        v_[k + m] = base + e.delta * std::pow(static_cast<float>(m) / d, e.curve);
      written_ = k + e.duration_bits;
      end_ = written_;
      active_ = true;
    }
  }

 private:
  const std::vector<PlayChart::LaneChange>& evs_;
  std::vector<float>& v_;
  size_t i_ = 0;
  bool active_ = false;
  int end_ = 0;
  int written_ = 0;
};

void FillSpans(const std::vector<PlayChart::Span>& spans, int n, auto&& write) {
  for (const auto& s : spans) {
    if (s.duration_bits <= 0 || s.trigger_bit < 0) continue;  // never ended or empty: no effect
    int end = std::min(n, s.trigger_bit + s.duration_bits);
    for (int b = s.trigger_bit; b < end; ++b) write(b, s);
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
  t.bit_arr_text_event_index.assign(n, 0);
  t.bit_arr_partial_auto.assign(n, 0);
  for (int j = 0; j < 2; ++j) {
    t.bit_arr_guidehand_pos[j].assign(n, 0.0f);
    t.bit_arr_guidehand_size[j].assign(n, 0.0f);
    for (int l = 0; l < 6; ++l) {
      t.bit_arr_lane_angle[j][l].assign(n, 0.0f);
      t.bit_arr_lane_alpha[j][l].assign(n, 255.0f);
    }
  }
  const float bpm0 = c.bpm_on_start;
  t.bit_arr_music_runtime[0] = 2.0f - 240.0f / bpm0;
  t.bit_arr_lane_y_disp[0] = (2.0f * bpm0 * 192.0f / 240.0f - 192.0f) * 10.0f;
  t.bit_arr_guidehand_pos[0][0] = -1400.0f;
  t.bit_arr_guidehand_pos[1][0] = 1400.0f;
  t.bit_arr_lane_angle[0][5][0] = 45.0f;

  std::vector<GuideHandStepper> hands;
  hands.reserve(4);
  for (int j = 0; j < 2; ++j) {
    hands.emplace_back(c.guide_hand_pos[j], t.bit_arr_guidehand_pos[j], &HandPosition, j, p);
    hands.emplace_back(c.guide_hand_size[j], t.bit_arr_guidehand_size[j], &HandSize, j, p);
  }
  std::vector<LaneStepper> lanes;
  lanes.reserve(24);
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 6; ++l) {
      lanes.emplace_back(c.lane_angle[j][l], t.bit_arr_lane_angle[j][l]);
      lanes.emplace_back(c.lane_alpha[j][l], t.bit_arr_lane_alpha[j][l]);
    }

  float a = bpm0, s = 10.0f;
  int st = 0;
  const float y_step = 120.0f / std::abs(bpm0);
  size_t it = 0, is = 0, ip = 0;
  for (int k = 1; k < c.total_bits; ++k) {
    t.bit_arr_lane_y_disp[k] = t.bit_arr_lane_y_disp[k - 1] + (a >= 0 ? s : -s) * y_step;
    // Events that somehow sit before the bit they are reached at still apply here,
    // so one stray event cannot hold back the rest of its list.
    for (; is < c.scroll.size() && c.scroll[is].trigger_bit <= k; ++is) {
      float v = c.scroll[is].scroll_speed;
      if (c.scroll[is].is_absolute) v /= p.opt_note_speed;
      s = v * 10.0f;
    }
    t.bit_arr_music_runtime[k] =
        t.bit_arr_music_runtime[k - 1] + 1.25f / std::abs(a) * static_cast<float>(st + 1);
    for (; it < c.tempo.size() && c.tempo[it].trigger_bit <= k; ++it) a = c.tempo[it].bpm;
    st = 0;
    for (; ip < c.stops.size() && c.stops[ip].trigger_bit <= k; ++ip) {
      st = c.stops[ip].bit;
      t.bit_arr_stopping[k] = 1;
    }
    for (auto& h : hands) h.Step(k);
    for (auto& l : lanes) l.Step(k);
  }

  FillSpans(c.texts, c.total_bits, [&](int b, const PlayChart::Span& s) { t.bit_arr_text_event_index[b] = s.key; });
  FillSpans(c.partial_auto, c.total_bits, [&](int b, const PlayChart::Span&) { t.bit_arr_partial_auto[b] = 1; });

  t.bge_offset.assign(static_cast<size_t>(n) + 1, 0);
  {
    size_t e = 0;
    for (int b = 0; b < c.total_bits; ++b) {
      t.bge_offset[b] = static_cast<int32_t>(t.bge_index.size());
      // Effects of bit 0 cannot be reached by a frame; they fire with bit 1.
      for (; e < c.background_effects.size() && c.background_effects[e].trigger_bit <= b; ++e)
        t.bge_index.push_back(c.background_effects[e].index);
    }
    t.bge_offset[c.total_bits > 0 ? c.total_bits : 0] = static_cast<int32_t>(t.bge_index.size());
    if (c.total_bits <= 0) t.bge_offset[1] = t.bge_offset[0];
  }

  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 6; ++l)
      for (float& v : t.bit_arr_lane_angle[j][l]) v = Cons::OptimizedLaneAngle(v, p.lane_angle);
  if (p.full_auto) std::fill(t.bit_arr_partial_auto.begin(), t.bit_arr_partial_auto.end(), 1);
  return t;
}

}  // namespace lx
