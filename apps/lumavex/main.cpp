// The game's entry point: the menus from the boot scene, or one chart with --play.
// `lumavex --help` lists the options.
#include <cstdio>

#include "boot_game.h"
#include "platform/asset_path.h"
#include "play_launch.h"

int main(int argc, char** argv) {
  lx::GameArgs args;
  if (auto code = lx::ParseGameArgs(argc, argv, args)) return *code;
  if (lx::AssetRoots().empty()) {
    std::fprintf(stderr,
                 "lumavex: the game's content is not beside the program (share/lumavex next to its bin/ "
                 "folder); set LUMAVEX_ASSETS_DIR to the folder that holds it\n");
    return 1;
  }
  return args.IsPlayLaunch() ? lx::RunPlayLaunch(args) : lx::RunGame(args);
}
