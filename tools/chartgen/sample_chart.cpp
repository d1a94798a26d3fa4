#include "chartgen/sample_chart.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace lx::chartgen {

namespace {

// One bar's lines: channel -> tokens (two characters each, spread evenly over the bar).
using Bar = std::map<std::string, std::string>;

Bar Calibration() { return {{"13", "01010101"}}; }

std::vector<Bar> Taps() {
  // Eighths across the lanes, and a chord on the first beat of every other bar.
  Bar a{{"11", "0100000000000000"}, {"12", "0001000000000001"}, {"13", "0000010000000100"},
        {"14", "0000000100010000"}, {"15", "0000000001000000"}};
  Bar b{{"11", "0100000000010000"}, {"12", "0000000100000000"}, {"13", "0001000000000100"},
        {"14", "0000010000000001"}, {"15", "0100000001000000"}};
  return {a, b, a, b};
}

std::vector<Bar> Slides() {
  // Set 0 over lanes 2, 3, 4; set 1 back from 4 to 2; taps on the free lanes.
  Bar b0{{"12", "04000000"}, {"13", "00000500"}, {"15", "00010001"}};
  Bar b1{{"14", "06000000"}, {"11", "00010001"}};
  Bar b2{{"14", "07000000"}, {"13", "00000800"}, {"15", "00010000"}};
  Bar b3{{"12", "09000000"}, {"11", "00000100"}, {"15", "00000001"}};
  return {b0, b1, b2, b3};
}

std::vector<Bar> Gravity() {
  // Gravity-lane taps, a row of traces down the middle lane, and mines to leave alone.
  Bar b0{{"21", "01000000"}, {"25", "00000100"}, {"13", "Z5Z5Z5Z5Z5Z5Z5Z5"}};
  Bar b1{{"53", "01000100"}, {"12", "00010000"}, {"14", "00000001"}};
  Bar b2{{"22", "01000000"}, {"24", "00000100"}, {"13", "Z3Z4Z5Z6Z7Z6Z5Z4"}};
  Bar b3{{"51", "01000000"}, {"55", "00000100"}, {"11", "00010000"}, {"15", "00000001"}};
  return {b0, b1, b2, b3};
}

}  // namespace

std::string SettingsSampleChart() {
  std::string out =
      "#TITLE Settings Preview\n#ARTIST Lumavex Sound Lab\n#DIFFICULTY BASIC\n#BPM 120\n#PLAYER 2\n";
  char buf[64];
  std::snprintf(buf, sizeof buf, "#TOTBAR %d\n\n", kSampleSections * kSampleSectionBars - 1);
  out += buf;
  const std::vector<Bar> sections[kSampleSections] = {
      {Calibration(), Calibration(), Calibration(), Calibration()}, Taps(), Slides(), Gravity()};
  for (int s = 0; s < kSampleSections; ++s) {
    // The loop's bars, then the same again: what scrolls in before the loop wraps is what
    // the loop starts with, so the wrap shows no jump.
    for (int copy = 0; copy < 2; ++copy) {
      for (int b = 0; b < kSampleLoopBars; ++b) {
        const int bar = s * kSampleSectionBars + copy * kSampleLoopBars + b;
        for (const auto& [channel, tokens] : sections[s][size_t(b)]) {
          std::snprintf(buf, sizeof buf, "#%03d%s:", bar, channel.c_str());
          out += buf + tokens + "\n";
        }
      }
    }
  }
  return out;
}

}  // namespace lx::chartgen
