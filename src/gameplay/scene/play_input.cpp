#include "gameplay/scene/play_input.h"

namespace lx {

LaneKeys DefaultLaneKeys() { return {KeyChar('d'), KeyChar('f'), Key::Space, KeyChar('j'), KeyChar('k')}; }

void PlayInput::Collect(const Input& in, glm::vec2 now, ScreenSize start, const std::array<float, 6>& e,
                        std::vector<TouchPoint>& out) {
  out.clear();
  // The camera keeps its height and centre, so a resized window maps back by scale about the centre.
  const glm::vec2 then(static_cast<float>(start.w), static_cast<float>(start.h));
  const float k = now.y > 0 ? then.y / now.y : 1.f;
  for (const Touch& t : in.Touches()) {
    const glm::vec2 p = (t.position - now * 0.5f) * k + then * 0.5f;
    out.push_back({t.id, p.x, p.y, t.phase});
  }
  // Lane keys hold fingers at the lane centres.
  const float y = then.y / 4.0f;
  for (int l = 0; l < 5; ++l) {
    const bool held = by_position_ ? in.ScancodeHeld(scancodes_[l]) : in.KeyHeld(keys_[l]);
    const bool pressed = by_position_ ? in.ScancodePressed(scancodes_[l]) : in.KeyPressed(keys_[l]);
    const bool released = by_position_ ? in.ScancodeReleased(scancodes_[l]) : in.KeyReleased(keys_[l]);
    TouchPhase ph;
    if (pressed)
      ph = TouchPhase::Began;
    else if (released || (key_down_[l] && !held))
      ph = TouchPhase::Ended;
    else if (held)
      ph = TouchPhase::Stationary;
    else
      continue;
    key_down_[l] = held && !released;
    out.push_back({1000 + l, (e[l] + e[l + 1]) / 2.0f, y, ph});
  }
}

}  // namespace lx
