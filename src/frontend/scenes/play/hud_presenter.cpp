#include "frontend/scenes/play/hud_presenter.h"

#include <algorithm>
#include <cmath>

#include "gameplay/note_rules.h"
#include "frontend/scenes/play/play_presentation.h"
#include "frontend/scenes/play/play_widgets.h"

namespace lx {

using namespace play_ui;

namespace {
// The combo's bump on each hit, around its resting size.
AnimationClip ComboPop(float size) {
  AnimationClip c("combo", 0.15f);
  c.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.18f * size, 1.18f * size, 1)).Key(0.15f, glm::vec3(size, size, 1));
  return c;
}

// The combo's "COMBO" label reaches about 125 below its root; a judgment's ink is about 80
// high. Both stay under the score at the top.
constexpr float kComboBelow = 125, kGap = 12, kJudgmentHalf = 40, kScoreRoom = 90;
// The lane key hints sit just under the hit line.
constexpr float kKeyHintRoom = 50, kBottomMargin = 16;
// Side by side they are spaced by whole pictures: the judgments are 120 high and the
// digits 126, transparent edges included.
constexpr float kJudgmentBoxHalf = 60, kDigitBoxHalf = 63;
constexpr int kDefaultAccY = 160;
}  // namespace

void HudPresenter::Build(Node& ui, PlayArtBook& art, const HudLook& look) {
  const std::string combo = "Lx_Prefabs/Lx_GamePlayComboSkin/ComboSkin" + D4(look.combo_skin) + "/";
  canvas_ = look.canvas;
  acc_y_pos_ = look.acc_y_pos;
  BuildScore(ui, art);
  BuildCombo(ui, art, look, combo);
  BuildJudgment(ui, art, look, combo);
  BuildTexts(ui, art);
}

void HudPresenter::BuildComboAndJudgment(Node& ui, PlayArtBook& art, const HudLook& look) {
  const std::string combo = "Lx_Prefabs/Lx_GamePlayComboSkin/ComboSkin" + D4(look.combo_skin) + "/";
  canvas_ = look.canvas;
  acc_y_pos_ = look.acc_y_pos;
  BuildCombo(ui, art, look, combo);
  BuildJudgment(ui, art, look, combo);
}

void HudPresenter::BuildScore(Node& ui, PlayArtBook& art) {
  // Progress along the top edge.
  auto& track = AddImage(ui, "Progress", art.Get(PlayArt::White), {canvas_.x, 6}, 0);
  track.SetLayout(RectLayout{{0, 1}, {1, 1}, {0, -3}, {0, 6}});
  track.color = Color(1, 1, 1, 0.15f);
  progress_fill_ = &AddImage(track, "Fill", art.Get(PlayArt::White), {0, 6}, 0);
  progress_fill_->pivot = {0, 0.5f};
  progress_fill_->color = Color::Rgb8(120, 210, 255);

  // Score, EX score.
  score_text_ = &AddLabel(ui, "Score", RectLayout::At({1, 1}, {-410, -70}, {520, 90}), 76, HAlign::Right);
  score_text_->SetStyle({.size = 76, .bold = true});
  score_text_->SetText("0");
  score_text_->SetShadow(Color(0.1f, 0.2f, 0.5f, 0.8f), {3, -3});
  exscore_text_ = &AddLabel(ui, "ExScore", RectLayout::At({1, 1}, {-410, -132}, {520, 40}), 30, HAlign::Right);
  exscore_text_->color = Color::Rgb8(190, 220, 255);
}

