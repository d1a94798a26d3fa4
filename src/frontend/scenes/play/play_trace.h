#pragma once
// A trace of one play for timing measurements, one JSON object a line: every frame's
// monotonic time and play clock, every judgment with the clock it was judged at, pauses and
// resumes. Written only when LUMAVEX_PLAY_TRACE names a file.
#include <cstdio>
#include <string>

#include "gameplay/play_core.h"

namespace lx {

class PlayTrace {
 public:
  PlayTrace();
  ~PlayTrace();
  PlayTrace(const PlayTrace&) = delete;
  PlayTrace& operator=(const PlayTrace&) = delete;
  bool on() const { return f_ != nullptr; }

  void Start(double now, float clock_start, double track_start_hw, double hw_now);
  void Frame(double now, float clock, bool running);
  void Judgments(double now, const FrameOutput& out);
  void Note(double now, const std::string& what);

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace lx
