/*
 * Derives the playfield's measures from the lane options, with the group centred on zero and the
 * middle lane widened or removed before anything is computed from the widths.
 */
#include "gameplay/lane_geometry.h"

namespace lx {

LaneGeometry LaneGeometry::Make(int lane_width, int mid_expand, bool four_key_mode,
                                float custom_slide_range) {
  LaneGeometry g;
  g.four_key = four_key_mode;
  for (int i = 0; i < 5; ++i) g.w[i] = 2.0f * static_cast<float>(lane_width);
  g.w[2] += 2.0f * static_cast<float>(mid_expand);
  if (four_key_mode) g.w[2] = 0;  // both edges of lane 2 coincide: no touch lands there
  g.w[5] = g.w[0] + g.w[1] + g.w[2] + g.w[3] + g.w[4];
  const auto& w = g.w;
  // With lane_width 170 and no expansion each lane is 340 wide, so the centres are -680, -340, 0,
  // 340, 680 and the edges run from -850 to 850.
  g.lane_x_pos = {-(w[2] / 2 + w[1] + w[0] / 2), -(w[2] / 2 + w[1] / 2), 0.0f, w[2] / 2 + w[3] / 2,
                  w[2] / 2 + w[3] + w[4] / 2};
  g.edge_x_pos = {-(w[2] / 2 + w[1] + w[0]), -(w[2] / 2 + w[1]), -w[2] / 2, w[2] / 2,
                  w[2] / 2 + w[3], w[2] / 2 + w[3] + w[4]};
  g.lane_width_ratio = static_cast<float>(lane_width) / 170.0f;
  g.slide_width_range = custom_slide_range * static_cast<float>(lane_width);
  for (int i = 0; i < 5; ++i) {
    g.note_size[i] = {w[i] / 340.0f * 400.0f, 120.0f};
    g.note_size_large[i] = {w[i] / 340.0f * 400.0f, 200.0f};
    g.bar_line_size[i] = {w[i], 64.0f};
  }
  g.bar_line_size[5] = {w[5], 64.0f};
  return g;
}

}  // namespace lx
