#pragma once
// Turns the frame's touches and lane keys into what the play core reads: each press, move
// and release with the play clock it happened at (or, for the frame view, the touches as
// they stand). The lanes were measured on the screen the play started on; a resized window
// maps back.
#include <array>
#include <functional>
#include <vector>

#include "gameplay/play_core.h"
#include "platform/eng/input.h"

namespace lx {

// The keys that play lanes 0-4, in lane order. A table, so rebinding is data.
using LaneKeys = std::array<Key, 5>;
LaneKeys DefaultLaneKeys();  // D F Space J K

class PlayInput {
 public:
  void SetLaneKeys(const LaneKeys& keys) { keys_ = keys; }
  // The player's bindings by physical position (scancodes, lane order); they replace the keys
  // while set, so every keyboard layout plays with the same fingers.
  void SetLaneScancodes(const std::array<int, 5>& codes) {
    scancodes_ = codes;
    by_position_ = true;
  }
  bool by_position() const { return by_position_; }
  const LaneKeys& lane_keys() const { return keys_; }
  const std::array<int, 5>& lane_scancodes() const { return scancodes_; }

  // `start_screen` is the screen the lanes were measured on, `now` the screen of this frame.
  void Collect(const Input& in, glm::vec2 now, ScreenSize start_screen, const std::array<float, 6>& edges,
               std::vector<TouchPoint>& out);

  // The frame's changes from `accept_from` on (monotonic seconds), each at the play clock
  // `clock_at` gives for its time. Appends to `out`.
  void CollectEvents(const Input& in, glm::vec2 now, ScreenSize start_screen, const std::array<float, 6>& edges,
                     double accept_from, const std::function<float(double)>& clock_at,
                     std::vector<TouchEvent>& out) const;
  // Every touch and lane key down now, as standing still at `clock`: when the clock starts
  // or resumes, fingers already down hold but do not tap.
  void CollectHeld(const Input& in, glm::vec2 now, ScreenSize start_screen, const std::array<float, 6>& edges,
                   float clock, std::vector<TouchEvent>& out) const;

 private:
  glm::vec2 Map(glm::vec2 p, glm::vec2 now, ScreenSize start) const;
  int LaneOf(const InputEvent& e) const;
  LaneKeys keys_ = DefaultLaneKeys();
  std::array<int, 5> scancodes_{};
  bool by_position_ = false;
  std::array<bool, 5> key_down_{};
};

}  // namespace lx
