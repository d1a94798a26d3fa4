/*
 * Turns the placed bars, slides and notes of a frame into quads and meshes in one note layer.
 * LoadPictures and Build run once at the start; Present then refills the layer from nothing each
 * frame, so no note has a node of its own. What lies over what is decided by the order given with
 * each quad, not by the sequence of the loops.
 */
#include "frontend/scenes/play/note_presenter.h"

#include <algorithm>

#include "frontend/scenes/play/note_layer.h"
#include "frontend/scenes/play/play_widgets.h"

namespace lx {

namespace {

std::string NoteFolder(int skin, int side) {
  return "Lx_Image/Lx_GamePlayComponents/Notes/" + play_ui::D4(skin) + "/" + std::to_string(side);
}

// Slot suffixes (normal, large) and whether per-lane variants exist.
struct SlotName {
  const char* normal;
  const char* large;
  bool per_lane;
};
// A note's picture_slot is the index into this table, so the rows must keep their places. Slots
// with the same name twice have no separate large picture. The last row, 14, is the mark that
// Present lays over impacted notes.
constexpr SlotName kSlots[15] = {
    {"_Note", "_LNote", true},         {"_Note_Mine", "_LNote_Mine", true}, {"_Note_Inv", "_LNote_Inv", true},
    {"_Joint", "_Joint", false},       {"_Joint_Mine", "_Joint_Mine", false}, {"_Joint_Inv", "_Joint_Inv", false},
    {"_End", "_End", false},           {"_End_Mine", "_End_Mine", false},   {"_End_Inv", "_End_Inv", false},
    {"_Trace", "_Trace", false},       {"_Trace_Mine", "_Trace_Mine", false}, {"_Trace_Inv", "_Trace_Inv", false},
    {"_Note_M", "_LNote_M", true},     {"_Note_M_Inv", "_LNote_M_Inv", true}, {"_Impacted", "_Impacted", false},
};

}  // namespace

void NotePresenter::LoadPictures(PlayArtBook& art, int noteskin, bool large_size) {
  for (int side = 0; side < 2; ++side) {
    const std::string base = NoteFolder(noteskin, side + 1);
    // Only side 0, the plain notes, has a large size; gravity notes use the normal names whatever
    // the option says.
    const bool large = side == 0 && large_size;
    for (int slot = 0; slot < 15; ++slot) {
      const std::string name = base + (large ? kSlots[slot].large : kSlots[slot].normal);
      note_sprite_[side][slot][0] = art.Picture(name);
      if (!kSlots[slot].per_lane) continue;
      // A skin may leave out lane pictures: the entry then stays null and NotePicture falls back
      // to entry 0, the general one.
      for (int l = 1; l <= 5; ++l) note_sprite_[side][slot][l] = art.Optional(name + "_lane" + std::to_string(l));
    }
  }
  bar_sprite_ = art.Get(PlayArt::BarLine);
  slide_sprite_ = art.Get(PlayArt::SlideBody);
  glow_sprite_ = art.Get(PlayArt::Glow);
  tick_sprite_ = art.Get(PlayArt::Glow);
}

void NotePresenter::Build(Node& world) {
  layer_ = &world.Add<NoteLayer>();
  layer_->name = "Notes";
  layer_->order = -100;
}

// An unknown slot gives null, and Present skips that note. Lanes count from 0 but their pictures
// from 1, so lane 2 looks in entry 3.
SpriteRef NotePresenter::NotePicture(const Lx_NoteObj& n) const {
  if (n.picture_slot < 0 || n.picture_slot >= 15) return nullptr;
  const auto& slot = note_sprite_[n.is_gravity ? 1 : 0][n.picture_slot];
  if (n.n_lane >= 0 && n.n_lane < 5 && slot[n.n_lane + 1]) return slot[n.n_lane + 1];
  return slot[0];
}

// Falls in a straight line from 1 to 0 over the last kGravityFadeIn units below the surface's top;
// halfway through that stretch it is 0.5.
float GravityNoteAlpha(float height) {
  return std::clamp((kGravitySurfaceHeight - height) / kGravityFadeIn, 0.0f, 1.0f);
}

void NotePresenter::Hide() {
  if (layer_) layer_->SetActive(false);
}

void NotePresenter::Present(const FrameOutput& out, StageView& sv, const PlayCore& core) {
  // This must come first: the lists of bars, slides and notes read below are placed by it for this
  // frame.
  sv.PlaceAll(out);
  NoteLayer& layer = *layer_;
  layer.Clear();
  const auto& notes = core.notes();

  // Bar lines, in the plain colour at the last lane's opacity.
  const Color bar_color(1, 1, 1, 0.55f * out.lane_opacity[0][4]);
  for (const PlacedBar& b : sv.bars()) {
    const auto& bar = notes.b_all[b.bar];
    layer.AddQuad(-200, bar_sprite_, ToEngine(b.world), ToEngine(b.rotation), {bar.size.x, 24}, bar_color);
  }
  // Slide bodies.
  LocalVertex v[10];
  for (const PlacedSlide& s : sv.slides()) {
    const Lx_SlideMesh& m = core.meshes()[s.mesh];
    bool any = false;
    for (int i = 0; i < 10; ++i) {
      v[i] = {ToEngine(s.world[i]), Color::FromVec(m.colors[i]), Lx_SlideMesh::uvs[i]};
      any |= m.colors[i].a > 0;
    }
    // A slide with ten transparent vertices is skipped whole, so its hold glow is not drawn
    // either.
    if (!any) continue;
    layer.AddMesh(m.draw_order * 10, slide_sprite_, v, 10, Lx_SlideMesh::triangles.data(),
                  static_cast<int>(Lx_SlideMesh::triangles.size()));
    // The glow gets no rotation, so it does not tilt with the lane, and takes its colour from the
    // mesh's vertex 5.
    if (s.held && m.active)
      layer.AddQuad(-60, glow_sprite_, ToEngine(s.effect_world), glm::quat(1, 0, 0, 0), {260, 260},
                    Color::FromVec(m.colors[5]).WithAlpha(0.9f));
  }
  // Notes and ticks.
  for (const PlacedNote& p : sv.notes()) {
    const Lx_NoteObj& n = notes.n_all[p.note];
    if (p.parked) continue;
    if (n.IsTick()) {
      // A tick without a slide mesh has a negative index and is drawn white; otherwise it takes
      // the colour of the slide's first vertex.
      if (n.mesh >= 0 && core.meshes()[n.mesh].colors[0].a <= 0) continue;  // ticks of hidden slides
      const Color c = n.mesh >= 0 ? Color::FromVec(core.meshes()[n.mesh].colors[0]) : Color::White();
      layer.AddQuad(-115, tick_sprite_, ToEngine(p.world), ToEngine(p.rotation), {90, 90}, Color(1, 1, 1, 0.9f) * c);
      continue;
    }
    SpriteRef pic = NotePicture(n);
    if (!pic) continue;
    // Only gravity notes fade with height. One above the surface's top is dropped before it costs
    // a quad.
    const float seen = n.is_gravity ? GravityNoteAlpha(sv.GravityHeight(p.world)) : 1.0f;
    if (seen <= 0) continue;
    const glm::vec3 c = ToEngine(p.world);
    const glm::quat r = ToEngine(p.rotation);
    const Color tint = Color::White().WithAlpha(seen);
    layer.AddQuad(n.draw_order * 10, pic, c, r, n.size, tint);
    // Multiplying by 10 leaves room between draw orders: for draw order 3 the note is at 30 and
    // its mark at 31, still under notes at 40.
    if (n.n_impacted) layer.AddQuad(n.draw_order * 10 + 1, note_sprite_[n.is_gravity ? 1 : 0][14][0], c, r, n.size, tint);
  }
}

}  // namespace lx
