#include "gameplay/lane_geometry.h"
#include "gameplay/optimized_accel.h"
#include "gameplay/stage_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lx;

TEST(LaneGeometry, DefaultAndWidened) {
  auto g = LaneGeometry::Make(170, 0, false);
  EXPECT_EQ(g.w[5], 1700.0f);
  const float centres[] = {-680, -340, 0, 340, 680};
  const float edges[] = {-850, -510, -170, 170, 510, 850};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.lane_x_pos[i], centres[i]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.edge_x_pos[i], edges[i]);
  EXPECT_EQ(g.slide_width_range, 340.0f);
  EXPECT_EQ(g.note_size[0], glm::vec2(400, 120));
  EXPECT_EQ(g.note_size_large[0], glm::vec2(400, 200));

  auto m = LaneGeometry::Make(150, 20, false, 1.5f);
  EXPECT_EQ(m.w[2], 340.0f);
  EXPECT_EQ(m.w[0], 300.0f);
  EXPECT_EQ(m.lane_x_pos[1], -320.0f);
  EXPECT_EQ(m.edge_x_pos[0], -770.0f);
  EXPECT_FLOAT_EQ(m.lane_width_ratio, 150.0f / 170.0f);
  EXPECT_EQ(m.slide_width_range, 225.0f);
}

TEST(LaneGeometry, FourKeyModeClosesTheMiddleLane) {
  auto g = LaneGeometry::Make(170, 0, true);
  EXPECT_EQ(g.w[2], 0.0f);
  EXPECT_EQ(g.edge_x_pos[2], g.edge_x_pos[3]);
  EXPECT_EQ(g.lane_x_pos[1], -170.0f);
  EXPECT_EQ(g.lane_x_pos[3], 170.0f);
  EXPECT_EQ(g.note_size[2].x, 0.0f);
}

TEST(StageMath, CameraMapsLaneUnitsToPixelsAtTheHitLine) {
  PlayCamera cam;
  auto plain = PlainGroupFrame(0, 48);
  auto g = LaneGeometry::Make(170, 0, false);
  auto e = ProjectLaneEdges(g, plain, cam, {1920, 1080});
  EXPECT_NEAR(e[0], 960 - 850, 0.05);
  EXPECT_NEAR(e[3], 960 + 170, 0.05);
  EXPECT_NEAR(e[5], 960 + 850, 0.05);
  // Right stays right, and a narrower screen only moves the centre.
  auto narrow = ProjectLaneEdges(g, plain, cam, {1440, 1080});
  EXPECT_NEAR(narrow[5] - narrow[0], 1700, 0.1);
  EXPECT_NEAR(narrow[0], 720 - 850, 0.05);
  // Half the screen height scales everything by a half.
  auto small = ProjectLaneEdges(g, plain, cam, {960, 540});
  EXPECT_NEAR(small[5] - small[0], 850, 0.1);
  // The hit line sits 340 units below the screen centre.
  glm::vec3 hit = cam.WorldToScreen(plain.ToWorld({0, 0, 0}), {1920, 1080});
  EXPECT_NEAR(hit.y, 540 - 340, 0.05);
}

TEST(StageMath, TiltLaysTheLaneBack) {
  auto frame = PlainGroupFrame(0, 48);
  glm::vec3 far = frame.ToWorld({0, 1000, 0});
  EXPECT_NEAR(far.y, -340 + 1000 * std::cos(glm::radians(48.0f)), 1e-2);
  EXPECT_NEAR(far.z, 1000 * std::sin(glm::radians(48.0f)), 1e-2);
  glm::vec3 back = frame.ToLocal(far);
  EXPECT_NEAR(back.y, 1000, 1e-2);
  EXPECT_NEAR(back.z, 0, 1e-2);
  // Further up the lane appears higher and closer to the centre on screen.
  PlayCamera cam;
  glm::vec3 near_s = cam.WorldToScreen(frame.ToWorld({680, 0, 0}), {1920, 1080});
  glm::vec3 far_s = cam.WorldToScreen(frame.ToWorld({680, 4000, 0}), {1920, 1080});
  EXPECT_GT(far_s.y, near_s.y);
  EXPECT_LT(far_s.x, near_s.x);
}

