/*
 * Builds the stage's background, lanes, gear and hit effects as lasting image nodes, then moves,
 * tints or animates those nodes as frames come in. BuildLanes must run before Present and
 * ShowGauge, and BuildHitEffects as well before PresentEvents, AnimateHit or ClearForRestart,
 * because these follow the stored node pointers without a null check. Steady state (positions,
 * tilts, opacities, key beams) is copied from the frame output by Present, while short effects are
 * clips that sit finished until an event plays them. The last number given to AddImage is the
 * sorting order, running here from -1001 for the backdrop to -49 for the impact rings.
 */
#include "frontend/scenes/play/lane_presenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frontend/scenes/play/play_widgets.h"

namespace lx {

using namespace play_ui;

// The offset goes through the lane's own frame, so it runs along that lane's x axis and not the
// world's. Local y 0 is the hit line.
glm::vec3 HitLineWorld(const StageView& sv, bool gravity, int lane, float x_offset) {
  const LaneGroupFrame f = gravity ? sv.GravityLane(lane) : sv.PlainLane(lane);
  return f.ToWorld({x_offset, 0, 0});
}

namespace {
const char* const kSides[2] = {"_L", "_R"};
}  // namespace

constexpr Color kGravitySurfaceColor = Color(0.06f, 0.02f, 0.09f, 0.72f);

// The length test comes first because the subtraction after it would wrap round for a shorter
// path. "a/cover" becomes "a/backdrop", while "cover" (five characters) and "a/cover2" both give
// an empty string, which BuildBackground takes as a song without a backdrop.
std::string BackdropPath(const std::string& cover_path) {
  const std::string kCover = "/cover";
  if (cover_path.size() < kCover.size() || cover_path.compare(cover_path.size() - kCover.size(), kCover.size(), kCover) != 0)
    return {};
  return cover_path.substr(0, cover_path.size() - kCover.size()) + "/backdrop";
}

// The gear's prefab path is passed on without its side: BuildPlainLanes adds "L/" or "R/" and then
// the part's name.
void LanePresenter::BuildLanes(Node& w, PlayArtBook& art, const LaneGeometry& g, const LaneLook& look) {
  const std::string gear = D4(look.lane_gear_skin);
  const std::string lane_pics = "Lx_Image/Lx_GamePlayComponents/Backgrounds/LaneGearSkin/" + gear + "/";
  BuildBackground(w, art, look);
  BuildGravityLanes(w, art, g, lane_pics);
  BuildPlainLanes(w, art, g, lane_pics, "Lx_Prefabs/Lx_GamePlayLaneGearSkin/LaneGear" + gear);
}

void LanePresenter::BuildBackground(Node& w, PlayArtBook& art, const LaneLook& look) {
  const glm::vec2 canvas = look.canvas;
  // Background: the song's cover under the vignette for 0, a skin picture above 0, none below.
  if (look.background >= 0) {
    if (look.background == 0) {
      // The cover is a square as wide as the canvas: at 1920 by 1080 it is 1920 high, 840 more
      // than the canvas shows. A song without a cover gets no cover node, and the vignette below
      // is still added.
      if (SpriteRef c = look.cover_path.empty() ? nullptr : art.Optional(look.cover_path)) {
        auto& ci = AddImage(w, "Cover", c, {canvas.x, canvas.x}, -1001);
        ci.color = Color(0.8f, 0.8f, 0.8f, 1);
      }
    }
    const std::string skin = "Lx_Prefabs/Lx_GamePlayBGSkin/BG" + D4(look.background);
    bool laid_over = false;
    if (look.background > 0) {
      // The skins' motifs lie over the song's own backdrop, drawn from its cover's colours;
      // a song without one (a player's song) takes the players' songs' backdrop.
      std::string path = BackdropPath(look.cover_path);
      if (path.empty() || !art.Exists(path)) path = "CoverImage/_PlayerSong/backdrop";
      // Both fill the screen and never change apart: one picture is one full-screen pass a
      // frame instead of two (on a software rasteriser, a third of a play's pixels), and
      // neither is uploaded on its own.
      if (SpriteRef both = art.Layered({path, skin})) {
        AddImage(w, "Backdrop", both, canvas * 1.02f, -1001);
        laid_over = true;
      } else if (SpriteRef backdrop = art.Optional(path)) {
        AddImage(w, "Backdrop", backdrop, canvas * 1.02f, -1001);
      }
    }
    // The motif's node is added in both cases. When the layered picture already holds the motif,
    // the node gets no sprite and is switched off, so the skin is not drawn a second time over
    // itself.
    auto& motif = AddImage(w, "Background", laid_over ? nullptr : art.Picture(skin), canvas * 1.02f, -1000);
    if (laid_over) motif.SetActive(false);
  }
  // Sits above the cover, backdrop and motif but below all the lanes, so darkening never touches
  // the play field. The setting becomes the alpha of a black tint, clamped so that a value such as
  // 1.4 counts as 1.
  auto& dark = AddImage(w, "DarkFilter", art.Picture("Lx_Prefabs/Lx_GamePlayBGSkin/DarkFilter"), canvas * 1.02f, -999);
  dark.color = Color(0, 0, 0, std::clamp(look.background_darken, 0.f, 1.f));
  bg_effect_ = &AddImage(w, "BgEffect", art.Get(PlayArt::Flash), canvas * 1.3f, -990);
  bg_effect_->color = Color::Rgb8(255, 230, 250);
  bg_effect_->Anim().Add(Burst("HighlightExplode", 0.6f, 0.9f, 1.1f));
  // Starting the clip at its end leaves the flash in its finished look until PresentEvents plays
  // it. The other effects built here are put to rest in the same way.
  bg_effect_->Anim().PlayAtEnd("HighlightExplode");
}

// Everything here is a child of one group, so ShowGravityLanes hides it with one switch and
// Present moves it with one transform. Lane nodes sit at their lane's centre, and what hangs from
// them uses x relative to that centre.
void LanePresenter::BuildGravityLanes(Node& w, PlayArtBook& art, const LaneGeometry& g, const std::string& lane_pics) {
  // Gravity lanes: a wall behind the plain lanes, drawn over their pictures so it shows through.
  gravity_group_ = &w.Add<Node>("GravityLanes");
  // A dark, slightly tinted pane behind the gravity lanes: their notes read against it, and
  // it shows where that surface ends.
  const float left = g.edge_x_pos[0], right = g.edge_x_pos[5];
  // Over the lanes' own border pictures (their light fill is what made it hard to read),
  // with the inner lane lines drawn again on top.
  gravity_surface_ = &AddImage(*gravity_group_, "Surface", art.Get(PlayArt::White),
                               {right - left + 24, kGravitySurfaceHeight}, -197);
  // The pane is centred between the outer edges and 24 wider than the lanes, so it reaches 12 past
  // each side. A pivot y of 0 puts the picture's bottom on local y 0, the hit line, and lets it
  // grow upwards from there.
  gravity_surface_->position = {(left + right) / 2, 0, 0};
  gravity_surface_->pivot = {0.5f, 0};
  gravity_surface_->color = kGravitySurfaceColor;
  // Only the four inner boundaries get a line; edges 0 and 5 have their own pictures below. The
  // order -196 keeps the lines above the pane at -197.
  for (int i = 1; i < 5; ++i) {
    auto& line = AddImage(*gravity_group_, "LaneLine" + std::to_string(i), art.Get(PlayArt::White),
                          {3, kGravitySurfaceHeight}, -196);
    line.position = {g.edge_x_pos[i], 0, 0};
    line.pivot = {0.5f, 0};
    line.color = Color::Rgb8(255, 150, 225, 110);
    gravity_lines_.push_back(&line);
  }
  for (int l = 0; l < 5; ++l) {
    Node& lane = gravity_group_->Add<Node>("Lane" + std::to_string(l));
    lane.position = {g.lane_x_pos[l], 0, 0};
    gravity_lane_[l] = &lane;
    lane_pic_gravity_[l] = &AddImage(lane, "Border", art.Picture(lane_pics + "MainPlay_laneG_Border"), {g.w[l], 640}, -198);
    lane_pic_gravity_[l]->pivot = {0.5f, 0};
    beam_gravity_[l] = &AddImage(lane, "KeyBeam", art.Get(PlayArt::Beam), {g.w[l], 680}, -196);
    beam_gravity_[l]->pivot = {0.5f, 0};
    beam_gravity_[l]->color = Color::Rgb8(255, 120, 220, 150);
    beam_gravity_[l]->SetActive(false);
    // The hit beam has a fixed width of 160, whatever the lane's width, unlike the key beam, which
    // fills its lane.
    hit_beam_gravity_[l] = &AddImage(lane, "GravityBeam", art.Get(PlayArt::Beam), {160, 680}, -195);
    hit_beam_gravity_[l]->pivot = {0.5f, 0};
    hit_beam_gravity_[l]->color = Color::Rgb8(255, 150, 230);
    // In 0.3 seconds the beam fades out and narrows to 0.3 of its width, from 160 to 48, at full
    // height.
    AnimationClip beam("Beam_Gravity", 0.3f);
    beam.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(0.3f, 0.f);
    beam.Track("", AnimProperty::Scale).Key(0, glm::vec3(1, 1, 1)).Key(0.3f, glm::vec3(0.3f, 1, 1));
    hit_beam_gravity_[l]->Anim().Add(beam);
    hit_beam_gravity_[l]->Anim().PlayAtEnd("Beam_Gravity");
  }
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? g.edge_x_pos[0] : g.edge_x_pos[5];
    auto& base = AddImage(*gravity_group_, std::string("EdgeBase") + kSides[s],
                          art.Picture(lane_pics + "MainPlay_laneG_Edge_Base" + kSides[s]), {36, 640}, -197);
    base.position = {x, 0, 0};
    base.pivot = {0.5f, 0};
    gravity_edges_.push_back(&base);
    auto& emit = AddImage(*gravity_group_, std::string("EdgeEmit") + kSides[s],
                          art.Picture(lane_pics + "MainPlay_laneG_Edge_BaseEmit" + kSides[s]), {36, 640}, -196);
    emit.position = {x, 0, 0};
    emit.pivot = {0.5f, 0};
    // Slots 2 and 3 hold the gravity edges' emitters, and BuildPlainLanes puts the gear's in 0 and
    // 1. Present lights all four in one loop, so both builders must have filled their half.
    emitters_[2 + s] = &emit;
    auto& up = AddImage(*gravity_group_, std::string("EdgeUpper") + kSides[s],
                        art.Picture(lane_pics + "MainPlay_laneG_Edge_Upper" + kSides[s]), {36, 120}, -196);
    // The edge pictures are 640 high, so the upper piece starts where they end and covers 640 to
    // 760.
    up.position = {x, 640, 0};
    up.pivot = {0.5f, 0};
    gravity_uppers_.push_back(&up);
  }
  // Entries 0 to 4 of g.w are the single lanes' widths; entry 5 serves as the width of the whole
  // row of lanes.
  gravity_hitline_ = &AddImage(*gravity_group_, "HitLine", art.Get(PlayArt::White), {g.w[5], 6}, -195);
  gravity_hitline_->color = Color::Rgb8(255, 190, 240, 220);
}

