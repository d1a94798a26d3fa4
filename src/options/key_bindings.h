#pragma once
// Rebinding the five lane keys: a lane waits for a key, and the key pressed is taken by its
// physical position. A key that already plays another lane, or that the game keeps for
// itself, is refused with a message saying why.
#include <cstdint>
#include <string>

#include "options/gameplay_options.h"

namespace lx {

class LaneKeyBinder {
 public:
  explicit LaneKeyBinder(GamePlayOptions& options) : options_(options) {}

  enum class Result { Ignored, Bound, AlreadyBound, Reserved, Cancelled };

  // Lane 0-4 waits for its new key (another lane that was waiting stops).
  void Begin(int lane);
  void Cancel();
  // A key went down (scancode). Escape cancels while a lane waits.
  Result Press(int scancode);
  void ResetDefaults();

  int waiting() const { return waiting_; }
  // The lane that already has the refused key (AlreadyBound), else -1.
  int conflict_lane() const { return conflict_; }
  // Text key of the line to show, empty when there is nothing to say; "{lane}" and "{key}"
  // are filled by the screen (lanes counted from 1).
  const std::string& message_key() const { return message_; }
  int message_lane() const { return message_lane_; }
  int message_scancode() const { return message_code_; }
  int32_t key(int lane) const { return options_.lane_keys.at(size_t(lane)); }

  static constexpr int kEscape = 41;

 private:
  GamePlayOptions& options_;
  int waiting_ = -1;
  int conflict_ = -1;
  std::string message_;
  int message_lane_ = -1;
  int message_code_ = 0;
};

}  // namespace lx
