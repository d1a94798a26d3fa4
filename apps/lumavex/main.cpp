// The game's entry point: the menus from the boot scene, or one chart with --play.
// `lumavex --help` lists the options.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "boot_game.h"
#include "platform/asset_path.h"
#include "platform/fs.h"
#include "platform/log.h"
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
  // --data is LUMAVEX_DATA_DIR for this run: every folder of the game is that one.
  if (!args.data_dir.empty()) {
    std::error_code ec;
    ::setenv("LUMAVEX_DATA_DIR", std::filesystem::absolute(args.data_dir, ec).c_str(), 1);
  }
  if (const std::string why = lx::fs::FolderProblem(); !why.empty()) {
    std::fprintf(stderr, "lumavex: %s\n", why.c_str());
    return 1;
  }
  const std::filesystem::path log = lx::fs::StateDir() / "lumavex.log";
  if (!lx::StartLogFile(log, args.verbose)) std::fprintf(stderr, "lumavex: cannot write %s\n", log.c_str());
  lx::fs::MoveOldLayout();
  const int rc = args.IsPlayLaunch() ? lx::RunPlayLaunch(args) : lx::RunGame(args);
  lx::StopLogFile();
  return rc;
}
