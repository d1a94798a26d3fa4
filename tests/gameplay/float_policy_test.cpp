// The core's single-precision results must not depend on the processor: GCC fuses a * b + c
// into one FMA instruction where the target has one (-march=native) unless told not to, and
// the fused sum rounds once instead of twice. Every target builds with -ffp-contract=off.
#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/optimized_accel.h"

namespace lx {
namespace {

// The note fall of the optimized acceleration, each product rounded to float on its own
// (volatile keeps the compiler from fusing here, whatever the flags).
float UnfusedFall(float a, float theta) {
  volatile float curve = theta * 8e-7f * a * a;
  volatile float scale = (90.0f - theta) * 0.004f;
  volatile float power = std::pow(a, 1.0f + 0.002f * theta);
  volatile float straight = scale * power;
  return curve + straight;
}

TEST(FloatPolicy, TheNoteFallIsRoundedProductByProduct) {
  int compared = 0;
  for (float theta = 40.0f; theta <= 52.0f; theta += 0.1f) {
    for (float a = 1.0f; a < 4000.0f; a = a * 1.37f + 0.11f) {
      ASSERT_EQ(OptimizedAccelFall(a, theta), UnfusedFall(a, theta)) << "a=" << a << " theta=" << theta;
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
}

}  // namespace
}  // namespace lx
