// The game's entry point.
//
//   lumavex                                   the game in a window (needs a display)
//   lumavex --headless [--at SECONDS]         no window; runs SECONDS (default 5) and exits
//   lumavex [--headless] --screenshot FILE --at SECONDS
//                                             saves the frame at that play time as PNG
//   lumavex --headless --script FILE          drives the game with scripted touches and keys
//   lumavex --play CHART --music FILE ...     plays one chart (see play_launch.h)
#include "boot_game.h"
#include "play_launch.h"

int main(int argc, char** argv) {
  if (lx::IsPlayLaunch(argc, argv)) return lx::RunPlayLaunch(argc, argv);
  return lx::RunGame(argc, argv);
}
