#pragma once
// What the play shows over the stage: progress, score and EX score, combo, the judgment
// and FAST/SLOW, the gauge texts, chart texts and guide hands. Built once from the art
// book; fed every frame output and the score.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "gameplay/play_core.h"
#include "frontend/scenes/play/play_art.h"
#include "platform/eng/widgets.h"

namespace lx {

struct HudLook {
  int combo_skin = 0;
  int acc_skin = 0;
  int combo_y_pos = 0;
  int acc_y_pos = 0;
  glm::vec2 screen{1920, 1080};  // pixels: a screen narrower than 16:9 raises the combo
  glm::vec2 canvas{1920, 1080};
};

// A portrait screen is too narrow for the song's header, the score and the pause button in
// one row at full size: smaller, the score goes under the pause button, beside the level,
// and a practice or replay line under them; the gauge readout goes lower and smaller.
void LayOutTopForPortrait(Node& ui);

class HudPresenter {
 public:
  void Build(Node& ui, PlayArtBook& art, const HudLook& look);
  // After the chart is read: its texts, whether EX score and the gauge texts show.
  void Configure(std::map<int32_t, std::string> texts, bool show_exscore, bool show_gauge);

  // `progress` is the share of the music played, or below 0 to leave the bar as it is.
  void Present(const FrameOutput& out, const ScoreKeeper& sk, double unscaled_dt, float progress);
  void AnimateJudgment(int judgment);
  // Only the combo and the judgment with FAST/SLOW, for a play that keeps no score (the
  // settings' preview); the play itself presents them through Present.
  void BuildComboAndJudgment(Node& ui, PlayArtBook& art, const HudLook& look);
  void PresentComboAndJudgment(const FrameOutput& out, int combo);
  // With the gravity lanes shown the combo (and above it the judgment, unless that is under
  // the hit line) moves up over the lanes' top edge (`top_y`, interface units), off the
  // gravity hit line and its notes.
  void PlaceOverGravityLanes(float top_y, float canvas_height);
  // The judgment stays off the notes still to come: under the hit line (`hit_line_y`,
  // interface units), where the notes have been played, when there is room and the
  // hit-error bar is not there; else above the combo. The judgment height option moves it
  // from there. On a portrait screen the combo goes under the hit line too.
  void PlaceClearOfNotes(float hit_line_y, glm::vec2 canvas, bool portrait, bool bar_under_hit_line);
  // A retry's wait for the next play: nothing of the old play's readouts stays up (the
  // gauge reads as the next play starts).
  void ClearForRestart();

 private:
  void BuildScore(Node& ui, PlayArtBook& art);
  void BuildCombo(Node& ui, PlayArtBook& art, const HudLook& look, const std::string& combo_skin);
  void BuildJudgment(Node& ui, PlayArtBook& art, const HudLook& look, const std::string& combo_skin);
  void BuildTexts(Node& ui, PlayArtBook& art);
  // How high a judgment above the combo (or the combo) may reach: under the score, or under
  // the song's header where the screen is too narrow to pass beside it, and under the
  // chart's text when the chart has texts.
  float JudgmentTopLimit(glm::vec2 canvas) const;
  void PresentScore(const ScoreKeeper& sk, double unscaled_dt);
  void PresentCombo(int combo);
  void PresentEvents(const FrameOutput& out);

  glm::vec2 canvas_{1920, 1080};
  int acc_y_pos_ = 0;
  bool judgment_under_hit_line_ = false;
  bool has_texts_ = false;
  std::map<int32_t, std::string> texts_;
  Label* score_text_ = nullptr;
  Label* exscore_text_ = nullptr;
  Node* judgment_root_ = nullptr;
  Node* combo_root_ = nullptr;
  std::vector<Image*> combo_digits_;
  std::array<SpriteRef, 10> digit_sprites_{};
  Image* combo_label_ = nullptr;
  std::array<Image*, 4> acc_{};
  SpriteRef acc1_sprite_, acc1_best_sprite_, acc_tick_sprite_;
  Image* fast_ = nullptr;
  Image* slow_ = nullptr;
  std::array<Label*, 2> gauge_text_{};
  Label* event_text_ = nullptr;
  std::array<Image*, 2> guide_hand_{};
  Image* progress_fill_ = nullptr;
  float score_shown_ = 0;
  int cur_txtev_index_ = 0;
};

}  // namespace lx
