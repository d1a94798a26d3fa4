#pragma once
// Small builders the play's presenters share: pictures, labels and buttons that never take
// pointer events unless asked, and the pop and burst clips of the judgment and hit effects.
#include <string>

#include "platform/eng/animation.h"
#include "platform/eng/widgets.h"

namespace lx::play_ui {

std::string D4(int v);  // "0007"

AnimationClip Pop(const std::string& name, float len, float from_scale, float hold);
AnimationClip Burst(const std::string& name, float len, float s0, float s1);

// A sprite showing the lower `fraction` of another (the gauge fills from the bottom).
SpriteRef CropBottom(const SpriteRef& s, float fraction);

Image& AddImage(Node& parent, const std::string& name, SpriteRef sprite, glm::vec2 size, int order);
Label& AddLabel(Node& parent, const std::string& name, RectLayout layout, float font, HAlign align = HAlign::Center);
Button& AddButton(Node& parent, const std::string& name, const std::string& text, SpriteRef sprite, glm::vec2 pos,
                  glm::vec2 size, Color tint);

}  // namespace lx::play_ui
