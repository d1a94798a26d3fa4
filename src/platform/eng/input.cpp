#include "platform/eng/input.h"

#include <algorithm>

namespace lx {

void Input::PointerDown(uint64_t s, glm::vec2 p) { raw_.push_back({Raw::Down, s, p}); }
void Input::PointerMove(uint64_t s, glm::vec2 p) { raw_.push_back({Raw::Move, s, p}); }
void Input::PointerUp(uint64_t s, glm::vec2 p) { raw_.push_back({Raw::Up, s, p}); }
void Input::CancelAllPointers() { raw_.push_back({Raw::Cancel}); }
void Input::KeyDown(Key k) {
  Raw r{Raw::KDown};
  r.key = k;
  raw_.push_back(r);
}
void Input::KeyUp(Key k) {
  Raw r{Raw::KUp};
  r.key = k;
  raw_.push_back(r);
}
void Input::KeyRepeat(Key k) {
  Raw r{Raw::KRepeat};
  r.key = k;
  raw_.push_back(r);
}
void Input::TextEntered(const std::string& t) {
  Raw r{Raw::Text};
  r.text = t;
  raw_.push_back(r);
}
void Input::Composing(const std::string& t) {
  Raw r{Raw::Compose};
  r.text = t;
  raw_.push_back(r);
}
void Input::FocusChanged(bool f) {
  Raw r{Raw::Focus};
  r.flag = f;
  raw_.push_back(r);
}

void Input::Wheel(glm::vec2 pos, float steps) {
  Raw r{Raw::Wheel};
  r.pos = pos;
  r.amount = steps;
  raw_.push_back(r);
}

int Input::FreeId() const {
  for (int id = 0;; ++id) {
    bool used = false;
    for (auto& [s, t] : tracked_)
      if (t.id == id) used = true;
    if (!used) return id;
  }
}

void Input::BeginFrame() {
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
        Tracked t;
        t.id = FreeId();
        t.pos = t.prev = r.pos;
        t.began = true;
        tracked_[r.source] = t;
        break;
      }
      case Raw::Move: {
        auto it = tracked_.find(r.source);
        if (it == tracked_.end() || it->second.ended) break;
        if (it->second.pos != r.pos) it->second.moved = true;
        it->second.pos = r.pos;
        break;
      }
      case Raw::Up: {
        auto it = tracked_.find(r.source);
        if (it == tracked_.end() || it->second.ended) break;
        it->second.pos = r.pos;
        it->second.ended = true;
        break;
      }
      case Raw::Cancel:
        for (auto& [s, t] : tracked_) t.canceled = !t.began, t.ended = true;
        break;
      case Raw::KDown:
        if (!held_.count(r.key)) {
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
        if (held_.erase(r.key)) released_.insert(r.key);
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
          for (Key k : held_) released_.insert(k);
          held_.clear();
          for (auto& [s, t] : tracked_) t.ended = true;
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
