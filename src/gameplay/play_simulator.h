#pragma once
// A whole play at a fixed (or jittered) frame rate, without an engine: the headless
// half of the play scene. Touch scripts are JSON lines on the play clock; each touch is
// judged at its own time, or at its frame's clock when the core is set to frame judging.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gameplay/play_core.h"

namespace lx {

struct ScriptedTouch {
  float t = 0;  // seconds on the play clock
  int32_t id = 0;
  float x = 0, y = 0;  // screen pixels, y up
  int32_t lane = -1;   // short form: a touch at this lane's centre in the lower half
  TouchPhase phase = TouchPhase::Began;
};

// The touches sorted by time; a bad line fails (kInvalidArgument, "line N: reason").
Result<std::vector<ScriptedTouch>> ParseTouchScript(std::string_view text);

struct SimulationOptions {
  int fps = 60;
  float jitter_ms = 0;  // each frame lasts 1/fps +- up to this much
  uint64_t seed = 0;
};

struct SimulationResult {
  bool decided = false;
  GameRecordDetail detail;
  int64_t frames = 0;
  int dropped_before_start = 0;  // touches timed before the clock starts (the lead-in), not read
};

// Plays to the decision (or until every note lies well behind the clock).
SimulationResult RunSimulation(PlayCore& core, std::vector<ScriptedTouch> script, const SimulationOptions& options);

}  // namespace lx