TEST(StageMath, RayCastAgainstRectangles) {
  HitRect r{{0, 0, 100}, {1, 0, 0}, {0, 1, 0}, 10, 10};
  auto h = RayCastRect({5, 5, 0}, {0, 0, 1}, r, 1000);
  ASSERT_TRUE(h);
  EXPECT_NEAR(h->z, 100, 1e-4);
  EXPECT_FALSE(RayCastRect({5, 5, 0}, {0, 0, -1}, r, 1000));  // behind the origin
  EXPECT_FALSE(RayCastRect({50, 5, 0}, {0, 0, 1}, r, 1000));  // beside the rectangle
  EXPECT_FALSE(RayCastRect({5, 5, 0}, {0, 0, 1}, r, 50));     // too far
  EXPECT_FALSE(RayCastRect({5, 5, 0}, {1, 0, 0}, r, 1000));   // parallel
  HitRect nearer{{0, 0, 50}, {1, 0, 0}, {0, 1, 0}, 10, 10};
  const HitRect both[] = {r, nearer};
  auto n = RayCast({0, 0, 0}, {0, 0, 1}, both, 1000);
  ASSERT_TRUE(n);
  EXPECT_NEAR(n->z, 50, 1e-4);
}

TEST(StageMath, GravityProjectionFollowsTheRay) {
  auto g = LaneGeometry::Make(170, 0, false);
  auto areas = GravityHitAreas(g, GravityGroupFrame(0, 0));
  ASSERT_EQ(areas.size(), 5u);
  // Past the hit line: parked out of sight.
  glm::vec3 parked = ProjectGravityNote({340, -340, -5}, areas);
  EXPECT_EQ(parked, glm::vec3(340, -32000, kGravitySurfaceZ));
  // Behind the gravity surface: cast towards the x axis and land on the surface.
  glm::vec3 p(0, 2000, 3000);
  glm::vec3 onto = ProjectGravityNote(p, areas);
  EXPECT_NEAR(onto.z, kGravitySurfaceZ, 1e-2);
  EXPECT_NEAR(onto.y, 2000 * kGravitySurfaceZ / 3000, 0.5);
  EXPECT_EQ(onto.x, 0.0f);
  // In front of it: the ray towards the axis misses, the opposite ray hits.
  glm::vec3 q(680, 100, 1000);
  glm::vec3 onto2 = ProjectGravityNote(q, areas);
  EXPECT_NEAR(onto2.z, kGravitySurfaceZ, 1e-2);
  EXPECT_NEAR(onto2.y, 100 * kGravitySurfaceZ / 1000, 0.5);
  // Outside every lane: stays where it is.
  glm::vec3 off(5000, 100, 1000);
  EXPECT_EQ(ProjectGravityNote(off, areas), off);
  // Four-lane charts have no middle hit area.
  EXPECT_EQ(GravityHitAreas(LaneGeometry::Make(170, 0, true), GravityGroupFrame(0, 0)).size(), 4u);
}

TEST(OptimizedAccel, TableValuesAndFallback) {
  EXPECT_FLOAT_EQ(OptimizedAccelQueuePos(40.0f), 15839.37f);
  EXPECT_FLOAT_EQ(OptimizedAccelQueuePos(42.5f), 15152.04f);
  EXPECT_FLOAT_EQ(OptimizedAccelQueuePos(45.0f), 14567.27f);
  EXPECT_FLOAT_EQ(OptimizedAccelQueuePos(47.0f), 14164.84f);
  EXPECT_FLOAT_EQ(OptimizedAccelQueuePos(50.0f), 16000.0f);
  EXPECT_FLOAT_EQ(OptimizedAccelQueuePos(39.9f), 16000.0f);
  // Every table entry is the point where the curve meets the straight fall.
  for (int k = 400; k <= 470; ++k) {
    float angle = k / 10.0f;
    float a = OptimizedAccelQueuePos(angle);
    float theta = std::nearbyint(angle * 10.0f) / 10.0f + 5.0f;
    EXPECT_NEAR(OptimizedAccelFall(a, theta) / a, 1.0f, 1e-4) << k;
  }
}

TEST(OptimizedAccel, ShownHeightPieces) {
  EXPECT_FLOAT_EQ(OptimizedAccelShownHeight(-100, 48, 15000), -35.0f);
  EXPECT_FLOAT_EQ(OptimizedAccelShownHeight(0, 48, 15000), 0.0f);
  float a = 1000;
  EXPECT_FLOAT_EQ(OptimizedAccelShownHeight(a, 48, 15000),
                  48 * 8e-7f * a * a + 42 * 0.004f * std::pow(a, 1 + 0.002f * 48));
  EXPECT_FLOAT_EQ(OptimizedAccelShownHeight(20000, 48, 15000), 20000.0f);
}

}  // namespace
