/*
 * Builds the small pieces the play screen is made of: two-track scale and alpha clips, a cropped
 * copy of a sprite, and child nodes added to a parent that keeps them. Pictures and labels are
 * switched out of raycasting, so only the buttons take the pointer.
 */
#include "frontend/scenes/play/play_widgets.h"

#include <cstdio>

namespace lx::play_ui {

std::string D4(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", v);
  return b;
}

AnimationClip Pop(const std::string& name, float len, float from_scale, float hold) {
  AnimationClip c(name, len);
  // The scale settles at 0.08 s whatever len is. With len 0.5 and hold 0.3 the alpha stays 1 until
  // 0.3 and fades out over the last 0.2 s, so hold should lie between 0 and len.
  c.Track("", AnimProperty::Scale).Key(0, glm::vec3(from_scale, from_scale, 1)).Key(0.08f, glm::vec3(1, 1, 1));
  c.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(hold, 1.f).Key(len, 0.f);
  return c;
}

AnimationClip Burst(const std::string& name, float len, float s0, float s1) {
  AnimationClip c(name, len);
  c.Track("", AnimProperty::Scale).Key(0, glm::vec3(s0, s0, 1)).Key(len, glm::vec3(s1, s1, 1));
  c.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(len, 0.f);
  return c;
}

SpriteRef CropBottom(const SpriteRef& s, float fraction) {
  if (!s) return nullptr;
  auto c = std::make_shared<Sprite>(*s);
  // Moves only the uv.y edge towards uv.w: for y 0, w 1 and fraction 0.25 it becomes 0.75. The
  // change is made on a copy because the source sprite is shared.
  c->uv.y = s->uv.w - (s->uv.w - s->uv.y) * fraction;
  return c;
}

Image& AddImage(Node& parent, const std::string& name, SpriteRef sprite, glm::vec2 size, int order) {
  auto& img = parent.Add<Image>(name, std::move(sprite));
  img.size = size;
  img.order = order;
  img.raycast_target = false;
  return img;
}

Label& AddLabel(Node& parent, const std::string& name, RectLayout layout, float font, HAlign align) {
  auto& l = parent.Add<Label>(name);
  l.SetLayout(layout);
  l.SetFontSize(font);
  l.SetAlign(align);
  l.raycast_target = false;
  return l;
}

namespace {
// Its sprite's rounded corners stay round on a long button instead of being stretched.
class PillButton : public Button {
 public:
  using Button::Button;
  void Emit(DrawContext& ctx, const glm::mat4& world) override {
    // Half the shorter side is the corner size, so a 300 by 80 button gets 40.
    EmitNineSlice(ctx, world, sprite, RectMin(), RectMax(), std::min(size.x, size.y) * 0.5f, color);
  }
};
}  // namespace

Button& AddButton(Node& parent, const std::string& name, const std::string& text, SpriteRef sprite, glm::vec2 pos,
                  glm::vec2 size, Color tint) {
  auto& b = parent.Add<PillButton>(name, std::move(sprite));
  b.SetLayout(RectLayout::At({0.5f, 0.5f}, pos, size));
  b.normal_tint = tint;
  b.pressed_tint = tint * Color(0.8f, 0.8f, 0.8f, 1);
  auto& l = b.Add<Label>("Text", "<b>" + text + "</b>");
  l.SetLayout(RectLayout::Stretch());
  l.SetFontSize(size.y * 0.42f);
  // The label covers the whole button, so it must let presses through to it.
  l.raycast_target = false;
  return b;
}

}  // namespace lx::play_ui
