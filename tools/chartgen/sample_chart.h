// The gameplay settings' sample chart: four sections of ten bars at 120 beats a minute from
// bar 000, each looping over its first four bars (eight seconds) in the preview. Section 0 is
// the timing calibration (a tap on every beat in the middle lane); 1 taps across the lanes with
// chords, 2 slides, 3 the gravity lanes, traces and mines.
#pragma once

#include <string>

namespace lx::chartgen {

inline constexpr int kSampleSections = 4;
inline constexpr int kSampleSectionBars = 10;
inline constexpr int kSampleLoopBars = 4;

std::string SettingsSampleChart();

}  // namespace lx::chartgen