void LanePresenter::BuildPlainLanes(Node& w, PlayArtBook& art, const LaneGeometry& g, const std::string& lane_pics,
                                    const std::string& gear_parts) {
  // Plain lanes.
  plain_group_ = &w.Add<Node>("PlainLanes");
  for (int l = 0; l < 5; ++l) {
    Node& lane = plain_group_->Add<Node>("Lane" + std::to_string(l));
    lane.position = {g.lane_x_pos[l], 0, 0};
    plain_lane_[l] = &lane;
    if (g.w[l] <= 0) lane.SetActive(false);  // the missing middle lane of four-lane charts
    // The picture is 52800 long with a grid of 48 rows, so each row spans 1100 units. The border
    // edges below use the same length and grid and so stay matched with it.
    auto& pic = AddImage(lane, "Base", art.Picture(lane_pics + "MainPlay_laneP_Base"), {g.w[l], 52800}, -200);
    pic.pivot = {0.5f, 0};
    pic.grid = {1, 48};
    lane_pic_plain_[l] = &pic;
    beam_plain_[l] = &AddImage(lane, "KeyBeam", art.Get(PlayArt::Beam), {g.w[l], 4096}, -150);
    beam_plain_[l]->pivot = {0.5f, 0};
    beam_plain_[l]->grid = {1, 8};
    beam_plain_[l]->color = Color::Rgb8(140, 210, 255, 120);
    beam_plain_[l]->SetActive(false);
  }
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? g.edge_x_pos[0] : g.edge_x_pos[5];
    auto& edge = AddImage(*plain_group_, std::string("Edge") + kSides[s],
                          art.Picture(lane_pics + "MainPlay_laneP_Edge" + kSides[s]), {36, 52800}, -190);
    edge.position = {x, 0, 0};
    edge.pivot = {0.5f, 0};
    edge.grid = {1, 48};
    plain_edges_.push_back(&edge);
    // The lane gear: side panels with the gauge, lying along the outer edges.
    const std::string part = gear_parts + (s == 0 ? "L/" : "R/");
    // The gear goes outwards from the edge on both sides. A part is 96 wide, so with its centre 70
    // out its inner side is 22 from the edge line, just clear of the edge picture, which reaches
    // 18.
    const float gx = x + (s == 0 ? -70.f : 70.f);
    auto add_part = [&](const char* name, int order) -> Image& {
      auto& p = AddImage(*plain_group_, std::string("Gear") + kSides[s] + name, art.Picture(part + name), {96, 1800}, order);
      p.position = {gx, 0, 0};
      p.pivot = {0.5f, 0};
      p.grid = {1, 12};
      return p;
    };
    // The orders stack the gear from back to front: panel, empty gauge, filled gauge, light. The
    // gauge must stay above its base, since ShowGauge shortens it and the base then shows in the
    // part left free.
    gear_base_[s] = &add_part("Base", -188);
    gear_gauge_base_[s] = &add_part("GaugeBase", -187);
    gear_gauge_[s] = &add_part("Gauge", -186);
    gear_emit_[s] = &add_part("Emit", -185);
    emitters_[s] = gear_emit_[s];
  }
  // The uncropped picture is kept because ShowGauge replaces the gauge's sprite on each call.
  // Cropping the current sprite instead would cut a piece out of an already cut one.
  gauge_full_sprite_ = gear_gauge_[0]->sprite;
  hitline_glow_ = &AddImage(*plain_group_, "HitGlow", art.Get(PlayArt::Glow), {g.w[5] + 40, 260}, -141);
  hitline_glow_->color = Color::Rgb8(150, 220, 255);
  hitline_ = &AddImage(*plain_group_, "HitLine", art.Get(PlayArt::White), {g.w[5] + 20, 14}, -140);
  hitline_->color = Color::Rgb8(235, 245, 255, 240);
}

