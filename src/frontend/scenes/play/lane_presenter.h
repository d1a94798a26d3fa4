#pragma once
// The stage around the notes: background, plain and gravity lanes with their edges, the
// lane gear and its gauge, the hit line, key beams, beat glow, and the hit and impact
// effects. Built once from the art book; fed every frame output.
#include <array>
#include <string>
#include <vector>

#include "gameplay/play_core.h"
#include "frontend/scenes/play/play_art.h"
#include "frontend/scenes/play/play_presentation.h"
#include "frontend/scenes/play/stage_view.h"
#include "platform/eng/widgets.h"

namespace lx {

struct LaneLook {
  int background = 0;  // 0 the cover, above 0 a skin picture, below 0 none
  float background_darken = 0;
  int lane_gear_skin = 0;
  std::string cover_path;
  glm::vec2 canvas{1920, 1080};  // the world's screen-filling size (grown for narrow windows)
};

// "CoverImage/<dir>/cover" -> "CoverImage/<dir>/backdrop" (the song's play backdrop); empty
// for a cover elsewhere.
std::string BackdropPath(const std::string& cover_path);

class LanePresenter {
 public:
  // Lanes under the notes; the hit effects (BuildHitEffects) go above them.
  void BuildLanes(Node& world, PlayArtBook& art, const LaneGeometry& g, const LaneLook& look);
  void BuildHitEffects(Node& world, PlayArtBook& art, const LaneGeometry& g, const StageView& sv);

  void ShowGravityLanes(bool show);
  void Present(const FrameOutput& out, const StageView& sv, bool show_gravity);
  // Chart events of the frame: auto-play hides the beams, effects fire.
  void PresentEvents(const FrameOutput& out);
  void AnimateHit(const JudgmentEvent& j, const StageView& sv, bool show_gravity);
  void ShowGauge(float fraction);
  // A retry's wait: no effect of the old play stays lit, the gauge reads full again.
  void ClearForRestart();

  Image* HitAnimation(int row, int lane) const { return vanish_[row][lane]; }

 private:
  void BuildBackground(Node& world, PlayArtBook& art, const LaneLook& look);
  void BuildGravityLanes(Node& world, PlayArtBook& art, const LaneGeometry& g, const std::string& lane_pics);
  void BuildPlainLanes(Node& world, PlayArtBook& art, const LaneGeometry& g, const std::string& lane_pics,
                       const std::string& gear_parts);

  Node* plain_group_ = nullptr;
  Node* gravity_group_ = nullptr;
  std::array<Node*, 5> plain_lane_{};
  std::array<Node*, 5> gravity_lane_{};
  std::array<Image*, 5> lane_pic_plain_{};
  std::array<Image*, 5> lane_pic_gravity_{};
  std::array<Image*, 5> beam_plain_{};
  std::array<Image*, 5> beam_gravity_{};
  std::array<Image*, 5> hit_beam_gravity_{};
  std::vector<Image*> plain_edges_;
  std::vector<Image*> gravity_edges_;
  std::vector<Image*> gravity_uppers_;
  std::array<Image*, 4> emitters_{};
  Image* hitline_ = nullptr;
  Image* hitline_glow_ = nullptr;
  Image* gravity_hitline_ = nullptr;
  Image* gravity_surface_ = nullptr;
  std::vector<Image*> gravity_lines_;
  std::array<Image*, 2> gear_base_{}, gear_emit_{}, gear_gauge_{}, gear_gauge_base_{};
  SpriteRef gauge_full_sprite_;
  std::array<std::array<Image*, 5>, 5> vanish_{};
  std::array<Image*, 5> impact_{};
  Image* bg_effect_ = nullptr;
  float last_alpha_plain_ = -1, last_alpha_gravity_ = -1;
};

// Where a hit effect sits: on the lane's hit line, moved sideways by the note's offset.
glm::vec3 HitLineWorld(const StageView& sv, bool gravity, int lane, float x_offset);

}  // namespace lx
