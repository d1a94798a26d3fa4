#pragma once
// Bars laid over music time: from the moment chart bar 000 is reached, bars of each tempo
// section follow its beat grid; the bar a section change cuts short, and the first bar up to
// the grid, get a tempo of their own so that every bar starts exactly on time.
#include <cstdint>
#include <vector>

namespace lx::chart_import {

struct TimingSection {
  double t = 0;     // seconds of music where the section's beat grid is anchored
  double beat = 0;  // seconds per beat
  int32_t meter = 4;
  int32_t line = 0;
};

struct GridBar {
  double start = 0;  // music seconds
  int32_t bits = 192;
  double tempo = 120;        // the bar's own tempo (BPM): bits x 1.25 / tempo = its length
  double section_bpm = 120;  // the tempo of the section it lies in
};

struct TimeGrid {
  std::vector<GridBar> bars;

  struct Placed {
    int32_t bar = 0;
    int32_t bit = 0;
    double time = 0;  // where the placed step lies in music time
  };
  // The step nearest to `t`; times before the first bar go to its start.
  Placed Place(double t) const;
};

// Bars from `start` until past `end`; sections sorted by time, the first one reaching back.
TimeGrid BuildTimeGrid(const std::vector<TimingSection>& sections, double start, double end);

}  // namespace lx::chart_import