void HudPresenter::BuildCombo(Node& ui, PlayArtBook& art, const HudLook& look, const std::string& combo) {
  // Combo (skin digits, "COMBO" underneath).
  const float ratio = look.screen.x > 0 ? look.screen.y / look.screen.x : 0.5625f;
  const float combo_scale = ratio > 0.5625f ? ratio * 1.7778f : 1.0f;
  combo_root_ = &ui.Add<Node>("Combo");
  combo_root_->position = {0, look.combo_y_pos * combo_scale - 340, 0};
  SpriteRef digits = art.Picture(combo + "Digits");
  for (int d = 0; d < 10; ++d) {
    if (!digits) break;
    auto s = std::make_shared<Sprite>(*digits);
    const float u0 = digits->uv.x, u1 = digits->uv.z;
    s->uv.x = u0 + (u1 - u0) * d / 10.f;
    s->uv.z = u0 + (u1 - u0) * (d + 1) / 10.f;
    s->pixel_size = {digits->pixel_size.x / 10.f, digits->pixel_size.y};
    digit_sprites_[d] = s;
  }
  for (int i = 0; i < 5; ++i) {
    auto& d = AddImage(*combo_root_, "Digit" + std::to_string(i), nullptr, {80, 120}, 0);
    d.SetActive(false);
    combo_digits_.push_back(&d);
  }
  SpriteRef label = art.Picture(combo + "Label");
  combo_label_ = &AddImage(*combo_root_, "Label", label, label ? label->pixel_size : glm::vec2(200, 50), 0);
  combo_label_->position = {0, -95, 0};
  combo_root_->Anim().Add(ComboPop(1));
  combo_root_->SetActive(false);
}


void LayOutTopForPortrait(Node& ui) {
  struct Place {
    const char* node;
    glm::vec2 anchor, centre, size;
    float scale;
  };
  // Top row: the header and the pause button; under them the level chip and the score.
  static const Place kPlaces[] = {
      {"LevelInfo", {0, 1}, {198, -47}, {620, 124}, 0.6f},
      {"PauseButton", {1, 1}, {-46, -46}, {96, 96}, 0.75f},
      {"LevelChip", {0, 1}, {69, -106}, {150, 44}, 0.6f},
      {"LevelName", {0, 1}, {176, -106}, {180, 40}, 0.6f},
      {"Score", {1, 1}, {-194, -122}, {520, 90}, 0.7f},
      {"ExScore", {1, 1}, {-194, -171}, {520, 40}, 0.7f},
      // A practice loop's or a replay's line, under all that.
      {"PracticeInfo", {0.5f, 1}, {0, -218}, {700, 44}, 0.62f},
      {"WatchBand", {0.5f, 1}, {0, -218}, {1000, 56}, 0.58f},
      {"WatchInfo", {0.5f, 1}, {0, -218}, {900, 44}, 0.58f},
      // The gauge readout goes lower and smaller, under the hit-error bar's place.
      {"GaugeTextL", {0, 0.5f}, {120, -500}, {300, 100}, 0.65f},
  };
  for (const Place& p : kPlaces) {
    Node* n = ui.Find(p.node);
    if (!n) continue;
    n->SetLayout(RectLayout::At(p.anchor, p.centre, p.size));
    n->scale = {p.scale, p.scale, 1};
  }
}

float HudPresenter::JudgmentTopLimit(glm::vec2 canvas) const {
  // The song's header panel reaches 640 from the left edge and 144 down: a centred judgment
  // (480 wide) passes beside it only on a wide enough screen.
  constexpr float kHeaderRight = 640, kHeaderBottom = 144, kJudgmentHalfWidth = 240;
  const bool beside = canvas.x / 2 - kJudgmentHalfWidth >= kHeaderRight;
  return canvas.y / 2 - (beside ? kScoreRoom : kHeaderBottom + kGap);
}

void HudPresenter::PlaceOverGravityLanes(float top_y, float canvas_height) {
  if (!combo_root_ || !judgment_root_) return;
  const float ceiling = JudgmentTopLimit({canvas_.x, canvas_height});
  const float room_for_judgment = judgment_under_hit_line_ ? 0 : 2 * kJudgmentBoxHalf + kGap;
  const float combo = std::min(top_y + kComboBelow + kGap, ceiling - room_for_judgment - kDigitBoxHalf);
  combo_root_->position.y = combo;
  if (!judgment_under_hit_line_) judgment_root_->position.y = combo + kDigitBoxHalf + kGap + kJudgmentBoxHalf;
}

