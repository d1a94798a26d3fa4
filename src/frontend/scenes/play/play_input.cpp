/*
 * Converts touches and lane keys into points in the coordinates of the screen the play started on.
 * Collect gives one snapshot per frame and replaces the contents of `out`, while CollectEvents and
 * CollectHeld append entries stamped with the play clock. A lane key acts as a finger with id 1000
 * plus its lane, at the lane's centre and a quarter of the start height. Only Collect remembers
 * key state between calls.
 */
#include "frontend/scenes/play/play_input.h"

namespace lx {

LaneKeys DefaultLaneKeys() { return {KeyChar('d'), KeyChar('f'), Key::Space, KeyChar('j'), KeyChar('k')}; }

void PlayInput::Collect(const Input& in, glm::vec2 now, ScreenSize start, const std::array<float, 6>& e,
                        std::vector<TouchPoint>& out) {
  out.clear();
  // The camera keeps its height and centre, so a resized window maps back by scale about the centre.
  const glm::vec2 then(static_cast<float>(start.w), static_cast<float>(start.h));
  // A window with zero height would divide by zero, so the scale falls back to 1.
  const float k = now.y > 0 ? then.y / now.y : 1.f;
  for (const Touch& t : in.Touches()) {
    const glm::vec2 p = (t.position - now * 0.5f) * k + then * 0.5f;
    out.push_back({t.id, p.x, p.y, t.phase});
  }
  // Lane keys hold fingers at the lane centres.
  const float y = then.y / 4.0f;
  for (int l = 0; l < 5; ++l) {
    // Bindings by position read scancodes and the others read keys; one flag picks the same source
    // for all three questions.
    const bool held = by_position_ ? in.ScancodeHeld(scancodes_[l]) : in.KeyHeld(keys_[l]);
    const bool pressed = by_position_ ? in.ScancodePressed(scancodes_[l]) : in.KeyPressed(keys_[l]);
    const bool released = by_position_ ? in.ScancodeReleased(scancodes_[l]) : in.KeyReleased(keys_[l]);
    // A press wins over the other states. key_down_ holds the state of the previous call, so a key
    // that was down then and is now up without a reported release still ends its finger.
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

// Scales about the centre by the ratio of heights. From 960x540 back to 1920x1080, k is 2 and the
// point (100, 100) becomes (200, 200). If only the width shrank, from 1920 to 1280, k stays 1 and
// x = 0 becomes 320.
glm::vec2 PlayInput::Map(glm::vec2 p, glm::vec2 now, ScreenSize start) const {
  const glm::vec2 then(static_cast<float>(start.w), static_cast<float>(start.h));
  const float k = now.y > 0 ? then.y / now.y : 1.f;
  return (p - now * 0.5f) * k + then * 0.5f;
}

int PlayInput::LaneOf(const InputEvent& e) const {
  // Unset scancodes are 0, so an event without a scancode must not match them. If two lanes share
  // a key, the lower lane wins.
  for (int l = 0; l < 5; ++l)
    if (by_position_ ? (e.scancode > 0 && scancodes_[l] == e.scancode) : keys_[l] == e.key) return l;
  return -1;
}

void PlayInput::CollectEvents(const Input& in, glm::vec2 now, ScreenSize start, const std::array<float, 6>& e,
                              double accept_from, const std::function<float(double)>& clock_at,
                              std::vector<TouchEvent>& out) const {
  const float key_y = static_cast<float>(start.h) / 4.0f;
  for (const InputEvent& ev : in.Events()) {
    // An event exactly at `accept_from` still counts; only earlier ones are dropped.
    if (ev.time < accept_from) continue;
    TouchEvent t;
    t.clock = clock_at(ev.time);
    switch (ev.kind) {
      case InputEvent::Kind::PointerDown:
      case InputEvent::Kind::PointerMove:
      case InputEvent::Kind::PointerUp:
      case InputEvent::Kind::PointerCancel: {
        const glm::vec2 p = Map(ev.position, now, start);
        t.id = ev.touch;
        t.x = p.x;
        t.y = p.y;
        t.phase = ev.kind == InputEvent::Kind::PointerDown   ? TouchPhase::Began
                  : ev.kind == InputEvent::Kind::PointerMove ? TouchPhase::Moved
                  : ev.kind == InputEvent::Kind::PointerUp   ? TouchPhase::Ended
                                                             : TouchPhase::Canceled;
        break;
      }
      case InputEvent::Kind::KeyDown:
      case InputEvent::Kind::KeyUp: {
        const int lane = LaneOf(ev);
        // Continues the event loop, not the switch, so a key that plays no lane adds nothing to
        // `out`.
        if (lane < 0) continue;
        t.id = 1000 + lane;
        // Six edges bound five lanes, so lane + 1 stays in range for lane 4; edges at 400 and 600
        // put the finger at 500.
        t.x = (e[lane] + e[lane + 1]) / 2.0f;
        t.y = key_y;
        t.phase = ev.kind == InputEvent::Kind::KeyDown ? TouchPhase::Began : TouchPhase::Ended;
        break;
      }
    }
    out.push_back(t);
  }
}

void PlayInput::CollectHeld(const Input& in, glm::vec2 now, ScreenSize start, const std::array<float, 6>& e,
                            float clock, std::vector<TouchEvent>& out) const {
  for (const Touch& t : in.Touches()) {
    // A finger lifting in this frame is no longer down and must not be reported as holding.
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
    const glm::vec2 p = Map(t.position, now, start);
    out.push_back({clock, t.id, p.x, p.y, TouchPhase::Stationary});
  }
  const float key_y = static_cast<float>(start.h) / 4.0f;
  for (int l = 0; l < 5; ++l)
    if (by_position_ ? in.ScancodeHeld(scancodes_[l]) : in.KeyHeld(keys_[l])) out.push_back({clock, 1000 + l, (e[l] + e[l + 1]) / 2.0f, key_y, TouchPhase::Stationary});
}

}  // namespace lx
