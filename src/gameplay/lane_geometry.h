#pragma once
// Lane widths, centres and edges in lane units (a default lane is 340 units wide).
#include <array>

#include <glm/vec2.hpp>

namespace lx {

struct LaneGeometry {
  std::array<float, 6> w{};           // lane widths; w[5] = the whole group
  std::array<float, 5> lane_x_pos{};  // lane centres, relative to the group centre
  std::array<float, 6> edge_x_pos{};  // lane edges, left to right (lane units)
  float lane_width_ratio = 1;
  float slide_width_range = 340;  // horizontal tolerance of slide checks, lane units
  bool four_key = false;
  std::array<glm::vec2, 5> note_size{};
  std::array<glm::vec2, 5> note_size_large{};
  std::array<glm::vec2, 6> bar_line_size{};

  // lane_width, lane_mid_expand: options; custom_slide_range: the stored preference.
  static LaneGeometry Make(int lane_width, int lane_mid_expand, bool four_key_mode,
                           float custom_slide_range = 2.0f);
};

}  // namespace lx
