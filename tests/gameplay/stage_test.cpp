#include "gameplay/lane_geometry.h"
#include "gameplay/optimized_accel.h"
#include "gameplay/stage_math.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  const PlayCamera cam;
  const glm::vec3 axis = GravityProjectionAxis(0, cam, 48);
  // Level with the hit line, on the line from the camera along the plain lanes.
  EXPECT_EQ(axis.y, -340.0f);
  const glm::vec3 along = glm::normalize(cam.position - axis);
  EXPECT_NEAR(along.y, std::cos(glm::radians(48.0f)), 1e-5);
  EXPECT_NEAR(along.z, std::sin(glm::radians(48.0f)), 1e-5);
  // Past the hit line: parked out of sight.
  glm::vec3 parked = ProjectGravityNote({340, -340, -5}, areas, axis);
  EXPECT_EQ(parked, glm::vec3(340, -32000, kGravitySurfaceZ));
  // Behind the gravity surface: cast towards the axis and land on the surface.
  const float d = kGravitySurfaceZ - axis.z;
  glm::vec3 p(0, 2000, 3000);
  glm::vec3 onto = ProjectGravityNote(p, areas, axis);
  EXPECT_NEAR(onto.z, kGravitySurfaceZ, 1e-2);
  EXPECT_NEAR(onto.y, -340 + 2340 * d / (3000 - axis.z), 0.5);
  EXPECT_EQ(onto.x, 0.0f);
  // In front of it: the ray towards the axis misses, the opposite ray hits.
  glm::vec3 q(680, 100, 1000);
  glm::vec3 onto2 = ProjectGravityNote(q, areas, axis);
  EXPECT_NEAR(onto2.z, kGravitySurfaceZ, 1e-2);
  EXPECT_NEAR(onto2.y, -340 + 440 * d / (1000 - axis.z), 0.5);
  // Outside every lane: stays where it is.
  glm::vec3 off(5000, 100, 1000);
  EXPECT_EQ(ProjectGravityNote(off, areas, axis), off);
  // Four-lane charts have no middle hit area.
  EXPECT_EQ(GravityHitAreas(LaneGeometry::Make(170, 0, true), GravityGroupFrame(0, 0)).size(), 4u);
}

// A note at shown height a on plain lane `lane` lands on that gravity lane, above the
// gravity hit line, and on it exactly when it reaches the plain hit line, for any tilts.
TEST(StageMath, GravityNotesLandOnTheGravityHitLineWhenTheyReachThePlainOne) {
  struct Case {
    int hitline_y_pos;
    float plain_tilt, plain_lane_tilt, gravity_tilt, gravity_lane_tilt;
  };
  const Case cases[] = {{0, 48, 0, 0, 0},    {0, 45, 0, 0, 0},   {0, 63, 0, 0, 0},    {120, 52, 0, 0, 0},
                        {-80, 48, 10, 0, 0}, {0, 48, 0, 21, 0},  {0, 48, 0, -15, 0},  {0, 48, -10, 10, 10}};
  const float heights[] = {0.0f, 0.05f, 1, 5, 20, 60, 150, 400, 1000, 2000, 5000, 14567, 20000};
  const PlayCamera cam;
  const ScreenSize screen{1920, 1080};
  const auto g = LaneGeometry::Make(170, 0, false);
  for (const Case& c : cases) {
    const LaneGroupFrame plain = PlainGroupFrame(c.hitline_y_pos, c.plain_tilt);
    const LaneGroupFrame grav = GravityGroupFrame(c.hitline_y_pos, c.gravity_tilt);
    const std::array<float, 5> lane_tilt{0, c.gravity_lane_tilt, 0, 0, 0};
    const auto areas = GravityHitAreas(g, grav, lane_tilt);
    const glm::vec3 axis = GravityProjectionAxis(c.hitline_y_pos, cam, c.plain_tilt);
    for (int lane = 0; lane < 5; ++lane) {
      const LaneGroupFrame plain_lane{plain.ToWorld({g.lane_x_pos[lane], 0, 0}),
                                      plain.rotation * LaneTilt(lane == 1 ? c.plain_lane_tilt : 0)};
      const LaneGroupFrame grav_lane{grav.ToWorld({g.lane_x_pos[lane], 0, 0}),
                                     grav.rotation * LaneTilt(lane_tilt[lane])};
      const glm::vec3 hit_px = cam.WorldToScreen(grav_lane.origin, screen);
      float last_y = -1;
      for (float a : heights) {
        for (float dx : {-150.0f, 0.0f, 150.0f}) {
          SCOPED_TRACE(testing::Message() << "hit line " << c.hitline_y_pos << " tilts " << c.plain_tilt << "/"
                                          << c.plain_lane_tilt << "/" << c.gravity_tilt << "/"
                                          << c.gravity_lane_tilt << " lane " << lane << " height " << a
                                          << " dx " << dx);
          const glm::vec3 q = ProjectGravityNote(plain_lane.ToWorld({dx, a, 0}), areas, axis);
          const glm::vec3 local = grav_lane.ToLocal(q);
          EXPECT_NEAR(local.z, 0, 0.05f) << "off the gravity lane surface";
          EXPECT_NEAR(local.x, dx, 0.05f) << "left its lane";
          EXPECT_GE(local.y, -0.01f) << "below the gravity hit line before its time";
          if (a == 0) {
            EXPECT_NEAR(local.y, 0, 0.01f);
            EXPECT_NEAR(cam.WorldToScreen(q, screen).y, hit_px.y, 0.01f);
          }
          if (a <= 0.05f) {
            EXPECT_NEAR(cam.WorldToScreen(q, screen).y, hit_px.y, 0.1f) << "not on the hit line";
          }
          if (dx == 0) {
            EXPECT_GE(local.y, last_y) << "a later note shown lower";
            last_y = local.y;
          }
        }
      }
    }
  }
}

