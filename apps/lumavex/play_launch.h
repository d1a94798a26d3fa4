#pragma once
// `lumavex --play CHART --music FILE [--auto] [--gauge default|none]`: plays one chart the way
// music selection will start it, then prints the outcome as JSON and returns.

namespace lx {

// True when the arguments ask for a play (they contain --play).
bool IsPlayLaunch(int argc, char** argv);
// Runs the play, in a window or with --headless (and --screenshot FILE --at SECONDS).
int RunPlayLaunch(int argc, char** argv);

}  // namespace lx
