// The game's entry point: the menus from the boot scene, or one chart with --play.
// `lumavex --help` lists the options.
#include "boot_game.h"
#include "play_launch.h"

int main(int argc, char** argv) {
  lx::GameArgs args;
  if (auto code = lx::ParseGameArgs(argc, argv, args)) return *code;
  return args.IsPlayLaunch() ? lx::RunPlayLaunch(args) : lx::RunGame(args);
}