// Far off, gravity notes run out to where the plain lanes run out on screen, so the
// lanes lying back does not pile them up in mid-screen; the projection line stays in
// front of the hit line for lanes standing up or lying flat.
TEST(StageMath, FarGravityNotesShareThePlainHorizon) {
  const PlayCamera cam;
  const ScreenSize screen{1920, 1080};
  const auto g = LaneGeometry::Make(170, 0, false);
  for (int hitline : {0, 150}) {
    for (float tilt : {45.0f, 48.0f, 63.0f, 75.0f}) {
      const LaneGroupFrame plain = PlainGroupFrame(hitline, tilt);
      const auto areas = GravityHitAreas(g, GravityGroupFrame(hitline, 0));
      const glm::vec3 axis = GravityProjectionAxis(hitline, cam, tilt);
      const float horizon = cam.WorldToScreen(cam.position + plain.rotation * glm::vec3(0, 1e5f, 0), screen).y;
      // The gap closes as 1 / height: a few pixels that far up (it was 133 with the line
      // under the camera, and more with it at the world's origin).
      float gap = 1e9f;
      for (float a : {1e5f, 4e5f}) {
        const glm::vec3 far = ProjectGravityNote(plain.ToWorld({0, a, 0}), areas, axis);
        const float now = std::abs(cam.WorldToScreen(far, screen).y - horizon);
        EXPECT_LT(now, gap) << "hit line " << hitline << " tilt " << tilt << " height " << a;
        gap = now;
      }
      EXPECT_LT(gap, 6.0f) << "hit line " << hitline << " tilt " << tilt;
    }
  }
  for (float tilt : {-10.0f, 0.0f, 90.0f, 120.0f}) {
    const glm::vec3 axis = GravityProjectionAxis(0, cam, tilt);
    EXPECT_TRUE(std::isfinite(axis.z)) << tilt;
    EXPECT_LE(axis.z, cam.position.z) << tilt;
  }
}

// The ray of a note lands on the hit area of the lane the note is in, and nowhere past
// the outer edges; this holds for the widened middle lane and without it.
TEST(StageMath, GravityHitAreasTakeEachRayToItsOwnLane) {
  const PlayCamera cam;
  const glm::vec3 axis = GravityProjectionAxis(0, cam, 48);
  for (const LaneGeometry& g : {LaneGeometry::Make(170, 0, false), LaneGeometry::Make(150, 40, false),
                                LaneGeometry::Make(170, 0, true)}) {
    for (float tilt : {0.0f, 21.0f}) {
      const auto areas = GravityHitAreas(g, GravityGroupFrame(0, tilt));
      for (float x = g.edge_x_pos[0] - 20; x <= g.edge_x_pos[5] + 20; x += 7.0f) {
        int want = -1;
        for (int i = 0; i < 5; ++i)
          if (x > g.edge_x_pos[i] + 1 && x < g.edge_x_pos[i + 1] - 1) want = i;
        const bool near_edge = std::any_of(g.edge_x_pos.begin(), g.edge_x_pos.end(),
                                           [&](float e) { return std::abs(x - e) <= 1.0f; });
        if (near_edge) continue;  // the areas are 2 wider than their lanes and overlap there
        for (glm::vec3 from : {glm::vec3(x, 200, 600), glm::vec3(x, 1500, 4000)}) {
          const glm::vec3 dir(0, axis.y - from.y, axis.z - from.z);
          auto h = RayCastHit(from, dir, areas, 1e6f);
          if (!h) h = RayCastHit(from, -dir, areas, 1e6f);
          SCOPED_TRACE(testing::Message() << "x " << x << " tilt " << tilt << " from z " << from.z);
          if (want < 0) {
            EXPECT_FALSE(h) << "hit a lane outside the lanes";
          } else {
            ASSERT_TRUE(h);
            EXPECT_EQ(h->lane, want);
            EXPECT_EQ(h->point.x, x);
          }
        }
      }
    }
  }
}

// Slide rows and the hold effect stay on the gravity hit line once past it.
TEST(StageMath, GravityPointsPastTheHitLineStayOnIt) {
  const auto g = LaneGeometry::Make(170, 0, false);
  const PlayCamera cam;
  const LaneGroupFrame plain = PlainGroupFrame(0, 48);
  const LaneGroupFrame grav = GravityGroupFrame(0, 0);
  const auto areas = GravityHitAreas(g, grav);
  const glm::vec3 axis = GravityProjectionAxis(0, cam, 48);
  const glm::vec3 on_line = plain.ToWorld({340, 0, 0});
  for (float a : {-300.0f, -1.0f, 0.0f}) {
    const glm::vec3 q = ProjectGravityPoint(plain.ToWorld({340, a, 0}), on_line, areas, axis);
    EXPECT_NEAR(glm::distance(q, grav.ToWorld({340, 0, 0})), 0, 0.01f) << a;
  }
  const glm::vec3 above = ProjectGravityPoint(plain.ToWorld({340, 500, 0}), on_line, areas, axis);
  EXPECT_EQ(above, ProjectGravityNote(plain.ToWorld({340, 500, 0}), areas, axis));
  EXPECT_GT(grav.ToLocal(above).y, 100);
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