void HudPresenter::PlaceClearOfNotes(float hit_line_y, glm::vec2 canvas, bool portrait, bool bar_under_hit_line) {
  if (!combo_root_ || !judgment_root_) return;
  if (portrait) {
    // Smaller on a narrow screen, so that the pair keeps clear of the gauge readout.
    constexpr float s = 0.75f;
    // Close together here: spaced by the pictures' whole boxes, not their ink.
    const float judgment = hit_line_y - kKeyHintRoom - s * kJudgmentHalf;
    judgment_under_hit_line_ = true;
    judgment_root_->position.y = judgment;
    judgment_root_->scale = {s, s, 1};
    combo_root_->position.y = judgment - s * (kJudgmentBoxHalf + kGap + kDigitBoxHalf);
    combo_root_->scale = {s, s, 1};
    combo_root_->Anim().Add(ComboPop(s));
    return;
  }
  // The judgment height option moves the judgment from where it is put by default.
  const float shift = static_cast<float>(acc_y_pos_ - kDefaultAccY);
  const float bottom = -canvas.y / 2 + kBottomMargin + kJudgmentHalf;
  const float under = hit_line_y - kKeyHintRoom - kJudgmentHalf;
  if (!bar_under_hit_line && under >= bottom) {
    judgment_under_hit_line_ = true;
    judgment_root_->position.y = std::max(bottom, under + shift);
    return;
  }
  // No room under the hit line (it was moved low, or the hit-error bar is there): above
  // the combo, over the far end of the lanes.
  const float ceiling = JudgmentTopLimit(canvas) - kJudgmentBoxHalf;
  float combo = combo_root_->position.y;
  float judgment = combo + kDigitBoxHalf + kGap + kJudgmentBoxHalf + shift;
  if (judgment > ceiling) {
    judgment = ceiling;
    combo = std::min(combo, judgment - kJudgmentBoxHalf - kGap - kDigitBoxHalf);
  }
  combo_root_->position.y = combo;
  judgment_root_->position.y = judgment;
}

void HudPresenter::BuildJudgment(Node& ui, PlayArtBook& art, const HudLook& look, const std::string& combo) {
  const std::string acc = "Lx_Prefabs/Lx_GamePlayAccSkin/AccSkin" + D4(look.acc_skin) + "/";
  // Judgments: Miss, Perfect (best, plain, tick), Great, Good.
  Node& acc_root = ui.Add<Node>("Judgment");
  judgment_root_ = &acc_root;
  acc_root.position = {0, static_cast<float>(look.acc_y_pos - 340), 0};
  acc1_sprite_ = art.Picture(acc + "Acc-Acc1");
  acc1_best_sprite_ = art.Picture(acc + "Acc-Acc1-Best");
  acc_tick_sprite_ = art.Picture(acc + "Acc-Tick");
  const SpriteRef acc_pics[4] = {art.Picture(acc + "Acc-Miss"), acc1_sprite_, art.Picture(acc + "Acc-Acc2"),
                                 art.Picture(acc + "Acc-Acc3")};
  const char* acc_states[4][3] = {{"Miss", nullptr, nullptr}, {"Acc1-Best", "Acc1", "AccTick"}, {"Acc2", nullptr, nullptr},
                                  {"Acc3", nullptr, nullptr}};
  for (int i = 0; i < 4; ++i) {
    auto& a = AddImage(acc_root, "Acc" + std::to_string(i), acc_pics[i], acc_pics[i] ? acc_pics[i]->pixel_size : glm::vec2(300, 80), 0);
    for (const char* st : acc_states[i])
      if (st) a.Anim().Add(Pop(st, 0.55f, 1.25f, 0.35f));
    a.Anim().PlayAtEnd(acc_states[i][0]);
    acc_[i] = &a;
  }
  SpriteRef fast = art.Picture(combo + "Fast"), slow = art.Picture(combo + "Slow");
  fast_ = &AddImage(acc_root, "Fast", fast, fast ? fast->pixel_size : glm::vec2(120, 40), 0);
  slow_ = &AddImage(acc_root, "Slow", slow, slow ? slow->pixel_size : glm::vec2(120, 40), 0);
  fast_->position = slow_->position = {0, -64, 0};
  fast_->SetActive(false);
  slow_->SetActive(false);
}

