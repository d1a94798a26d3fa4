/*
 * Draws tap timing errors as ticks on a bar of judgment bands. Build creates the nodes once;
 * Present then only moves, recolours, shows or hides them. Timed taps go into track_, which hands
 * back the live ticks and the mean as positions relative to the bar's half width. Build must come
 * first, since Present does nothing while root_ is null.
 */
#include "frontend/scenes/play/hit_error_bar.h"

#include <algorithm>

#include "gameplay/judgment.h"
#include "frontend/scenes/play/play_widgets.h"

namespace lx {

namespace {

using play_ui::AddImage;

// The judgment colours of the result screen's rows.
Color JudgmentColor(int32_t judgment) {
  // The default covers judgment 4 and any other value.
  switch (judgment) {
    case 1: return Color::Rgb8(255, 206, 96);
    case 2: return Color::Rgb8(70, 200, 255);
    case 3: return Color::Rgb8(110, 240, 170);
    default: return Color::Rgb8(140, 120, 255);
  }
}

// Bands are darkened so that ticks of the same colour stand out on them.
Color BandColor(int32_t judgment) {
  const Color c = JudgmentColor(judgment);
  return {c.r * 0.45f, c.g * 0.45f, c.b * 0.45f, 0.9f};
}

}  // namespace

void HitErrorBar::Build(Node& ui, PlayArtBook& art, int size, glm::vec2 canvas) {
  // Leaves root_ null, which also keeps Present from recording taps.
  if (size != 1 && size != 2) return;
  const bool large = size == 2;
  // A large bar on a canvas 720 wide gets min(900, 648) = 648.
  width_ = std::min(large ? 900.f : 520.f, canvas.x * (large ? 0.9f : 0.6f));
  height_ = large ? 30.f : 18.f;
  root_ = &ui.Add<Node>("HitErrorBar");
  root_->position = {0, -canvas.y * 0.5f + (large ? 100.f : 110.f), 0};
  SpriteRef white = art.Get(PlayArt::White);
  auto& back = AddImage(*root_, "Back", white, {width_ + 12, height_ + 12}, 0);
  back.color = Color(0.02f, 0.02f, 0.06f, 0.7f);
  // Bands from the widest window in, so each narrower one lies over the one around it.
  const TimingRanges ranges;
  for (int32_t judgment = 4; judgment >= 1; --judgment) {
    const float window = ranges.timing_range[static_cast<size_t>(judgment - 1)];
    // Capping the window at kHitErrorRange keeps a band from outgrowing the bar; a window of half
    // that range fills half the width.
    auto& band = AddImage(*root_, "Window" + std::to_string(judgment), white,
                          {width_ * std::min(window, kHitErrorRange) / kHitErrorRange, height_ * 0.5f}, 1);
    band.color = BandColor(judgment);
  }
  auto& centre = AddImage(*root_, "Centre", white, {2, height_ + 8}, 2);
  centre.color = Color(1, 1, 1, 0.8f);
  for (int i = 0; i < kTicks; ++i) {
    auto& t = AddImage(*root_, "Tick" + std::to_string(i), white, {large ? 5.f : 4.f, height_}, 3);
    t.SetActive(false);
    ticks_.push_back(&t);
  }
  const float mark = large ? 14.f : 10.f;
  mean_ = &AddImage(*root_, "Mean", white, {mark, mark}, 4);
  mean_->rotation = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 0, 1));
  mean_->color = Color::Rgb8(255, 236, 170);
  mean_->SetActive(false);
}

void HitErrorBar::Present(const std::vector<JudgmentEvent>& judgments, float now) {
  if (!root_) return;
  // The low three bits of the code are the judgment that later picks the tick's colour.
  for (const JudgmentEvent& j : judgments)
    if (IsTimedTap(j)) track_.Add(TapOffset(j), j.code & 7, now);
  const auto ticks = track_.Ticks(now);
  // The newest ticks when more are alive than drawn.
  const size_t first = ticks.size() > ticks_.size() ? ticks.size() - ticks_.size() : 0;
  for (size_t i = 0; i < ticks_.size(); ++i) {
    Image* img = ticks_[i];
    const size_t k = first + i;
    img->SetActive(k < ticks.size());
    if (k >= ticks.size()) continue;
    // Measured from the centre: x = -0.5 on a bar 520 wide lands at -130.
    img->position = {ticks[k].x * width_ * 0.5f, 0, 0};
    img->color = JudgmentColor(ticks[k].judgment).WithAlpha(ticks[k].alpha);
  }
  if (auto m = track_.MeanX()) {
    mean_->SetActive(true);
    mean_->position = {*m * width_ * 0.5f, height_ * 0.5f + 12.f, 0};
  }
}

}  // namespace lx
