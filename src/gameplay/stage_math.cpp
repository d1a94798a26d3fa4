#include "gameplay/stage_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace lx {

glm::mat4 PlayCamera::View() const {
  return glm::lookAtLH(position, position + glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 PlayCamera::Projection(ScreenSize s) const {
  float aspect = s.h > 0 ? static_cast<float>(s.w) / static_cast<float>(s.h) : 1.0f;
  return glm::perspectiveLH_NO(glm::radians(fov_y_deg), aspect, near_plane, far_plane);
}

glm::vec3 PlayCamera::WorldToScreen(const glm::vec3& world, ScreenSize s) const {
  glm::vec4 clip = Projection(s) * View() * glm::vec4(world, 1.0f);
  float depth = clip.w;
  if (std::abs(clip.w) < std::numeric_limits<float>::epsilon()) clip.w = std::numeric_limits<float>::epsilon();
  glm::vec3 ndc = glm::vec3(clip) / clip.w;
  return {(ndc.x + 1.0f) * 0.5f * static_cast<float>(s.w), (ndc.y + 1.0f) * 0.5f * static_cast<float>(s.h),
          depth};
}

glm::quat LaneTilt(float degrees) {
  return glm::angleAxis(glm::radians(degrees), glm::vec3(1.0f, 0.0f, 0.0f));
}

LaneGroupFrame PlainGroupFrame(int hitline_y_pos, float tilt) {
  return {glm::vec3(0.0f, static_cast<float>(hitline_y_pos - 340), 0.0f), LaneTilt(tilt)};
}

LaneGroupFrame GravityGroupFrame(int hitline_y_pos, float tilt) {
  return {glm::vec3(0.0f, static_cast<float>(hitline_y_pos - 340), kGravitySurfaceZ), LaneTilt(tilt)};
}

float HitLineScreenX(float local_x, const LaneGroupFrame& plain, const PlayCamera& cam, ScreenSize s) {
  return cam.WorldToScreen(plain.ToWorld(glm::vec3(local_x, 0.0f, 0.0f)), s).x;
}

std::array<float, 6> ProjectLaneEdges(const LaneGeometry& g, const LaneGroupFrame& plain,
                                      const PlayCamera& cam, ScreenSize s) {
  std::array<float, 6> out{};
  for (int i = 0; i < 6; ++i) out[i] = HitLineScreenX(g.edge_x_pos[i], plain, cam, s);
  return out;
}

std::optional<glm::vec3> RayCastRect(const glm::vec3& o, const glm::vec3& dir, const HitRect& r,
                                     float max_distance) {
  float len = glm::length(dir);
  if (len <= 0 || !std::isfinite(len)) return std::nullopt;
  glm::vec3 d = dir / len;
  glm::vec3 n = glm::cross(r.axis_u, r.axis_v);
  float denom = glm::dot(n, d);
  if (std::abs(denom) < 1e-9f) return std::nullopt;  // parallel to the surface
  float t = glm::dot(n, r.center - o) / denom;
  if (t < 0 || t > max_distance) return std::nullopt;
  glm::vec3 hit = o + d * t;
  glm::vec3 rel = hit - r.center;
  if (std::abs(glm::dot(rel, r.axis_u)) > r.half_u || std::abs(glm::dot(rel, r.axis_v)) > r.half_v)
    return std::nullopt;
  return hit;
}

std::optional<RayHit> RayCastHit(const glm::vec3& o, const glm::vec3& dir,
                                 std::span<const HitRect> rects, float max_distance) {
  std::optional<RayHit> best;
  float best_d = std::numeric_limits<float>::infinity();
  for (const HitRect& r : rects) {
    auto h = RayCastRect(o, dir, r, max_distance);
    if (!h) continue;
    float d = glm::length(*h - o);
    if (d < best_d) {
      best_d = d;
      best = RayHit{*h, r.lane};
    }
  }
  return best;
}

std::optional<glm::vec3> RayCast(const glm::vec3& o, const glm::vec3& dir,
                                 std::span<const HitRect> rects, float max_distance) {
  if (auto h = RayCastHit(o, dir, rects, max_distance)) return h->point;
  return std::nullopt;
}

std::vector<HitRect> GravityHitAreas(const LaneGeometry& g, const LaneGroupFrame& grav,
                                     const std::array<float, 5>& lane_tilt) {
  std::vector<HitRect> out;
  for (int i = 0; i < 5; ++i) {
    if (g.w[i] <= 0) continue;  // the missing middle lane of four-lane charts
    // A lane tilts about its own point of the hit line, as its picture does.
    const glm::quat rot = grav.rotation * LaneTilt(lane_tilt[i]);
    out.push_back({grav.ToWorld(glm::vec3(g.lane_x_pos[i], 0.0f, 0.0f)), rot * glm::vec3(1.0f, 0.0f, 0.0f),
                   rot * glm::vec3(0.0f, 1.0f, 0.0f), (g.w[i] + 2.0f) / 2.0f, 500000.0f, i});
  }
  return out;
}

glm::vec3 GravityProjectionAxis(int hitline_y_pos, const PlayCamera& cam, float plain_tilt) {
  const float y = static_cast<float>(hitline_y_pos - 340);
  // Lanes standing up or lying flat have no such point; keep to tilts that do, and
  // always in front of the hit line.
  const float t = std::tan(glm::radians(std::clamp(plain_tilt, 0.0f, 85.0f)));
  const float z = cam.position.z - std::max(0.0f, cam.position.y - y) * t;
  return {0.0f, y, std::min(z, -1.0f)};
}

namespace {

std::optional<glm::vec3> CastOnto(const glm::vec3& p, std::span<const HitRect> areas, const glm::vec3& axis) {
  // Straight towards the axis (no sideways part), then, if the lanes are not that way,
  // straight away from it. Not beyond the axis: a lane tilted back far enough reaches
  // round behind it, and a note must never be shown on the far side of the axis.
  const glm::vec3 towards_axis(0.0f, axis.y - p.y, axis.z - p.z);
  if (auto h = RayCast(p, towards_axis, areas, std::min(1000000.0f, glm::length(towards_axis)))) return h;
  if (auto h = RayCast(p, -towards_axis, areas, 1000000.0f)) return h;
  return std::nullopt;
}

}  // namespace

glm::vec3 ProjectGravityNote(const glm::vec3& p, std::span<const HitRect> areas, const glm::vec3& axis) {
  if (p.z < 0) return {p.x, -32000.0f, kGravitySurfaceZ};  // past the hit line: parked out of sight
  return CastOnto(p, areas, axis).value_or(p);
}

glm::vec3 ProjectGravityPoint(const glm::vec3& p, const glm::vec3& hit_line, std::span<const HitRect> areas,
                              const glm::vec3& axis) {
  const glm::vec3 q = p.z < hit_line.z ? hit_line : p;
  return CastOnto(q, areas, axis).value_or(q);
}

}  // namespace lx
