#include "platform/eng/input.h"

#include <algorithm>

namespace lx {

Input::Raw Input::MakeRaw(int kind, double time) {
  Raw r;
  r.kind = static_cast<decltype(r.kind)>(kind);
  r.time = time;
  return r;
}

void Input::PointerDown(uint64_t s, glm::vec2 p, double time) {
  Raw r = MakeRaw(Raw::Down, time);
  r.source = s;
  r.pos = p;
  Push(r);
}
void Input::PointerMove(uint64_t s, glm::vec2 p, double time) {
  Raw r = MakeRaw(Raw::Move, time);
  r.source = s;
  r.pos = p;
  Push(r);
}
void Input::PointerUp(uint64_t s, glm::vec2 p, double time) {
  Raw r = MakeRaw(Raw::Up, time);
  r.source = s;
  r.pos = p;
  Push(r);
}
void Input::CancelAllPointers(double time) { Push(MakeRaw(Raw::Cancel, time)); }
void Input::KeyDown(Key k, double time, int scancode) {
  Raw r = MakeRaw(Raw::KDown, time);
  r.key = k;
  r.scancode = scancode;
  Push(r);
}
void Input::KeyUp(Key k, double time, int scancode) {
  Raw r = MakeRaw(Raw::KUp, time);
  r.key = k;
  r.scancode = scancode;
  Push(r);
}
void Input::KeyRepeat(Key k) {
  Raw r = MakeRaw(Raw::KRepeat, -1);
  r.key = k;
  Push(r);
}
void Input::TextEntered(const std::string& t) {
  Raw r = MakeRaw(Raw::Text, -1);
  r.text = t;
  Push(r);
}
void Input::Composing(const std::string& t) {
  Raw r = MakeRaw(Raw::Compose, -1);
  r.text = t;
  Push(r);
}
void Input::FocusChanged(bool f, double time) {
  Raw r = MakeRaw(Raw::Focus, time);
  r.flag = f;
  Push(r);
}

void Input::Emit(InputEvent::Kind kind, double time, int touch, glm::vec2 pos, Key key, int scancode) {
  InputEvent e;
  e.kind = kind;
  e.time = time;
  e.touch = touch;
  e.position = pos;
  e.key = key;
  e.scancode = scancode;
  events_.push_back(e);
}

void Input::Wheel(glm::vec2 pos, float steps) {
  Raw r = MakeRaw(Raw::Wheel, -1);
  r.pos = pos;
  r.amount = steps;
  Push(r);
}

int Input::FreeId() const {
  for (int id = 0;; ++id) {
    bool used = false;
    for (auto& [s, t] : tracked_)
      if (t.id == id) used = true;
    if (!used) return id;
  }
}

void Input::BeginFrame(double now) {
  events_.clear();
  // Touches that ended last frame are gone now.
  for (auto it = tracked_.begin(); it != tracked_.end();)
    it = (it->second.ended && !it->second.began) || it->second.canceled ? tracked_.erase(it) : std::next(it);
  for (auto& [s, t] : tracked_) {
    t.began = false;  // a touch that began and ended last frame reports its end now
    t.moved = false;
    t.prev = t.pos;
  }
  pressed_.clear();
  released_.clear();
  repeated_.clear();
  typed_.clear();
  wheel_ = 0;
  focus_changed_ = false;

  // Events that cannot be shown in this frame (a pointer pressed again after it was lifted
  // in this frame) wait for the next one, so no phase is ever lost.
  std::vector<Raw> later;
  std::set<uint64_t> deferred;
  for (auto& r : raw_) {
    // Times come from the backend's clock; one that cannot be told is now. They never go back.
    const double t = std::max(last_event_time_, r.time >= 0 ? std::min(r.time, now) : now);
    r.time = t;  // kept if the event waits for the next frame
    if ((r.kind == Raw::Down || r.kind == Raw::Move || r.kind == Raw::Up) && deferred.count(r.source)) {
      later.push_back(r);
      continue;
    }
    switch (r.kind) {
      case Raw::Down: {
        auto it = tracked_.find(r.source);
        if (it != tracked_.end()) {
          if (it->second.ended) {
            deferred.insert(r.source);
            later.push_back(r);
          }
          break;  // already down: ignore the repeat
        }
        Tracked tr;
        tr.id = FreeId();
        tr.pos = tr.prev = r.pos;
        tr.began = true;
        tracked_[r.source] = tr;
        Emit(InputEvent::Kind::PointerDown, t, tr.id, r.pos);
        last_event_time_ = t;
        break;
      }
      case Raw::Move: {
        auto it = tracked_.find(r.source);
        if (it == tracked_.end() || it->second.ended) break;
        if (it->second.pos != r.pos) {
          it->second.moved = true;
          Emit(InputEvent::Kind::PointerMove, t, it->second.id, r.pos);
          last_event_time_ = t;
        }
        it->second.pos = r.pos;
        break;
      }
      case Raw::Up: {
        auto it = tracked_.find(r.source);
        if (it == tracked_.end() || it->second.ended) break;
        it->second.pos = r.pos;
        it->second.ended = true;
        Emit(InputEvent::Kind::PointerUp, t, it->second.id, r.pos);
        last_event_time_ = t;
        break;
      }
      case Raw::Cancel:
        for (auto& [s, tr] : tracked_) {
          if (!tr.ended) Emit(InputEvent::Kind::PointerCancel, t, tr.id, tr.pos);
          tr.canceled = !tr.began, tr.ended = true;
        }
        last_event_time_ = t;
        break;
      case Raw::KDown:
        if (!held_.count(r.key)) {
          Emit(InputEvent::Kind::KeyDown, t, -1, {0, 0}, r.key, r.scancode);
          last_event_time_ = t;
          pressed_.insert(r.key);
          if (r.key == Key::Backspace) typed_ += kErase;
          if (r.key == Key::Tab) typed_ += kNextField;
        }
        held_.insert(r.key);
        break;
      case Raw::KRepeat:
        if (!held_.count(r.key)) break;  // the release came first
        repeated_.insert(r.key);
        if (r.key == Key::Backspace) typed_ += kErase;
        break;
      case Raw::KUp:
        if (held_.erase(r.key)) {
          released_.insert(r.key);
          Emit(InputEvent::Kind::KeyUp, t, -1, {0, 0}, r.key, r.scancode);
          last_event_time_ = t;
        }
        break;
      case Raw::Text:
        typed_ += r.text;
        composition_.clear();  // committed
        break;
      case Raw::Compose:
        composition_ = r.text;
        break;
      case Raw::Wheel:
        wheel_ += r.amount;
        wheel_pos_ = r.pos;
        break;
      case Raw::Focus:
        if (focus_ != r.flag) focus_changed_ = true;
        focus_ = r.flag;
        if (!r.flag) {
          // Keys and touches held while the app loses focus never report their release.
          composition_.clear();
          for (Key k : held_) {
            released_.insert(k);
            Emit(InputEvent::Kind::KeyUp, t, -1, {0, 0}, k);
          }
          held_.clear();
          for (auto& [s, tr] : tracked_) {
            if (!tr.ended) Emit(InputEvent::Kind::PointerUp, t, tr.id, tr.pos);
            tr.ended = true;
          }
          last_event_time_ = t;
        }
        break;
    }
  }
  raw_.swap(later);

  touches_.clear();
  for (auto& [s, t] : tracked_) {
    Touch out;
    out.id = t.id;
    out.position = t.pos;
    out.delta = t.pos - t.prev;
    if (t.began)
      out.phase = TouchPhase::Began;
    else if (t.canceled)
      out.phase = TouchPhase::Canceled;
    else if (t.ended)
      out.phase = TouchPhase::Ended;
    else if (t.moved)
      out.phase = TouchPhase::Moved;
    else
      out.phase = TouchPhase::Stationary;
    touches_.push_back(out);
  }
  std::sort(touches_.begin(), touches_.end(), [](const Touch& a, const Touch& b) { return a.id < b.id; });
}

}  // namespace lx
