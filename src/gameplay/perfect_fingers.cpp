#include "gameplay/perfect_fingers.h"

#include <algorithm>

#include "gameplay/note_rules.h"

namespace lx {

namespace {
float TimeOf(const PlayCore& core, int32_t note) {
  return core.timeline().bit_arr_music_runtime[core.notes().n_all[note].bit];
}
}  // namespace

float PerfectFingers::XAt(const PlayCore& core, const Finger& f, float clock) const {
  // Between two points of the slide the finger moves evenly in time.
  size_t k = 0;
  while (k + 1 < f.chain.size() && TimeOf(core, f.chain[k + 1]) <= clock) ++k;
  if (k + 1 >= f.chain.size()) return core.NoteTouchX(f.chain.back());
  const float t0 = TimeOf(core, f.chain[k]), t1 = TimeOf(core, f.chain[k + 1]);
  const float x0 = core.NoteTouchX(f.chain[k]), x1 = core.NoteTouchX(f.chain[k + 1]);
  const float u = t1 > t0 ? std::clamp((clock - t0) / (t1 - t0), 0.0f, 1.0f) : 1.0f;
  return x0 + (x1 - x0) * u;
}

void PerfectFingers::Frame(const PlayCore& core, float clock, float frame_seconds, std::vector<TouchPoint>& out) {
  const float y = static_cast<float>(core.settings().screen.h) / 4.0f;  // the lower half takes touches
  // Fingers that are done let go now.
  for (auto it = fingers_.begin(); it != fingers_.end();) {
    if (it->done) {
      out.push_back({it->id, core.NoteTouchX(it->chain.back()), y, TouchPhase::Ended});
      it = fingers_.erase(it);
    } else {
      ++it;
    }
  }
  // Slides in hand follow their line; past the end they are done.
  for (Finger& f : fingers_) {
    out.push_back({f.id, XAt(core, f, clock), y, TouchPhase::Moved});
    if (clock >= TimeOf(core, f.chain.back())) f.done = true;
  }
  // Notes due by the middle of this frame get a new finger: the frame nearest their time.
  const auto& notes = core.notes().n_all;
  while (next_ < notes.size() && TimeOf(core, static_cast<int32_t>(next_)) <= clock + frame_seconds / 2) {
    const Lx_NoteObj& n = notes[next_];
    const int32_t index = static_cast<int32_t>(next_++);
    if (!n.counted || n.IsTick() || n.n_type == kTypeMine || n.slide_order > 0) continue;
    Finger f;
    f.id = next_id_++;
    f.chain.push_back(index);
    for (int32_t p = n.next; p >= 0; p = notes[p].next) f.chain.push_back(p);
    f.done = f.chain.size() == 1;
    out.push_back({f.id, core.NoteTouchX(index), y, TouchPhase::Began});
    fingers_.push_back(std::move(f));
  }
}

}  // namespace lx
