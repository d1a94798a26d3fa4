/*
 * Builds the view and projection matrices of a perspective camera and uses them both ways: world
 * point to screen pixel, and screen pixel to world ray. RayRect then tests such a ray against a
 * rectangle in a node's local plane. Screen coordinates have y growing upwards throughout.
 */
#include "platform/eng/camera.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace lx {

void Camera::FitHeight(float units) {
  const float half = glm::radians(fov_y_degrees) * 0.5f;
  // Half the wanted height over the tangent of half the angle: for 1080 units at 60 degrees, 540 /
  // tan(30°) is about 935.
  position = {0, 0, (units * 0.5f) / std::tan(half)};
  rotation = glm::quat(1, 0, 0, 0);
}

glm::mat4 Camera::View() const {
  // The view is the inverse of the camera's placement. The conjugate inverts a rotation only for a
  // unit quaternion, so rotation must stay normalised. Points are moved by -position first, then
  // rotated.
  glm::mat4 r = glm::mat4_cast(glm::conjugate(rotation));
  return glm::translate(r, -position);
}

glm::mat4 Camera::Projection() const {
  const float aspect = viewport_.y > 0 ? viewport_.x / viewport_.y : 1.f;
  return glm::perspective(glm::radians(fov_y_degrees), aspect, near_plane, far_plane);
}

std::optional<glm::vec2> Camera::WorldToScreen(const glm::vec3& p) const {
  glm::vec4 c = ViewProjection() * glm::vec4(p, 1);
  // w is the depth in front of the camera. At or behind it the division would blow up or mirror
  // the point onto the screen.
  if (c.w <= 1e-6f) return std::nullopt;
  glm::vec3 ndc = glm::vec3(c) / c.w;
  return glm::vec2((ndc.x * 0.5f + 0.5f) * viewport_.x, (ndc.y * 0.5f + 0.5f) * viewport_.y);
}

Ray Camera::ScreenRay(glm::vec2 screen_px) const { return ScreenRayFor(ViewProjection(), viewport_, screen_px); }

Ray ScreenRayFor(const glm::mat4& view_proj, glm::vec2 viewport, glm::vec2 px) {
  const glm::mat4 inv = glm::inverse(view_proj);
  const float nx = viewport.x > 0 ? px.x / viewport.x * 2.f - 1.f : 0.f;
  const float ny = viewport.y > 0 ? px.y / viewport.y * 2.f - 1.f : 0.f;
  // Depths -1 and 1 are the near and far planes, so the ray starts on the near plane, not at the
  // camera, and distances count from there.
  glm::vec4 a = inv * glm::vec4(nx, ny, -1, 1);
  glm::vec4 b = inv * glm::vec4(nx, ny, 1, 1);
  a /= a.w;
  b /= b.w;
  Ray r;
  r.origin = glm::vec3(a);
  r.dir = glm::normalize(glm::vec3(b) - glm::vec3(a));
  return r;
}

std::optional<float> RayRect(const Ray& ray, const glm::mat4& world, glm::vec2 rmin, glm::vec2 rmax,
                             glm::vec2* local_hit) {
  const glm::vec3 o = glm::vec3(world * glm::vec4(0, 0, 0, 1));
  const glm::vec3 ax = glm::vec3(world * glm::vec4(1, 0, 0, 0));
  const glm::vec3 ay = glm::vec3(world * glm::vec4(0, 1, 0, 0));
  const glm::vec3 n = glm::cross(ax, ay);
  const float denom = glm::dot(n, ray.dir);
  // Near zero when the ray runs along the plane, or when a collapsed axis leaves no normal.
  if (std::fabs(denom) < 1e-12f) return std::nullopt;
  const float t = glm::dot(n, o - ray.origin) / denom;
  if (t < 0) return std::nullopt;
  const glm::vec3 p = ray.origin + ray.dir * t - o;
  // Solve p = u*ax + v*ay in the plane (axes may be scaled or sheared).
  const float a11 = glm::dot(ax, ax), a12 = glm::dot(ax, ay), a22 = glm::dot(ay, ay);
  const float b1 = glm::dot(p, ax), b2 = glm::dot(p, ay);
  const float det = a11 * a22 - a12 * a12;
  if (std::fabs(det) < 1e-20f) return std::nullopt;
  // Cramer's rule on the two dot-product equations. With ax = (2,0,0), ay = (0,1,0) and p =
  // (3,0.5,0), det is 4, u = 6 / 4 = 1.5 and v = 2 / 4 = 0.5, so u and v are in local units.
  const float u = (b1 * a22 - b2 * a12) / det;
  const float v = (a11 * b2 - a12 * b1) / det;
  if (u < rmin.x || u > rmax.x || v < rmin.y || v > rmax.y) return std::nullopt;
  if (local_hit) *local_hit = {u, v};
  return t;
}

}  // namespace lx
