#pragma once
// Where the things a play frame reports sit in the 3D stage. The core gives notes in
// their lane containers; this places the containers (group tilt, lane tilt, scroll),
// projects gravity-side notes onto the gravity lanes and builds slide bodies in world
// space. Plain GLM: the scene only copies the results into its draw lists.
//
// Coordinates are the core's (x right, y up, z away from the camera); the engine looks
// down -z, so ToEngine flips z.
#include <array>
#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gameplay/play_core.h"

namespace lx {

inline glm::vec3 ToEngine(const glm::vec3& p) { return {p.x, p.y, -p.z}; }
// A rotation of the core's space expressed in the engine's space.
inline glm::quat ToEngine(const glm::quat& q) { return {q.w, -q.x, -q.y, q.z}; }

// The gravity lanes are drawn this high (their border pictures and the upper edges): notes
// further up the surface are not shown, so they never lie over the plain lanes, and fade
// in over the last stretch.
inline constexpr float kGravitySurfaceHeight = 760.0f;
inline constexpr float kGravityFadeIn = 140.0f;

struct PlacedNote {
  int32_t note = 0;
  glm::vec3 world{0.0f};       // core world position of the note's centre
  glm::quat rotation{1, 0, 0, 0};  // world rotation of its picture
  bool parked = false;         // a gravity note past the hit line, out of sight
};

struct PlacedBar {
  int32_t bar = 0;
  glm::vec3 world{0.0f};
  glm::quat rotation{1, 0, 0, 0};
};

struct PlacedSlide {
  int32_t mesh = 0;
  std::array<glm::vec3, 10> world{};  // vertices, same order as Lx_SlideMesh::vertex
  bool held = false;
  glm::vec3 effect_world{0.0f};
};

class StageView {
 public:
  explicit StageView(const PlayCore& core);

  // Recomputes the frames of this play frame (tilts and scroll).
  void Update(const FrameOutput& out);

  const LaneGroupFrame& plain_group() const { return plain_; }
  const LaneGroupFrame& gravity_group() const { return gravity_; }
  // Frame of plain lane l (0-4) or gravity lane l, at the lane centre on the hit line.
  LaneGroupFrame PlainLane(int l) const;
  LaneGroupFrame GravityLane(int l) const;
  // Core world position of a point given in lane container l (before the scroll).
  glm::vec3 ContainerToWorld(int lane, const glm::vec3& local) const;

  PlacedNote PlaceNote(const ActiveNoteView& v) const;
  PlacedBar PlaceBar(int32_t bar) const;
  PlacedSlide PlaceSlide(int32_t mesh) const;
  // A gravity-side note given in a plain container, projected onto the gravity lanes
  // (parked once past the hit line).
  glm::vec3 ProjectGravity(const glm::vec3& plain_world) const;
  // A point of lane container `lane` on the gravity lanes; past the hit line it stays
  // on the gravity hit line.
  glm::vec3 ProjectGravityInLane(int lane, const glm::vec3& local) const;
  const std::vector<HitRect>& gravity_hit_areas() const { return hit_areas_; }
  // How far a world point lies up the gravity surface from its hit line.
  float GravityHeight(const glm::vec3& world) const;
  const glm::vec3& gravity_axis() const { return axis_; }

  void PlaceAll(const FrameOutput& out);
  const std::vector<PlacedNote>& notes() const { return notes_; }
  const std::vector<PlacedBar>& bars() const { return bars_; }
  const std::vector<PlacedSlide>& slides() const { return slides_; }

 private:
  const PlayCore& core_;
  const LaneGeometry& g_;
  int hitline_ = 0;
  float disp_ = 0;
  std::array<std::array<float, 6>, 2> angle_{};
  LaneGroupFrame plain_, gravity_;
  glm::vec3 axis_{0.0f};
  std::vector<HitRect> hit_areas_;
  std::vector<PlacedNote> notes_;
  std::vector<PlacedBar> bars_;
  std::vector<PlacedSlide> slides_;
};

}  // namespace lx
