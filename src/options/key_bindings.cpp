/*
 * Runs the rebinding of one lane at a time. Begin picks the waiting lane; Press then binds,
 * refuses or cancels, and a refusal leaves the lane waiting so another key can be tried. The
 * outcome is kept as a message key with its lane and scancode.
 */
#include "options/key_bindings.h"

namespace lx {

void LaneKeyBinder::Begin(int lane) {
  if (lane < 0 || lane > 4) return;
  // Press indexes five entries, so a list of another size must be replaced first.
  if (!GamePlayOptions::ValidLaneKeys(options_.lane_keys)) options_.lane_keys = GamePlayOptions::DefaultLaneKeys();
  waiting_ = lane;
  conflict_ = -1;
  message_ = "keybind_press_key";
  message_lane_ = lane;
  message_code_ = 0;
}

void LaneKeyBinder::Cancel() {
  waiting_ = -1;
  conflict_ = -1;
  message_.clear();
}

LaneKeyBinder::Result LaneKeyBinder::Press(int scancode) {
  if (waiting_ < 0 || scancode <= 0) return Result::Ignored;
  if (scancode == kEscape) {
    Cancel();
    return Result::Cancelled;
  }
  message_code_ = scancode;
  if (scancode > 511) {
    message_ = "keybind_reserved";
    message_lane_ = waiting_;
    return Result::Reserved;
  }
  for (int l = 0; l < 5; ++l) {
    // The waiting lane is skipped, so pressing the key it already has counts as Bound.
    if (l == waiting_ || options_.lane_keys[size_t(l)] != scancode) continue;
    // Nothing changes: two lanes on one key could never be told apart.
    conflict_ = l;
    message_ = "keybind_already_bound";
    message_lane_ = l;
    return Result::AlreadyBound;
  }
  options_.lane_keys[size_t(waiting_)] = scancode;
  message_ = "keybind_bound";
  message_lane_ = waiting_;
  conflict_ = -1;
  waiting_ = -1;
  return Result::Bound;
}

void LaneKeyBinder::ResetDefaults() {
  options_.lane_keys = GamePlayOptions::DefaultLaneKeys();
  Cancel();
}

}  // namespace lx
