#pragma once
// One value per bit for everything that changes over the play, built once before the
// music starts; each frame then only finds the current bit and interpolates.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gameplay/play_chart.h"

namespace lx {

struct TimelineParams {
  float opt_note_speed = 5;
  float lane_angle = 43;      // the player's lane angle option
  bool full_auto = false;     // the stored "AUTOPLAY" preference
  bool constant_scroll = false;  // notes move at one speed whatever the tempo
  std::array<float, 5> lane_x_pos{-680, -340, 0, 340, 680};
};

// One value per bit, or one value for the whole chart: most charts never move a lane's
// angle or alpha, a guide hand or a text, and an array per bit for each of those would be
// most of the memory a play builds.
template <class T>
class PerBit {
 public:
  PerBit() = default;
  explicit PerBit(T constant) : constant_(constant) {}
  T operator[](size_t bit) const { return values_.empty() ? constant_ : values_[bit]; }
  bool varies() const { return !values_.empty(); }
  // Turns into one value per bit, all `value`, to be written.
  std::vector<T>& Vary(size_t bits, T value) {
    values_.assign(bits, value);
    constant_ = value;
    return values_;
  }
  std::vector<T>& values() { return values_; }
  T& constant() { return constant_; }

 private:
  std::vector<T> values_;
  T constant_{};
};

struct Timeline {
  int32_t total_bits = 0;
  std::vector<float> bit_arr_music_runtime;
  std::vector<uint8_t> bit_arr_stopping;
  std::vector<float> bit_arr_lane_y_disp;
  PerBit<int32_t> bit_arr_text_event_index;
  PerBit<uint8_t> bit_arr_partial_auto;
  std::array<PerBit<float>, 2> bit_arr_guidehand_pos;
  std::array<PerBit<float>, 2> bit_arr_guidehand_size;
  std::array<std::array<PerBit<float>, 6>, 2> bit_arr_lane_angle;
  std::array<std::array<PerBit<float>, 6>, 2> bit_arr_lane_alpha;

  // Background effects per bit as a small list, so any number of effects and any
  // index survive (a packed base-50 number does not). Empty when the chart has none.
  std::vector<int32_t> bge_offset;
  std::vector<int32_t> bge_index;
  std::span<const int32_t> BackgroundEffectsAt(int32_t bit) const {
    if (bge_offset.empty()) return {};
    return {bge_index.data() + bge_offset[bit], bge_index.data() + bge_offset[bit + 1]};
  }
};

Timeline BuildTimeline(const PlayChart& chart, const TimelineParams& params);

}  // namespace lx
