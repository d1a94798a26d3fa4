#pragma once
// The game binary run as a player runs it, for benchmarks that measure the whole process:
// a data folder of a returning player, a script, stdout read line by line, and the CPU time
// of every thread of the process (the GL rasteriser's too) read from /proc while it runs.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lx::bench {

struct GameRun {
  std::string binary;
  std::vector<std::string> args;  // after the binary; --data and --script are added
  std::string script;             // the script's text
  std::vector<std::string> env;   // NAME=VALUE, added to the environment
  double timeout_s = 120;
};

struct GameRunResult {
  int exit_code = -1;       // -1: killed at the timeout or not started
  double wall_s = 0;        // from the spawn to the exit
  double cpu_s = 0;         // user + system of the whole run
  long peak_rss_kb = 0;     // the process's high-water mark of resident memory
  std::vector<double> mark_wall_s;  // at each "script: measure" line, since the spawn
  std::vector<double> mark_cpu_s;   // the process's CPU seconds there
  long frames = -1, frames_unchanged = -1;  // from the game's log at its end, when it says
};

// Runs the game to its end. `on_line` hears every line it prints.
GameRunResult RunGame(const GameRun& run, const std::function<void(const std::string&)>& on_line = {});

// A fresh data folder of a player who has played before (so the boot goes to the title).
std::filesystem::path ReturningPlayerFolder(const std::string& tag);

// Whether an X display is there to open windows on.
bool HaveDisplay();

// A program built beside the benchmarks (the game is LX_GAME_BINARY); LX_BEFORE_GAME names
// another build of the game to measure side by side (none when unset).
std::optional<std::string> BeforeGame();

}  // namespace lx::bench
