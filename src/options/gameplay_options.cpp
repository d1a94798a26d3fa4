/*
 * Loads, checks and saves one options record per preset file. A load parses into a fresh record,
 * repairs bad numbers and lane keys there, recomputes the derived speed, and only then replaces
 * the caller's values, so a failed parse never leaves a half-read mix. A save works on a copy
 * whose derived speed has been refreshed. The setters share the same recompute step.
 */
#include "options/gameplay_options.h"

#include <cmath>

#include "platform/fs.h"
#include "platform/log.h"

namespace lx {

namespace {
constexpr std::string_view kTag = "GamePlayOptions";

// Anything that is not a finite number goes back to its default; the speed
// must also be positive because the play divides by it.
void Sanitize(GamePlayOptions& g, const std::filesystem::path& file) {
  const GamePlayOptions d;
  auto finite = [&](float& v, float def, const char* name) {
    if (!std::isfinite(v)) {
      LogInfo(kTag, std::string("Rejected ") + name + " in " + file.string());
      v = def;
    }
  };
  finite(g.note_sync, d.note_sync, "note_sync");
  finite(g.background_darken, d.background_darken, "background_darken");
  finite(g.keysound_vol, d.keysound_vol, "keysound_vol");
  finite(g.lane_angle, d.lane_angle, "lane_angle");
  // Infinity would pass the greater-than-zero test, so finiteness is checked as well.
  if (!std::isfinite(g.note_speed) || !(g.note_speed > 0.0f)) {
    LogInfo(kTag, "Rejected note_speed in " + file.string());
    g.note_speed = d.note_speed;
  }
  // One bad key replaces all five, since swapping a single one could collide with another lane.
  if (!GamePlayOptions::ValidLaneKeys(g.lane_keys)) {
    LogInfo(kTag, "Rejected lane_keys in " + file.string());
    g.lane_keys = GamePlayOptions::DefaultLaneKeys();
  }
  // The opt_note_speed read from the file is overwritten here, after note_speed has been repaired.
  g.RecomputeOptNoteSpeed();
}
}  // namespace

bool GamePlayOptions::ValidLaneKeys(const std::vector<int32_t>& keys) {
  if (keys.size() != 5) return false;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] < 4 || keys[i] > 511 || keys[i] == 41) return false;
    // Comparing with the earlier keys only still covers every pair once.
    for (size_t j = 0; j < i; ++j)
      if (keys[j] == keys[i]) return false;
  }
  return true;
}

void GamePlayOptions::SetNoteSpeed(float speed) {
  note_speed = speed;
  RecomputeOptNoteSpeed();
}

void GamePlayOptions::SetOptimizedAccel(bool on) {
  optimized_accel = on;
  RecomputeOptNoteSpeed();
}

void GamePlayOptions::RecomputeOptNoteSpeed() {
  // A note_speed of 2.5 gives 5.0 with optimized_accel on and 2.5 with it off.
  opt_note_speed = note_speed * (optimized_accel ? 2.0f : 1.0f);
}

std::string GamePlayOptions::FileName(int preset) {
  if (preset == 0) return "GamePlayOptions.dat";
  return "GamePlayOptions_p" + std::to_string(preset) + ".dat";
}

std::filesystem::path GamePlayOptions::FilePath(int preset) {
  return fs::ConfigDir() / FileName(preset);
}

bool GamePlayOptions::LoadLocalGamePlayOptions(int preset) {
  // A negative preset has no file; the current values stay as they are.
  if (preset < 0) return false;
  const std::filesystem::path file = FilePath(preset);
  if (!fs::Exists(file)) return false;

  std::optional<std::string> text = fs::ReadText(file);
  GamePlayOptions parsed;
  if (!text || !json::Parse(*text, parsed)) {
    LogFailed(kTag, "LoadLocalGamePlayOptions",
              file.string() + (text ? ": not a JSON object" : ": unreadable"));
    // Keep the damaged file for inspection; the next save starts a fresh one.
    fs::KeepAside(file);
    SetDefaultValues();
    return false;
  }
  Sanitize(parsed, file);
  *this = std::move(parsed);
  return true;
}

bool GamePlayOptions::SaveLocalGamePlayOptions(int preset) const {
  if (preset < 0) return false;
  GamePlayOptions out = *this;
  out.RecomputeOptNoteSpeed();
  const std::filesystem::path file = FilePath(preset);
  if (!fs::WriteTextAtomic(file, json::Dump(out))) {
    LogFailed(kTag, "SaveLocalGamePlayOptions", file.string());
    return false;
  }
  return true;
}

std::string KeySoundResourcePath(int32_t key) {
  const std::string base = "Audio/KeySounds/";
  // The remainder keeps the sign of the key: -5 gives KS_Note_-5, while 101 gives KS_Grav_1.
  const std::string n = std::to_string(key % 100);
  if (key >= -99 && key <= 99) return base + "KS_Note_" + n;
  if (key >= 100 && key <= 199) return base + "KS_Grav_" + n;
  if (key >= 200 && key <= 299) return base + "KS_Tick_" + n;
  return base + "KS_Note_0";
}

}  // namespace lx