void HudPresenter::BuildTexts(Node& ui, PlayArtBook& art) {
  // Gauge texts beside the hit line.
  for (int s = 0; s < 2; ++s) {
    auto& t = AddLabel(ui, s == 0 ? "GaugeTextL" : "GaugeTextR",
                       RectLayout::At({s == 0 ? 0.f : 1.f, 0.5f}, {s == 0 ? 180.f : -180.f, -455}, {300, 100}), 64);
    t.SetStyle({.size = 64, .bold = true});
    t.SetShadow(Color(0, 0, 0, 0.7f));
    gauge_text_[s] = &t;
  }

  // Chart texts and guide hands.
  // A lesson is a sentence: on a narrow screen it breaks into lines instead of running off.
  constexpr float kEventTextWidth = 1500, kEventTextMargin = 40;
  const float event_width = std::min(kEventTextWidth, canvas_.x - 2 * kEventTextMargin);
  event_text_ = &AddLabel(ui, "EventText", RectLayout::At({0.5f, 0.5f}, {0, 300}, {event_width, 120}), 46);
  event_text_->SetWrapWidth(event_width);
  // Its lines go down from the box's top, towards the lanes, clear of the header.
  event_text_->SetAlign(HAlign::Center, VAlign::Top);
  event_text_->SetPlain(true);
  event_text_->SetShadow(Color(0, 0, 0, 0.8f), {3, -3});
  for (int h = 0; h < 2; ++h) {
    auto& hand = AddImage(ui, h == 0 ? "GuideHandL" : "GuideHandR", art.Get(PlayArt::GuideHand), {150, 150}, 0);
    hand.color = h == 0 ? Color::Rgb8(120, 230, 255, 230) : Color::Rgb8(255, 150, 220, 230);
    hand.position = {h == 0 ? -1400.f : 1400.f, -420, 0};
    hand.SetActive(false);
    guide_hand_[h] = &hand;
  }
}

void HudPresenter::Configure(std::map<int32_t, std::string> texts, bool show_exscore, bool show_gauge) {
  texts_ = std::move(texts);
  exscore_text_->SetActive(show_exscore);
  // Both sides carry the same reading: one is shown, beside the left gauge.
  gauge_text_[1]->SetActive(false);
  if (!show_gauge) gauge_text_[0]->SetActive(false);
}

void HudPresenter::ClearForRestart() {
  score_shown_ = 0;
  score_text_->SetText("0");
  score_text_->color = Color::White();
  exscore_text_->SetText("EX 0");
  combo_root_->SetActive(false);
  judgment_root_->SetActive(false);
  event_text_->SetText("");
  for (Image* h : guide_hand_) h->SetActive(false);
  for (Label* t : gauge_text_) t->SetText(GaugeText(100));
  progress_fill_->size.x = 0;
}

void HudPresenter::Present(const FrameOutput& out, const ScoreKeeper& sk, double unscaled_dt, float progress) {
  const float ap = out.whole_alpha_plain / 255.0f;
  for (Label* t : gauge_text_) t->alpha = ap;
  PresentEvents(out);
  PresentScore(sk, unscaled_dt);
  PresentComboAndJudgment(out, sk.combo_cur);
  for (int s = 0; s < 2; ++s) gauge_text_[s]->SetText(sk.GaugeDisplayText());
  if (progress >= 0) progress_fill_->size.x = canvas_.x * std::clamp(progress, 0.f, 1.f);
}

