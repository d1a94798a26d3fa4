#pragma once
// What the player data needs from the device: its identifier, the application
// version, the clock, and the game service that takes achievement reports.
// Set once at boot; tests replace the pieces they need.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace lx {

struct PlayerEnv {
  std::string device_id;
  std::string app_version;
  // Current UTC time in seconds since the Unix epoch (pending record entries).
  std::function<int64_t()> unix_seconds;
  // Disc achievements for 10,000 / 5,000 / 1,000 Disc (identifiers are configuration).
  std::array<std::string, 3> disc_achievement_ids;
  // Reports an achievement with a progress in percent; empty means no game service.
  std::function<void(const std::string& id, double percent)> report_achievement;

  static PlayerEnv& Instance();
  // Back to the built-in defaults (tests).
  static void Reset();
};

}  // namespace lx
