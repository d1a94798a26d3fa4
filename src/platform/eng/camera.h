#pragma once
// A perspective camera that projects world points to screen pixels, and the ray tests
// built on it (screen point -> ray -> rectangle of a node).
#include <optional>

#include "platform/eng/types.h"

namespace lx {

struct Ray {
  glm::vec3 origin{0};
  glm::vec3 dir{0, 0, -1};  // normalised
};

class Camera {
 public:
  float fov_y_degrees = 60.f;
  float near_plane = 1.f;
  float far_plane = 200000.f;
  glm::vec3 position{0, 0, 1000};
  glm::quat rotation{1, 0, 0, 0};  // identity looks down -z with y up

  void SetViewport(glm::vec2 pixels) { viewport_ = pixels; }
  glm::vec2 Viewport() const { return viewport_; }

  // Puts the camera on the +z axis looking at the origin so that the plane z = 0 shows
  // `units` world units from the bottom to the top of the screen (1 unit = 1 canvas unit).
  void FitHeight(float units = 1080.f);

  glm::mat4 View() const;
  glm::mat4 Projection() const;
  glm::mat4 ViewProjection() const { return Projection() * View(); }

  // Screen pixels with y growing upwards; none for points behind the camera.
  std::optional<glm::vec2> WorldToScreen(const glm::vec3& p) const;
  Ray ScreenRay(glm::vec2 screen_px) const;

 private:
  glm::vec2 viewport_{1920, 1080};
};

// The ray through a screen pixel (y up) for any view-projection matrix.
Ray ScreenRayFor(const glm::mat4& view_proj, glm::vec2 viewport, glm::vec2 screen_px);

// Where the ray meets the rectangle [rect_min, rect_max] lying in the local z = 0 plane of
// `world`: the distance along the ray, or none if it misses (or runs parallel).
std::optional<float> RayRect(const Ray& ray, const glm::mat4& world, glm::vec2 rect_min, glm::vec2 rect_max,
                             glm::vec2* local_hit = nullptr);

}  // namespace lx