void HudPresenter::PresentComboAndJudgment(const FrameOutput& out, int combo) {
  PresentCombo(combo);
  fast_->SetActive(out.fastslow == 1);
  slow_->SetActive(out.fastslow == 2);
}

void HudPresenter::PresentEvents(const FrameOutput& out) {
  if (out.text_key != cur_txtev_index_) {
    cur_txtev_index_ = out.text_key;
    std::string text;
    if (cur_txtev_index_ != 0) {
      auto it = texts_.find(cur_txtev_index_);
      if (it != texts_.end()) text = it->second;
    }
    event_text_->SetText(text);
  }
  for (int h = 0; h < 2; ++h) {
    const float size = out.guidehand_size[h];
    if (!(size > 0)) {
      guide_hand_[h]->SetActive(false);
      continue;
    }
    guide_hand_[h]->SetActive(true);
    guide_hand_[h]->position = {out.guidehand_pos[h], -420, 0};
    guide_hand_[h]->scale = {size, size, 1};
  }
}

void HudPresenter::AnimateJudgment(int judgment) {
  const AccDisplay d = ChooseAccDisplay(judgment);
  if (d.miss)
    acc_[0]->Anim().Play("Miss");
  else
    acc_[0]->Anim().PlayAtEnd("Miss");
  acc_[1]->sprite = d.perfect_state == "Acc1-Best" ? acc1_best_sprite_ : (d.perfect_state == "Acc1" ? acc1_sprite_ : acc_tick_sprite_);
  if (acc_[1]->sprite) acc_[1]->size = acc_[1]->sprite->pixel_size;
  if (d.perfect_from_start)
    acc_[1]->Anim().Play(d.perfect_state);
  else
    acc_[1]->Anim().PlayAtEnd(d.perfect_state);
  if (d.great)
    acc_[2]->Anim().Play("Acc2");
  else
    acc_[2]->Anim().PlayAtEnd("Acc2");
  if (d.good)
    acc_[3]->Anim().Play("Acc3");
  else
    acc_[3]->Anim().PlayAtEnd("Acc3");
  if (d.combo_from_start)
    combo_root_->Anim().Play("combo");
  else
    combo_root_->Anim().PlayAtEnd("combo");
}

void HudPresenter::PresentScore(const ScoreKeeper& sk, double unscaled_dt) {
  // Score rolls towards its target.
  const float target = static_cast<float>(sk.ScoreDisplayTarget());
  const float step = static_cast<float>(std::min(1.0, unscaled_dt * 14.0));
  score_shown_ += (target - score_shown_) * step;
  if (std::abs(target - score_shown_) < 1) score_shown_ = target;
  score_text_->SetText(FormatThousands(static_cast<int64_t>(score_shown_)));
  score_text_->color = sk.score_text_tint == TextTint::Green ? Color::Rgb8(150, 255, 170) : Color::White();
  if (exscore_text_->Active()) exscore_text_->SetText("EX " + sk.ExScoreText());
}

void HudPresenter::PresentCombo(int combo) {
  combo_root_->SetActive(combo >= 2);
  if (combo < 2) return;
  const std::string digits = std::to_string(combo);
  const int n = std::min<int>(static_cast<int>(digits.size()), static_cast<int>(combo_digits_.size()));
  const float w = 84;
  for (int i = 0; i < static_cast<int>(combo_digits_.size()); ++i) {
    Image* d = combo_digits_[i];
    if (i >= n) {
      d->SetActive(false);
      continue;
    }
    d->SetActive(true);
    d->sprite = digit_sprites_[digits[digits.size() - n + i] - '0'];
    d->size = {w, 126};
    d->position = {(i - (n - 1) / 2.0f) * w, 0, 0};
  }
}

}  // namespace lx
