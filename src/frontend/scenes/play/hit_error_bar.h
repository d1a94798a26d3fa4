#pragma once
// The hit-error bar under the hit line: the judgment windows as coloured bands, each judged
// tap as a tick at its offset (early to the left), fading out, and the running mean as a
// marker above the bar. Off, small or large by the player's option.
#include <vector>

#include "gameplay/play_core.h"
#include "frontend/scenes/play/play_art.h"
#include "gameplay/timing_feedback.h"
#include "platform/eng/widgets.h"

namespace lx {

class HitErrorBar {
 public:
  static constexpr int kTicks = 24;  // ticks drawn at once; older ones have faded

  // `size` is the option: 0 off (nothing is built), 1 small, 2 large; a narrow canvas
  // (portrait) narrows the bar to fit.
  void Build(Node& ui, PlayArtBook& art, int size, glm::vec2 canvas);
  const Node* root() const { return root_; }  // none when off
  // The frame's judgments; `now` runs with real time.
  void Present(const std::vector<JudgmentEvent>& judgments, float now);
  const HitErrorTrack& track() const { return track_; }

 private:
  Node* root_ = nullptr;
  float width_ = 0, height_ = 0;
  std::vector<Image*> ticks_;
  Image* mean_ = nullptr;
  HitErrorTrack track_;
};

}  // namespace lx
