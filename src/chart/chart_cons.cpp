/*
 * Maps a lane angle in two linear pieces joined at 45: with setting 55, input 30 gives 40.
 */
#include "chart/chart_cons.h"

#include <cmath>

namespace lx {

float Cons::OptimizedLaneAngle(float input_angle, float player_setting_lane_angle) {
  const float a = std::fmod(input_angle, 360.0f);
  const float p = player_setting_lane_angle + ADDITIONAL_LANE_ANGLE_DELTA;
  if (a < 45.0f) return a * p / 45.0f;
  return p + (a - 45.0f) * (360.0f - p) / 315.0f;
}

}  // namespace lx