void LanePresenter::BuildHitEffects(Node& w, PlayArtBook& art, const LaneGeometry& g, const StageView& sv) {
  // Hit animations: row 0 on the gravity hit line, rows 1-4 on the plain hit line.
  const Color row_color[5] = {Color::Rgb8(255, 140, 230), Color::Rgb8(255, 250, 200), Color::Rgb8(140, 230, 255),
                              Color::Rgb8(120, 255, 160), Color::Rgb8(255, 190, 110)};
  for (int r = 0; r < 5; ++r)
    for (int l = 0; l < 5; ++l) {
      // The cells hang from the world and not from a lane, so their positions are world positions
      // from HitLineWorld, and hiding the gravity group does not hide row 0.
      auto& v = AddImage(w, "Vanish" + std::to_string(r) + std::to_string(l), art.Get(PlayArt::Burst),
                         {g.w[l] * 0.9f, g.w[l] * 0.9f}, -50);
      v.color = row_color[r];
      // The four clips differ only in name. AnimateHit plays the state that ChooseLaneHitAnimation
      // names, so a new state there needs a clip of the same name here.
      for (const char* st : {"Acc1Grav", "Acc1", "Acc2", "Acc3"}) v.Anim().Add(Burst(st, 0.32f, 0.5f, 1.4f));
      v.Anim().PlayAtEnd("Acc1");
      v.position = ToEngine(HitLineWorld(sv, r == 0, l, 0));
      vanish_[r][l] = &v;
    }
  for (int l = 0; l < 5; ++l) {
    auto& ring = AddImage(w, "Impact" + std::to_string(l), art.Get(PlayArt::Ring), {g.w[l] * 0.9f, g.w[l] * 0.9f}, -49);
    ring.color = Color::Rgb8(255, 170, 80);
    ring.Anim().Add(Burst("NoteImpact", 0.45f, 0.4f, 1.6f));
    ring.Anim().PlayAtEnd("NoteImpact");
    // Impact rings get their place only here, with no offset. The cells above are placed again at
    // each hit.
    ring.position = ToEngine(HitLineWorld(sv, false, l, 0));
    impact_[l] = &ring;
  }
}

