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
  std::array<float, 5> lane_x_pos{-680, -340, 0, 340, 680};
};

struct Timeline {
  int32_t total_bits = 0;
  std::vector<float> bit_arr_music_runtime;
  std::vector<uint8_t> bit_arr_stopping;
  std::vector<float> bit_arr_lane_y_disp;
  std::vector<int32_t> bit_arr_text_event_index;
  std::vector<uint8_t> bit_arr_partial_auto;
  std::array<std::vector<float>, 2> bit_arr_guidehand_pos;
  std::array<std::vector<float>, 2> bit_arr_guidehand_size;
  std::array<std::array<std::vector<float>, 6>, 2> bit_arr_lane_angle;
  std::array<std::array<std::vector<float>, 6>, 2> bit_arr_lane_alpha;

  // Background effects per bit as a small list, so any number of effects and any
  // index survive (a packed base-50 number does not).
  std::vector<int32_t> bge_offset;
  std::vector<int32_t> bge_index;
  std::span<const int32_t> BackgroundEffectsAt(int32_t bit) const {
    return {bge_index.data() + bge_offset[bit], bge_index.data() + bge_offset[bit + 1]};
  }
};

Timeline BuildTimeline(const PlayChart& chart, const TimelineParams& params);

}  // namespace lx
