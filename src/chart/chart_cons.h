#pragma once
// Chart and play constants shared by the reader and the play.
#include <array>
#include <cstdint>
#include <string_view>

namespace lx {

struct Cons {
  static constexpr int32_t BASICBAR = 1;       // empty bars put ahead of chart bar 000
  static constexpr int32_t BASICBIT = 192;     // bits in a bar of length 1.0
  static constexpr float BIT_Y_DELTA = 10.0f;  // scroll distance of one bit at speed 1.0
  static constexpr float MUSICSTANDBY = 2.0f;  // seconds of play before the music's first sample
  static constexpr float NOTESTANDBY = 1.833f; // added to the timing offset for the clock's start
  static constexpr float GUIDEHAND_OUTSIDE = 1400.0f;
  static constexpr float ADDITIONAL_LANE_ANGLE_DELTA = 5.0f;
  static constexpr int32_t BGE_EVENT_INDEX_LIMIT = 50;

  static constexpr std::array<std::string_view, 5> Preprocessors = {"RANDOM", "IFF", "ELIF", "ELSE",
                                                                    "ENDIF"};
  static constexpr std::array<std::string_view, 11> EventCommands = {
      "BPM", "SCROLL", "STOP", "ANG", "ALP", "TXT", "BGE", "ANB", "ALB", "TXB", "BGB"};

  // Reader limits. Real charts stay far below them; they exist so that a
  // hostile or broken file is an error instead of a huge allocation.
  static constexpr int32_t MAX_BAR_NUMBER = 9999;        // highest chart bar a TOTBAR may name
  static constexpr int32_t MAX_BAR_BITS = 64 * BASICBIT; // longest bar: length 64.0
  static constexpr int32_t MAX_TOTAL_BITS = 1 << 21;     // about 10,900 bars of default length
  static constexpr int32_t MAX_NOTES_PER_BIT = 16;
  static constexpr int64_t MAX_EVENT_TEXT_BYTES = 16 << 20;  // text copied into text events
  // Longest music a chart may span: past it the play's float clock loses whole frames,
  // and a tempo of 1e-38 would otherwise make a play that never ends.
  static constexpr double MAX_MUSIC_SECONDS = 3600.0;

  // Maps a chart lane angle onto the player's preferred tilt: chart 45 becomes
  // the player's angle + 5, 0 stays 0.
  static float OptimizedLaneAngle(float input_angle, float player_setting_lane_angle);
};

}  // namespace lx