// The null check lets this be called before BuildLanes, when it does nothing.
void LanePresenter::ShowGravityLanes(bool show) {
  if (gravity_group_) gravity_group_->SetActive(show);
}

// Group transforms come from the stage view and tilts from the frame output. In the per-lane
// arrays of `out`, index 0 is the plain set and index 1 the gravity set. A lane's tilt is applied
// inside its group, so it adds to the group's own rotation.
void LanePresenter::Present(const FrameOutput& out, const StageView& sv, bool show_gravity) {
  plain_group_->position = ToEngine(sv.plain_group().origin);
  plain_group_->rotation = ToEngine(sv.plain_group().rotation);
  gravity_group_->position = ToEngine(sv.gravity_group().origin);
  gravity_group_->rotation = ToEngine(sv.gravity_group().rotation);
  for (int l = 0; l < 5; ++l) {
    plain_lane_[l]->rotation = ToEngine(LaneTilt(out.lane_angle[0][l]));
    gravity_lane_[l]->rotation = ToEngine(LaneTilt(out.lane_angle[1][l]));
    lane_pic_plain_[l]->alpha = out.lane_opacity[0][l];
    lane_pic_gravity_[l]->alpha = out.lane_opacity[1][l];
    beam_plain_[l]->SetActive(out.key_beam_plain[l]);
    beam_gravity_[l]->SetActive(out.key_beam_gravity[l] && show_gravity);
  }
  // Edge colours follow the whole-group opacities only when they change.
  const float ap = out.whole_alpha_plain / 255.0f, ag = out.whole_alpha_gravity / 255.0f;
  // The tolerance is one millionth of the larger value, but never below 8 float epsilons (about
  // 0.00000095), so it still works near zero. One step of opacity, 1/255 or about 0.0039, is far
  // above it.
  auto changed = [](float a, float b) {
    return std::abs(a - b) > std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 8 * std::numeric_limits<float>::epsilon());
  };
  // The stored value starts at -1, which no opacity reaches, so the first frame writes the alphas
  // even when the group is fully transparent.
  if (changed(ap, last_alpha_plain_)) {
    last_alpha_plain_ = ap;
    for (Image* e : plain_edges_) e->alpha = ap;
    for (int s = 0; s < 2; ++s)
      for (Image* p : {gear_base_[s], gear_emit_[s], gear_gauge_[s], gear_gauge_base_[s]}) p->alpha = ap;
    hitline_->alpha = ap;
  }
  if (changed(ag, last_alpha_gravity_)) {
    last_alpha_gravity_ = ag;
    for (Image* e : gravity_edges_) e->alpha = ag;
    for (Image* e : gravity_uppers_) e->alpha = ag;
    gravity_surface_->alpha = ag;
    for (Image* l : gravity_lines_) l->alpha = ag;
    gravity_hitline_->alpha = ag;
  }
  // Set every frame, outside the change checks, because the beat moves it while the opacity stands
  // still. A negative beat counts as 0; a beat of 1 at full opacity gives 0.55.
  hitline_glow_->alpha = std::max(0.f, out.beat_glow) * 0.55f * ap;
  // Reads the edge alpha written just above, so it must come after that block. Below 0.9 all four
  // emitters go dark, the plain gear's too: 229/255 (0.898) is off, 230/255 (0.902) is on.
  const float emit = gravity_edges_[0]->alpha >= 0.9f ? 0.75f * std::max(0.f, out.beat_glow) : 0.f;
  // Writes the colour's alpha, not the image's own `alpha`, so the group opacity given to the
  // gear's emitters above is kept.
  for (Image* e : emitters_) e->color.a = emit;
}

