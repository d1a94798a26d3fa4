#pragma once
// The 3D part of the play stage: lane tilt, the camera's projection of lane points to
// screen pixels, and the projection of gravity-side notes onto the gravity lanes.
// World axes: x right, y up, z away from the camera.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gameplay/lane_geometry.h"

namespace lx {

struct ScreenSize {
  int w = 1920;
  int h = 1080;
};

// A perspective camera looking along +z. With the defaults one lane unit at z = 0
// is one pixel on a 1080-pixel-high screen.
struct PlayCamera {
  glm::vec3 position{0.0f, 0.0f, -935.30743f};
  float fov_y_deg = 60.0f;
  float near_plane = 1.0f;
  float far_plane = 200000.0f;

  glm::mat4 View() const;
  glm::mat4 Projection(ScreenSize s) const;
  // Screen pixels, x from the left, y from the bottom; z is the view depth (<= 0: behind).
  glm::vec3 WorldToScreen(const glm::vec3& world, ScreenSize s) const;
};

// Rotation of a lane group (or one lane) about the horizontal axis: positive angles
// lay the lane back, so its far end recedes from the camera.
glm::quat LaneTilt(float degrees);

struct LaneGroupFrame {
  glm::vec3 origin{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

  glm::vec3 ToWorld(const glm::vec3& local) const { return origin + rotation * local; }
  glm::vec3 ToLocal(const glm::vec3& world) const {
    return glm::inverse(rotation) * (world - origin);
  }
};

// The plain lane group sits at height hitline_y_pos - 340 with the hit line at its origin.
LaneGroupFrame PlainGroupFrame(int hitline_y_pos, float tilt_degrees);
inline constexpr float kGravitySurfaceZ = 1457.714f;
LaneGroupFrame GravityGroupFrame(int hitline_y_pos, float tilt_degrees);

// Horizontal screen position of a point on the hit line (local x of the plain group).
float HitLineScreenX(float local_x, const LaneGroupFrame& plain, const PlayCamera& cam,
                     ScreenSize s);
// The six lane edges in screen pixels.
std::array<float, 6> ProjectLaneEdges(const LaneGeometry& g, const LaneGroupFrame& plain,
                                      const PlayCamera& cam, ScreenSize s);

// A flat rectangle: centre, unit axes and half extents; `lane` says whose it is.
struct HitRect {
  glm::vec3 center{0.0f};
  glm::vec3 axis_u{1.0f, 0.0f, 0.0f};
  glm::vec3 axis_v{0.0f, 1.0f, 0.0f};
  float half_u = 0;
  float half_v = 0;
  int lane = -1;
};
std::optional<glm::vec3> RayCastRect(const glm::vec3& origin, const glm::vec3& dir,
                                     const HitRect& r, float max_distance);
struct RayHit {
  glm::vec3 point{0.0f};
  int lane = -1;  // of the rectangle hit
};
// Nearest hit among several rectangles.
std::optional<RayHit> RayCastHit(const glm::vec3& origin, const glm::vec3& dir,
                                 std::span<const HitRect> rects, float max_distance);
std::optional<glm::vec3> RayCast(const glm::vec3& origin, const glm::vec3& dir,
                                 std::span<const HitRect> rects, float max_distance);

// One hit area per lane on the gravity lanes: (lane width + 2) wide, 1,000,000 tall,
// centred on the gravity hit line and tilted with its lane.
std::vector<HitRect> GravityHitAreas(const LaneGeometry& g, const LaneGroupFrame& gravity,
                                     const std::array<float, 5>& lane_tilt = {});

// Gravity notes are cast onto the gravity lanes along rays towards a line parallel to x.
// That line has to run level with the two hit lines: then a note on the plain hit line
// lands on the gravity hit line, whatever the tilts, and never a moment earlier. Along
// the plain lanes it sits where a line from the camera parallel to the plain lanes comes
// down to that height: far notes on both surfaces then run out to the same horizon on
// screen, instead of gravity notes piling up in mid-screen when the lanes lie back.
// Returns a point of the line; plain_tilt is the plain group's tilt.
glm::vec3 GravityProjectionAxis(int hitline_y_pos, const PlayCamera& cam, float plain_tilt);

// World position of a gravity-side note whose plain world position is p. A note past
// the plain hit line (p.z < 0) is parked out of sight.
glm::vec3 ProjectGravityNote(const glm::vec3& p, std::span<const HitRect> hit_areas,
                             const glm::vec3& axis);
// The same without parking, for points that stay on the gravity hit line once past it
// (slide rows, the hold effect): `hit_line` is where p would be on the plain hit line.
glm::vec3 ProjectGravityPoint(const glm::vec3& p, const glm::vec3& hit_line,
                              std::span<const HitRect> hit_areas, const glm::vec3& axis);

}  // namespace lx
