#pragma once
// Fingers that play a chart perfectly through the touch input, as a player would: a touch
// begins on each note at its time, follows each slide to its end and lets go. A play they
// make is judged like any other (unlike auto-play, which judges without touches), so tests
// and demonstrations can go through the records. Mines are not avoided on purpose.
#include <cstdint>
#include <vector>

#include "gameplay/play_core.h"

namespace lx {

class PerfectFingers {
 public:
  // Appends the touches of the frame that takes the play clock to `clock`, `frame_seconds`
  // after the last one.
  void Frame(const PlayCore& core, float clock, float frame_seconds, std::vector<TouchPoint>& out);

 private:
  struct Finger {
    int32_t id = 0;
    std::vector<int32_t> chain;  // a slide's points, start to end; one note for a tap
    bool done = false;           // lets go on the next frame
  };
  float XAt(const PlayCore& core, const Finger& f, float clock) const;

  size_t next_ = 0;
  int32_t next_id_ = 9000;
  std::vector<Finger> fingers_;
};

}  // namespace lx
