/*
 * Gives the height at which a note is shown on a curved fall, and the height where that curve
 * hands over to a straight fall, read from a table built by bisection on first use.
 */
#include "gameplay/optimized_accel.h"

#include <array>
#include <cmath>

namespace lx {

float OptimizedAccelFall(float a, float theta) {
  return theta * 8e-7f * a * a + (90.0f - theta) * 0.004f * std::pow(a, 1.0f + 0.002f * theta);
}

float OptimizedAccelShownHeight(float a, float theta, float limit) {
  if (a < 0) return 0.35f * a;
  if (a < limit) return OptimizedAccelFall(a, theta);
  return a;
}

namespace {

// Where the curve meets the straight fall, so the note does not jump there.
double FixedPoint(double theta) {
  // Where f(m) < m the crossing lies higher, so lo moves up. The result is rounded to two
  // decimals.
  double lo = 1.0, hi = 1e6;
  for (int i = 0; i < 200; ++i) {
    double m = (lo + hi) / 2;
    double f = theta * 8e-7 * m * m + (90.0 - theta) * 0.004 * std::pow(m, 1.0 + 0.002 * theta);
    (f < m ? lo : hi) = m;
  }
  return std::nearbyint(lo * 100.0) / 100.0;
}

const std::array<float, 71>& Table() {
  static const std::array<float, 71> table = [] {
    std::array<float, 71> t{};
    for (int k = 0; k < 71; ++k) t[k] = static_cast<float>(FixedPoint((400 + k) / 10.0 + 5.0));
    return t;
  }();
  return table;
}

}  // namespace

float OptimizedAccelQueuePos(float lane_angle) {
  float key = std::nearbyint(lane_angle * 10.0f);
  // Written as a negation so that NaN also gets 16000. An angle of 45.0 gives key 450, entry 50.
  if (!(key >= 400.0f && key <= 470.0f)) return 16000.0f;
  return Table()[static_cast<int>(key) - 400];
}

}  // namespace lx
