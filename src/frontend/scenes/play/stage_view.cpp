/*
 * Turns the lane-local positions of a play frame into world positions for notes, bar lines and
 * slide bodies. Update stores the frame's scroll, tilts, group frames and gravity hit areas;
 * PlaceAll then fills the three result lists from them, so Update has to run first for the same
 * frame. Plain-side points go through ContainerToWorld, and gravity-side points are projected from
 * there onto the gravity lanes.
 */
#include "frontend/scenes/play/stage_view.h"

#include "gameplay/optimized_accel.h"

namespace lx {

// The core is held by reference and read on later calls, so it must outlive the view.
StageView::StageView(const PlayCore& core)
    : core_(core),
      g_(core.geometry()),
      hitline_(core.settings().hitline_y_pos) {
  // Until the first frame the groups rest at the chart's start tilt.
  angle_[0][5] = core.settings().lane_angle + 5.0f;
  axis_ = GravityProjectionAxis(hitline_, core.settings().camera, angle_[0][5]);
  plain_ = PlainGroupFrame(hitline_, angle_[0][5]);
  gravity_ = GravityGroupFrame(hitline_, 0.0f);
  hit_areas_ = GravityHitAreas(g_, gravity_);
}

void StageView::Update(const FrameOutput& out) {
  disp_ = out.LaneDisplacement.y;
  // Compared before angle_ is overwritten below. The hit areas depend on the gravity tilts, not on
  // the scroll, so they are rebuilt only when a tilt differs or none exist yet.
  const bool tilt_changed = out.lane_angle[1] != angle_[1] || hit_areas_.empty();
  angle_ = out.lane_angle;
  plain_ = PlainGroupFrame(hitline_, angle_[0][5]);
  gravity_ = GravityGroupFrame(hitline_, angle_[1][5]);
  axis_ = GravityProjectionAxis(hitline_, core_.settings().camera, angle_[0][5]);
  if (tilt_changed) {
    const auto& a = angle_[1];
    hit_areas_ = GravityHitAreas(g_, gravity_, {a[0], a[1], a[2], a[3], a[4]});
  }
}

LaneGroupFrame StageView::PlainLane(int l) const {
  return {plain_.ToWorld({g_.lane_x_pos[l], 0.0f, 0.0f}), plain_.rotation * LaneTilt(angle_[0][l])};
}

LaneGroupFrame StageView::GravityLane(int l) const {
  return {gravity_.ToWorld({g_.lane_x_pos[l], 0.0f, 0.0f}), gravity_.rotation * LaneTilt(angle_[1][l])};
}

glm::vec3 StageView::ContainerToWorld(int lane, const glm::vec3& local) const {
  // A lane outside 0-4 falls back to the middle one.
  if (lane < 0 || lane > 4) lane = 2;
  // The scroll is added before the lane tilt, so things travel along the tilted lane and not
  // straight down the group.
  const glm::vec3 in_lane = LaneTilt(angle_[0][lane]) * (local + glm::vec3(0.0f, disp_, 0.0f));
  return plain_.ToWorld(glm::vec3(g_.lane_x_pos[lane], 0.0f, 0.0f) + in_lane);
}

float StageView::GravityHeight(const glm::vec3& world) const {
  return glm::dot(world - gravity_.origin, gravity_.rotation * glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::vec3 StageView::ProjectGravity(const glm::vec3& p) const { return ProjectGravityNote(p, hit_areas_, axis_); }

glm::vec3 StageView::ProjectGravityInLane(int lane, const glm::vec3& local) const {
  const glm::vec3 p = ContainerToWorld(lane, local);
  // ContainerToWorld adds disp_ again, so a local y of -disp_ lands at height 0: the same point of
  // the lane, moved onto the hit line.
  const glm::vec3 on_hit_line = ContainerToWorld(lane, {local.x, -disp_, local.z});
  return ProjectGravityPoint(p, on_hit_line, hit_areas_, axis_);
}

PlacedNote StageView::PlaceNote(const ActiveNoteView& v) const {
  const Lx_NoteObj& n = core_.notes().n_all[v.note];
  PlacedNote p;
  p.note = v.note;
  p.world = ContainerToWorld(n.container_lane, v.local_pos);
  const int lane = n.container_lane >= 0 && n.container_lane <= 4 ? n.container_lane : 2;
  if (n.is_gravity) {
    // Read before the projection replaces p.world; a negative z means the note has come past the
    // hit line towards the camera.
    p.parked = p.world.z < 0;
    p.world = ProjectGravity(p.world);
    if (!core_.settings().noteskin_tilted) p.rotation = GravityLane(lane).rotation;
  } else if (!core_.settings().noteskin_tilted || n.IsTick()) {
    // With a tilted noteskin pictures keep the identity rotation, except plain-side ticks, which
    // still lie along their lane.
    p.rotation = PlainLane(lane).rotation;
  }
  return p;
}

PlacedBar StageView::PlaceBar(int32_t bar) const {
  const Lx_BarLineObj& b = core_.notes().b_all[bar];
  glm::vec3 local = b.pos_loc;
  if (core_.settings().optimized_accel) {
    // Bar lines follow the same fall curve as the notes.
    const float a = local.y + disp_;
    // The curve works on the scrolled height, and ContainerToWorld adds the scroll again, so it is
    // taken off here. With disp_ -200 and local y 500 the curve gets 300; if it answers 250, local
    // y becomes 450 and the bar shows at 250.
    local.y = OptimizedAccelShownHeight(a, angle_[0][5], core_.optimized_accel_queue_y_pos()) - disp_;
  }
  return {bar, ContainerToWorld(b.bar_lane, local), PlainLane(b.bar_lane).rotation};
}

PlacedSlide StageView::PlaceSlide(int32_t mesh) const {
  const Lx_SlideMesh& m = core_.meshes()[mesh];
  const Lx_NoteObj& ne = core_.notes().n_all[m.n_e];
  const Lx_NoteObj& nb = core_.notes().n_all[m.n_b];
  PlacedSlide out;
  out.mesh = mesh;
  out.held = !nb.is_active;
  const int lane = ne.container_lane >= 0 && ne.container_lane <= 4 ? ne.container_lane : 2;
  const glm::quat gravity_rot = GravityLane(lane).rotation;
  // Vertices 0-4 belong to the n_e end and 5-9 to the n_b end. Each row follows its own note's
  // side, so one body can run between plain and gravity lanes.
  auto row = [&](int first, bool gravity) {
    if (!gravity) {
      for (int v = 0; v < 5; ++v) out.world[first + v] = ContainerToWorld(lane, m.vertex[first + v]);
      return;
    }
    // On the gravity lanes a body is as wide, relative to its notes, as on the plain lanes.
    const glm::vec3 centre = m.vertex[first + 2];
    // Only the centre vertex is projected; the others are laid around it by their scaled offsets.
    const glm::vec3 c = ProjectGravityInLane(lane, centre);
    for (int v = 0; v < 5; ++v) {
      const glm::vec3 off = (m.vertex[first + v] - centre) * Lx_SlideMesh::SMW_P_BY_G;
      out.world[first + v] = c + gravity_rot * glm::vec3(off.x, off.y, 0.0f);
    }
  };
  row(0, ne.is_gravity);
  row(5, nb.is_gravity);
  // effect_world stays at zero for a body that is not held.
  if (out.held) {
    out.effect_world = nb.is_gravity ? ProjectGravityInLane(lane, m.effect_pos) : ContainerToWorld(lane, m.effect_pos);
  }
  return out;
}

void StageView::PlaceAll(const FrameOutput& out) {
  notes_.clear();
  bars_.clear();
  slides_.clear();
  for (const ActiveNoteView& v : out.notes) {
    notes_.push_back(PlaceNote(v));
    const Lx_NoteObj& n = core_.notes().n_all[v.note];
    if (n.mesh >= 0 && !n.IsTick() && n.n_kind % 3 > 0) {
      const Lx_SlideMesh& m = core_.meshes()[n.mesh];
      // A body is added only through its n_e note, so it is not listed twice when both of its end
      // notes are in the frame.
      if (m.visible && m.n_e == v.note) slides_.push_back(PlaceSlide(n.mesh));
    }
  }
  for (int32_t b : out.bars) bars_.push_back(PlaceBar(b));
}

}  // namespace lx
