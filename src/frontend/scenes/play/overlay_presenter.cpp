/*
 * Builds the play's prompts (ready, fail, full combo, perfect), the loading text and the song's
 * header with its level chip. The prompts are made once, hidden, and each carries its own clips,
 * so showing one means switching it on and playing a clip by name. BuildPrompts must run before
 * ShowReady, ShowReadyStandby and ShowEnd, which use the pointers it stores.
 */
#include "frontend/scenes/play/overlay_presenter.h"

#include <algorithm>
#include <cmath>

#include "frontend/scenes/play/play_presentation.h"
#include "frontend/scenes/play/play_widgets.h"

namespace lx {

using namespace play_ui;

namespace {

// Difficulty colours for the level chip.
constexpr Color kDifColor[8] = {Color::Rgb8(88, 200, 120), Color::Rgb8(80, 160, 255), Color::Rgb8(255, 176, 60),
                                Color::Rgb8(255, 80, 110),  Color::Rgb8(190, 110, 255), Color::Rgb8(40, 40, 48),
                                Color::Rgb8(80, 230, 230), Color::Rgb8(150, 150, 150)};

}  // namespace

void OverlayPresenter::BuildPrompts(Node& ui, PlayArtBook& art, float canvas_width, const std::string& loading) {
  const std::string ov = "Lx_Image/Lx_GamePlayComponents/Overlays/";
  auto overlay = [&](const char* name) -> Image* {
    SpriteRef s = art.Picture(ov + name);
    // A missing picture comes back as the placeholder, whose own size says nothing about a prompt,
    // so it gets a fixed 1280 by 300.
    glm::vec2 size = s && s != art.Get(PlayArt::Placeholder) ? s->pixel_size * 1.5f : glm::vec2(1280, 300);
    const float room = canvas_width * 0.94f;
    // Both sides shrink by the same factor, so the shape is kept. On a canvas 1080 wide the room
    // is 1015.2, and a prompt of 1280 by 300 becomes about 1015 by 238.
    if (size.x > room) size *= room / size.x;
    auto& o = AddImage(ui, name, s, size, 0);
    AnimationClip in("show", 0.5f);
    in.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.4f, 0.2f, 1)).Key(0.25f, glm::vec3(1, 1, 1));
    in.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.2f, 1.f);
    o.Anim().Add(in);
    // The prompt stays hidden until one of the Show methods switches it on.
    o.SetActive(false);
    return &o;
  };
  ready_ = overlay("Overlay_Ready");
  ready_->Anim().Add([] {
    AnimationClip c("ready", 0.5f);
    c.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.3f, 0.2f, 1)).Key(0.3f, glm::vec3(1, 1, 1));
    c.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.3f, 1.f);
    return c;
  }());
  // The pulse begins and ends at alpha 1, dipping to 0.45 halfway, so there is no jump from one
  // round to the next.
  ready_->Anim().Add([] {
    AnimationClip c("eff_ready_stdby", 1.0f, true);
    c.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(0.5f, 0.45f).Key(1.0f, 1.f);
    return c;
  }());
  // The ready prompt runs on unscaled time, so a slowed or stopped game clock does not hold it up.
  // The end prompts keep the default.
  ready_->Anim().unscaled_time = true;
  overlay_fail_ = overlay("Overlay_Fail");
  overlay_fc_ = overlay("Overlay_FullCombo");
  overlay_perfect_ = overlay("Overlay_Perfect");

  loading_text_ = &AddLabel(ui, "Loading", RectLayout::At({0.5f, 0.5f}, {0, 0}, {800, 80}), 40);
  loading_text_->SetText(loading);
  loading_text_->color = Color(1, 1, 1, 0.7f);
}

