#pragma once
// Writes the game's own chart text from bars and objects placed on their bits: the common
// back end of the importers. Tempos, stops and scroll speeds become key definitions, objects
// that only some random draws hold go into conditional blocks of one shared draw, and data
// lines come out in ascending bar order, as the reader needs them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lx::chart_import {

inline constexpr uint64_t kAllDraws = ~uint64_t{0};
inline constexpr int32_t kMaxDraws = 64;
inline constexpr int32_t kMaxBars = 1000;  // bar numbers are three digits

// Channels of the objects. Notes use the game's lane channels (11-15 plain lanes, 51-55
// mines); events are given by value and get their keys from the writer.
inline constexpr int32_t kChannelBpm = 8;
inline constexpr int32_t kChannelStop = 9;
inline constexpr int32_t kChannelScroll = 1000;  // written "SC"

// Note tokens. A hold in lane L (0-4) uses slide set L: holds in one lane never overlap,
// so the five sets never mix two holds.
inline constexpr const char* kTapToken = "01";
std::string HoldStartToken(int32_t lane);
std::string HoldEndToken(int32_t lane);
inline int32_t LaneChannel(int32_t lane) { return 11 + lane; }
inline int32_t MineChannel(int32_t lane) { return 51 + lane; }

struct NativeObject {
  int32_t bar = 0;  // chart bar, 000 first
  int32_t bit = 0;  // within the bar
  int32_t channel = 11;
  std::string token;  // notes only
  double value = 0;   // tempo (BPM), stop (bits) or scroll speed
  uint64_t draws = kAllDraws;  // the random draws that hold it (bit d = draw d)
  bool operator==(const NativeObject&) const = default;
};

struct NativeChart {
  std::vector<std::pair<std::string, std::string>> headers;  // "#NAME value" lines the reader skips
  double bpm = 120;
  std::vector<int32_t> bar_bits;  // length of every chart bar in bits
  int32_t random_range = 1;       // above 1: the draw the objects' masks refer to
  std::vector<NativeObject> objects;
};

struct WriteResult {
  std::string text;
  std::string error;  // empty when written
  bool ok() const { return error.empty(); }
};
WriteResult WriteNativeChart(const NativeChart& chart);

// "0.75" for 144 bits: a bar length that the reader rounds back to exactly `bits`.
std::string BarLengthText(int32_t bits);
// The shortest text a float reads back from exactly.
std::string FloatText(double value);

}  // namespace lx::chart_import