void LanePresenter::PresentEvents(const FrameOutput& out) {
  // Present sets the beams from its own frame output, so this hiding lasts only until Present next
  // runs.
  if (out.auto_changed)
    for (int l = 0; l < 5; ++l) {
      beam_plain_[l]->SetActive(false);
      beam_gravity_[l]->SetActive(false);
    }
  for (int32_t idx : out.background_effects) {
    if (idx == 1) bg_effect_->Anim().Play("HighlightExplode");
    // Indices 11 to 15 stand for lanes 0 to 4, so 13 fires the ring of lane 2. The range test also
    // guards the array access; an index that is neither 1 nor in this range does nothing.
    if (idx >= 11 && idx <= 15) impact_[idx - 11]->Anim().Play("NoteImpact");
  }
}

void LanePresenter::AnimateHit(const JudgmentEvent& j, const StageView& sv, bool show_gravity) {
  // A judgment that has no hit animation gives an empty result, and nothing moves or plays.
  const auto a = ChooseLaneHitAnimation(j);
  if (!a) return;
  Image* cell = vanish_[a->row][a->lane];
  // The cell is placed again for each hit, since notes differ in sideways offset and the lanes may
  // have moved since the last one.
  cell->position = ToEngine(HitLineWorld(sv, a->row == 0, a->lane, a->x_offset));
  cell->Anim().Play(a->state);
  if (a->gravity_beam && show_gravity) {
    // The beam is a child of its gravity lane, so it takes the offset in the lane's units, with no
    // trip through HitLineWorld, and follows the lane's tilt.
    Image* beam = hit_beam_gravity_[a->lane];
    beam->position = {a->x_offset, 340, 0};
    beam->Anim().Play("Beam_Gravity");
  }
}

void LanePresenter::ClearForRestart() {
  for (auto& row : vanish_)
    for (Image* v : row) v->SetActive(false);
  // These four are arrays of the same type, which is why one loop over their addresses can hide
  // them all.
  for (auto* group : {&impact_, &beam_plain_, &beam_gravity_, &hit_beam_gravity_})
    for (Image* i : *group) i->SetActive(false);
  bg_effect_->SetActive(false);
  ShowGauge(1);
}

// Crop and height shrink together, so the picture is cut off and not squashed: 0.5 shows the lower
// half at 900 high. The fraction is expected within 0 to 1, as it is not clamped here. At 0.3 (540
// high) and below the gauge turns red.
void LanePresenter::ShowGauge(float gauge) {
  for (int s = 0; s < 2; ++s) {
    gear_gauge_[s]->sprite = CropBottom(gauge_full_sprite_, gauge);
    gear_gauge_[s]->size.y = 1800 * gauge;
    gear_gauge_[s]->color = gauge > 0.3f ? Color::White() : Color::Rgb8(255, 120, 120);
  }
}

}  // namespace lx