void OverlayPresenter::BuildLevelInfo(Node& ui, PlayArtBook& art, const PlayLevel& lv, bool tutorial) {
  // Also fills dif_index_ through the pointer, so it has to run before the colours and the name
  // below are looked up.
  level_text_ = LevelText(lv.dif, lv.s_level, lv.diff_label, &dif_index_);
  auto& panel = AddImage(ui, "LevelInfo", art.Get(PlayArt::Panel), {620, 124}, 0);
  panel.SetLayout(RectLayout::At({0, 1}, {330, -82}, {620, 124}));
  panel.color = Color(0, 0, 0, 0.45f);
  SpriteRef cover = lv.cover_path.empty() ? nullptr : art.Optional(lv.cover_path);
  auto& cov = AddImage(panel, "Cover", cover ? cover : art.Get(PlayArt::Panel), {100, 100}, 0);
  cov.position = {-248, 0, 0};
  // Without a cover the plain panel stands in, tinted with the difficulty's colour.
  if (!cover) cov.color = kDifColor[dif_index_].WithAlpha(0.6f);
  auto& title = AddLabel(panel, "Title", RectLayout::At({0, 0.5f}, {370, 22}, {470, 50}), 38, HAlign::Left);
  title.SetPlain(true);
  title.SetText(lv.title.empty() ? std::string("Untitled") : lv.title);
  title.SetShadow(Color(0, 0, 0, 0.6f));
  auto& artist = AddLabel(panel, "Artist", RectLayout::At({0, 0.5f}, {370, -24}, {470, 36}), 26, HAlign::Left);
  artist.SetPlain(true);
  artist.SetText(lv.artist);
  artist.color = Color::Rgb8(200, 205, 230);
  auto& chip = AddImage(ui, "LevelChip", art.Get(PlayArt::Panel), {150, 44}, 0);
  chip.color = kDifColor[dif_index_];
  auto& lt = AddLabel(chip, "Text", RectLayout::Stretch(), 28);
  lt.SetPlain(true);
  lt.SetText(level_text_);
  // The pill keeps room round a longer label ("TUTORIAL", a parallel level's own word).
  const float chip_w = std::max(150.f, std::ceil(lt.MeasurePlainWidth(level_text_)) + 36);
  // The width is at least 150: a label measuring 130.2 gives 131 + 36 = 167. The centre is derived
  // from the width, so the chip's left side stays at 40 and a longer label grows to the right.
  chip.SetLayout(RectLayout::At({0, 1}, {40 + chip_w * 0.5f, -170}, {chip_w, 44}));
  // The chip's short form spelled out beside it ("BC 7" is BASIC 7).
  static const char* kDifName[7] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};
  // There are eight colours but seven names, so index 7 gets a grey chip and no name. The label's
  // box is 180 wide and centred 100 past the chip, which starts it 10 after the chip's end.
  if (dif_index_ >= 0 && dif_index_ < 7 && !tutorial) {
    auto& name = AddLabel(ui, "LevelName", RectLayout::At({0, 1}, {40 + chip_w + 100, -170}, {180, 40}), 24, HAlign::Left);
    name.SetPlain(true);
    name.SetText(kDifName[dif_index_]);
    name.color = kDifColor[dif_index_];
    name.SetShadow(Color(0, 0, 0, 0.7f));
  }
}

void OverlayPresenter::HideLoading() {
  // The check allows a call before BuildPrompts; HideReady has the same one.
  if (loading_text_) loading_text_->SetActive(false);
}

void OverlayPresenter::ShowReady() {
  ready_->SetActive(true);
  ready_->Anim().Play("ready");
}

// Uses the same node as ShowReady, so the pulse takes over in place from the entry clip.
void OverlayPresenter::ShowReadyStandby() {
  ready_->SetActive(true);
  ready_->Anim().Play("eff_ready_stdby");
}

void OverlayPresenter::HideReady() {
  if (ready_) ready_->SetActive(false);
}

// Shows the matching prompt and returns its sound's path for the caller to play. A state that is
// none of the three shows nothing and returns an empty string.
std::string OverlayPresenter::ShowEnd(ClearState clear_state) {
  Image* overlay = nullptr;
  std::string sound;
  if (clear_state == ClearState::Failed) {
    overlay = overlay_fail_;
    sound = "Audio/Effects/Overlay_Fail";
  } else if (clear_state == ClearState::Perfect) {
    overlay = overlay_perfect_;
    sound = "Audio/Effects/Overlay_Perfect";
  } else if (clear_state == ClearState::FullCombo) {
    overlay = overlay_fc_;
    sound = "Audio/Effects/Overlay_FullCombo";
  }
  if (overlay) {
    overlay->SetActive(true);
    overlay->Anim().Play("show");
  }
  return sound;
}

}  // namespace lx
