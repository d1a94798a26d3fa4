#pragma once
// `lumavex --play CHART --music FILE [--auto] [--gauge default|none]`: plays one chart the way
// music selection will start it, then prints the outcome as JSON and returns.

#include "game_args.h"

namespace lx {

// Runs the play, in a window or with --headless (and --screenshot FILE --at SECONDS).
int RunPlayLaunch(const GameArgs& args);

}  // namespace lx
