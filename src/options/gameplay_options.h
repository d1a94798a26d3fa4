#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.h"

namespace lx {

// Everything that shapes a play. Kept only on this device, as one line of JSON
// per preset in the data folder. Each scene that needs it loads its own copy.
struct GamePlayOptions {
  float note_speed = 2.5f;
  float note_sync = 0.0f;
  float opt_note_speed = 5.0f;  // derived: note_speed x 2 with optimized_accel, else x 1
  int32_t noteskin = 0;
  bool noteskin_large_size = false;
  bool noteskin_tilted = true;
  std::string noteskin_colorcodes = "#4CA2CC,#FF73EF,#55AA55";
  int32_t background = 1;
  float background_darken = 0.0f;
  int32_t lane_gear_skin = 0;
  int32_t combo_skin = 0;
  int32_t acc_skin = 0;
  int32_t keysound_type = 0;
  int32_t keysound_type_grv = 100;
  int32_t keysound_type_tck = 200;
  float keysound_vol = 0.5f;
  int32_t combo_y_pos = 400;
  int32_t acc_y_pos = 160;
  int32_t hitline_y_pos = 0;
  float lane_angle = 43.0f;
  int32_t lane_width = 170;
  int32_t lane_mid_expand = 0;
  bool optimized_accel = true;
  int32_t multinote = 1;
  int32_t fastslow = 0;
  bool pause_lock = false;
  // The five lane keys by physical position (USB HID usage ids): D F Space J K on a US layout.
  std::vector<int32_t> lane_keys = DefaultLaneKeys();
  // Notes move at one speed on screen whatever the tempo does (off: the distance per beat
  // follows the chart's first tempo, and notes speed up and slow down with it).
  bool constant_scroll = false;
  // The hit-error bar during the play: 0 off, 1 small, 2 large.
  int32_t hit_error_bar = 0;

  static std::vector<int32_t> DefaultLaneKeys() { return {7, 9, 44, 13, 14}; }
  // Five distinct positions a player may bind (not Escape, which pauses).
  static bool ValidLaneKeys(const std::vector<int32_t>& keys);

  void SetDefaultValues() { *this = GamePlayOptions{}; }

  // The two inputs of opt_note_speed; setting either keeps it in step.
  void SetNoteSpeed(float speed);
  void SetOptimizedAccel(bool on);
  void RecomputeOptNoteSpeed();

  // Preset 0 is the current options, 1 and up the preset slots. True when a
  // stored file was read. A missing file keeps the current values; a damaged
  // one is logged, kept aside with a ".corrupt" suffix, and defaults are used.
  bool LoadLocalGamePlayOptions() { return LoadLocalGamePlayOptions(0); }
  bool LoadLocalGamePlayOptions(int preset);
  // Replaces the preset's file atomically; false (and a log line) on failure.
  bool SaveLocalGamePlayOptions() const { return SaveLocalGamePlayOptions(0); }
  bool SaveLocalGamePlayOptions(int preset) const;

  // "GamePlayOptions.dat" for preset 0, "GamePlayOptions_p{n}.dat" for n >= 1.
  static std::string FileName(int preset);
  static std::filesystem::path FilePath(int preset);
};

LX_JSON_RECORD(GamePlayOptions, note_speed, note_sync, opt_note_speed, noteskin,
               noteskin_large_size, noteskin_tilted, noteskin_colorcodes, background,
               background_darken, lane_gear_skin, combo_skin, acc_skin, keysound_type,
               keysound_type_grv, keysound_type_tck, keysound_vol, combo_y_pos, acc_y_pos,
               hitline_y_pos, lane_angle, lane_width, lane_mid_expand, optimized_accel,
               multinote, fastslow, pause_lock, lane_keys, constant_scroll,
               hit_error_bar)

// Key sounds: the hundreds digit picks the family, the last two digits the number.
struct KeySoundChoice {
  int32_t key;
  std::string_view label;
};
inline constexpr KeySoundChoice kKeySoundChoices[] = {
    {0, "T-00"}, {1, "T-01"}, {2, "T-02"}, {3, "T-03"}, {100, "G-00"}, {101, "G-01"}, {200, "S-00"},
};
// "Audio/KeySounds/KS_Note_{n}", "KS_Grav_{n}" or "KS_Tick_{n}" with n = key % 100;
// keys outside -99..299 give "Audio/KeySounds/KS_Note_0".
std::string KeySoundResourcePath(int32_t key);

}  // namespace lx
