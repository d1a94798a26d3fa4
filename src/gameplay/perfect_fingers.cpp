#include "gameplay/perfect_fingers.h"

#include <algorithm>

#include "gameplay/note_rules.h"

namespace lx {

namespace {

constexpr float kLift = 0.04f;  // a finger lets go this long after its last note
// A held point is taken once its time has passed while the finger is on it: the finger is
// there at the time and again just after, so that a long frame cannot carry it past.
constexpr float kJustAfter = 0.002f;

float TimeOf(const PlayCore& core, int32_t note) {
  return core.timeline().bit_arr_music_runtime[core.notes().n_all[note].bit];
}

}  // namespace

void PerfectFingers::Events(const PlayCore& core, float from, float to, std::vector<TouchEvent>& out) {
  const float y = static_cast<float>(core.settings().screen.h) / 4.0f;  // the lower half takes touches
  std::vector<TouchEvent> ev;
  // New notes in this stretch get a finger at their time.
  const auto& notes = core.notes().n_all;
  while (next_ < notes.size() && TimeOf(core, static_cast<int32_t>(next_)) <= to) {
    const Lx_NoteObj& n = notes[next_];
    const int32_t index = static_cast<int32_t>(next_++);
    if (n.IsTick() && n.mesh >= 0) {
      // The finger on this tick's slide is over the tick at its time, however long the frame.
      const int32_t end = core.meshes()[n.mesh].n_e;
      const float t = std::max(TimeOf(core, index), from);
      for (const Finger& f : fingers_)
        if (std::find(f.chain.begin(), f.chain.end(), end) != f.chain.end()) {
          ev.push_back({t, f.id, core.NoteTouchX(index), y, TouchPhase::Moved});
          ev.push_back({std::min(t + kJustAfter, to), f.id, core.NoteTouchX(index), y, TouchPhase::Moved});
        }
      continue;
    }
    if (!n.counted || n.n_type == kTypeMine || n.slide_order > 0) continue;
    Finger f;
    f.id = next_id_++;
    f.chain.push_back(index);
    for (int32_t p = n.next; p >= 0; p = notes[p].next) f.chain.push_back(p);
    ev.push_back({std::max(TimeOf(core, index), from), f.id, core.NoteTouchX(index), y, TouchPhase::Began});
    fingers_.push_back(std::move(f));
  }
  // Fingers in hand reach their slide's points on time, stand between them where the line
  // runs at the end of the stretch, and let go after the last.
  for (auto it = fingers_.begin(); it != fingers_.end();) {
    Finger& f = *it;
    while (f.at + 1 < f.chain.size() && TimeOf(core, f.chain[f.at + 1]) <= to) {
      ++f.at;
      const float t = TimeOf(core, f.chain[f.at]);
      if (t > from) {
        ev.push_back({t, f.id, core.NoteTouchX(f.chain[f.at]), y, TouchPhase::Moved});
        ev.push_back({std::min(t + kJustAfter, to), f.id, core.NoteTouchX(f.chain[f.at]), y, TouchPhase::Moved});
      }
    }
    if (f.at + 1 < f.chain.size()) {
      const float t0 = TimeOf(core, f.chain[f.at]), t1 = TimeOf(core, f.chain[f.at + 1]);
      const float x0 = core.NoteTouchX(f.chain[f.at]), x1 = core.NoteTouchX(f.chain[f.at + 1]);
      const float u = t1 > t0 ? std::clamp((to - t0) / (t1 - t0), 0.0f, 1.0f) : 1.0f;
      ev.push_back({to, f.id, x0 + (x1 - x0) * u, y, TouchPhase::Moved});
      ++it;
      continue;
    }
    const float lift = TimeOf(core, f.chain.back()) + kLift;
    if (lift <= to) {
      ev.push_back({std::max(lift, from), f.id, core.NoteTouchX(f.chain.back()), y, TouchPhase::Ended});
      it = fingers_.erase(it);
    } else {
      ++it;
    }
  }
  std::stable_sort(ev.begin(), ev.end(), [](const TouchEvent& a, const TouchEvent& b) { return a.clock < b.clock; });
  out.insert(out.end(), ev.begin(), ev.end());
}

}  // namespace lx
