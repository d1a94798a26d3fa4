#pragma once
// Fingers that play a chart perfectly through the touch input, as a player would: a touch
// begins on each note at its time, follows each slide through its points and lets go. A
// play they make is judged like any other (unlike auto-play, which judges without
// touches), so tests and demonstrations can go through the records. Mines are not avoided
// on purpose.
#include <cstdint>
#include <vector>

#include "gameplay/play_core.h"

namespace lx {

class PerfectFingers {
 public:
  // Appends the touch changes with clocks in (from, to], in order: each at the time of the
  // note it plays, whatever the frames are like.
  void Events(const PlayCore& core, float from, float to, std::vector<TouchEvent>& out);

 private:
  struct Finger {
    int32_t id = 0;
    std::vector<int32_t> chain;  // a slide's points, start to end; one note for a tap
    size_t at = 0;               // the last point reached
  };

  size_t next_ = 0;
  int32_t next_id_ = 9000;
  std::vector<Finger> fingers_;
};

}  // namespace lx
