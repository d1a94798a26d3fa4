/*
 * Builds the shared device environment on first use, filling in only the application version and a
 * system-clock time source; Reset assigns fresh defaults into that same object, so references
 * already held stay valid.
 */
#include "playerdata/player_env.h"

#include <chrono>

#include "platform/version.h"

namespace lx {

namespace {
PlayerEnv Defaults() {
  PlayerEnv env;
  env.app_version = kVersion;
  env.unix_seconds = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  };
  return env;
}
}  // namespace

PlayerEnv& PlayerEnv::Instance() {
  static PlayerEnv env = Defaults();
  return env;
}

void PlayerEnv::Reset() { Instance() = Defaults(); }

}  // namespace lx
